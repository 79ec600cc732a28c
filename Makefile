# Front door of the project.
#   make        the two programs (Release) into build/: build/dad_avaz, build/ctutil
#   make demo   run the generator on the bundled example plant
#   make test   build and run every test suite
#   make quick  build and run the native unit tests only (build-quick/,
#               every source compiled by itself)
#
# `make` and `make demo` install (through scripts/bootstrap) and build only
# what the two programs need; the test suites and their tools come with
# `make test`. Further suites and targets live in mk/*.mk; each adds its
# suite to TEST_SUITES, which `make test` runs in order.
BUILD := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release
# Compilers run as many at a time as the machine has cores: ninja's own
# default of two more than that makes a build on two cores about a tenth
# slower, the compilers crowding each other out of the caches.
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build build-all test quick demo clean bootstrap bootstrap-programs test-native

all: build

bootstrap:
	@scripts/bootstrap

bootstrap-programs:
	@scripts/bootstrap programs

# The two programs only. A tree configured first by `make` leaves the tests
# out; `make test` turns them on.
build: bootstrap-programs
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DDAD_AVAZ_TESTS=OFF; fi
	@cmake --build $(BUILD) --target dad_avaz ctutil

# Everything of the native tree: the programs, the tests, the benchmark and
# the synthesiser of plants.
build-all: bootstrap
	@if ! grep -qs '^DAD_AVAZ_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DDAD_AVAZ_TESTS=ON; \
	fi
	@cmake --build $(BUILD)

TEST_SUITES := test-native

test-native: build-all
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j2

# The loop of a developer's edits: a tree of its own in which every source
# is compiled by itself (no unity files), so that an edit recompiles only
# its file and a name that clashes with another file's fails at once.
QUICK_BUILD := build-quick
quick: bootstrap
	@if [ ! -f $(QUICK_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(QUICK_BUILD) $(CMAKE_FLAGS) -DDAD_AVAZ_TESTS=ON -DDAD_AVAZ_UNITY=OFF; \
	fi
	@cmake --build $(QUICK_BUILD)
	@cd $(QUICK_BUILD) && ctest --output-on-failure --no-tests=error -L unit -j2

clean:
	rm -rf $(BUILD) build-*

-include mk/*.mk

test: $(TEST_SUITES)
