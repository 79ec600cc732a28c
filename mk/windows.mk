# Native Windows console executables from the same sources, cross-built with
# MinGW-w64 for x86_64 (build-win64) and i686 (build-win32) and tested under
# Wine, each in a Wine prefix of its own inside its build tree.
#
#   make windows       build the programs for both architectures
#   make test-windows  build everything and run the tests under Wine (part of `make test`)
#   make dist          the release archives (mk/dist.mk)
#
# The Windows tests compare the executables with the native program of
# $(BUILD), which they therefore build first.
WIN64_BUILD := build-win64
WIN32_BUILD := build-win32
WIN_CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAD_AVAZ_POSIX_BUILD=$(CURDIR)/$(BUILD)
# The loader of 32-bit Windows programs; it runs only where 32-bit Wine is
# installed and the kernel runs 32-bit programs.
WINE32_LOADER := /usr/lib/wine/wine

.PHONY: windows test-windows win64-build test-win64 win32-build test-win32
TEST_SUITES += test-windows

# $(call win-configure,DIR,TOOLCHAIN)
win-configure = [ -f $(1)/build.ninja ] || cmake -S . -B $(1) $(WIN_CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/$(2).cmake

windows: bootstrap
	@$(call win-configure,$(WIN64_BUILD),mingw-x86_64)
	@$(call win-configure,$(WIN32_BUILD),mingw-i686)
	@cmake --build $(WIN64_BUILD) --target windows_programs
	@cmake --build $(WIN32_BUILD) --target windows_programs

# Programs labelled "posix" need POSIX machinery and are left out; test cases
# named *Posix are left out inside each program.
test-windows: test-win64 test-win32

# The builds need only the native build's path; its programs are compared
# with the Windows ones when the tests run.
win64-build: bootstrap
	@$(call win-configure,$(WIN64_BUILD),mingw-x86_64)
	@cmake --build $(WIN64_BUILD)

test-win64: build win64-build
	@cd $(WIN64_BUILD) && ctest --output-on-failure --no-tests=error -LE posix -j2

# Where 32-bit programs cannot run, the i686 programs and the stand-in kernel
# library are built and checked without running them.
win32-build: bootstrap
	@$(call win-configure,$(WIN32_BUILD),mingw-i686)
	@if $(WINE32_LOADER) --version >/dev/null 2>&1; then \
	  cmake --build $(WIN32_BUILD); \
	else \
	  cmake --build $(WIN32_BUILD) --target windows_programs kernel_stub; \
	fi

test-win32: build win32-build
	@if $(WINE32_LOADER) --version >/dev/null 2>&1; then \
	  cd $(WIN32_BUILD) && ctest --output-on-failure --no-tests=error -LE posix -j2; \
	else \
	  echo "test-win32: this machine cannot run 32-bit programs under Wine;" \
	       "the i686 build is checked without running it (architecture, imports)"; \
	  cd $(WIN32_BUILD) && ctest --output-on-failure --no-tests=error -L pe; \
	fi
