# Front door of the project.
#   make        build everything (Release) into build/
#   make test   build and run every test suite
#   make quick  build and run the native unit tests only
#   make demo   run the generator on the bundled example plant
#
# Further suites and targets live in mk/*.mk; each adds its suite to
# TEST_SUITES, which `make test` runs in order.
BUILD := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: all build test quick demo clean bootstrap test-native

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS); fi
	@cmake --build $(BUILD)

TEST_SUITES := test-native

test-native: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error

quick: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -L unit

clean:
	rm -rf $(BUILD) build-*

-include mk/*.mk

test: $(TEST_SUITES)
