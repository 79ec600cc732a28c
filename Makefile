# Front door of the project.
#   make        build everything (Release) into build/
#   make test   build and run every test suite
#   make quick  build and run the native unit tests only
BUILD := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: all build test quick demo clean bootstrap

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS); fi
	@cmake --build $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error

quick: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -L unit

demo:
	@echo "make demo: the bundled example plant arrives with a later change."

clean:
	rm -rf $(BUILD)
