# The whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/); the first finding fails the test.
# Built with clang: GCC 12 reports false buffer overflows in code built with
# the sanitizers, which the warnings-as-errors build cannot take. The same
# build carries the fuzzer's coverage instrumentation and the fuzz targets,
# so that make test-fuzz replays them without a build of its own. Debug
# information is line tables only: enough for the reports' stack traces.
# Every source is compiled by itself here (no unity files), so that each
# file is proved to compile alone on every run of `make test`.
#   make test-sanitize   part of `make test`
SANITIZE_BUILD := build-asan

.PHONY: test-sanitize sanitize-build

sanitize-build: bootstrap
	@if [ ! -f $(SANITIZE_BUILD)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
	    -DDAD_AVAZ_SANITIZE=ON -DDAD_AVAZ_FUZZ=ON -DDAD_AVAZ_UNITY=OFF; \
	fi
	@cmake --build $(SANITIZE_BUILD)

TEST_SUITES += test-sanitize
test-sanitize: sanitize-build
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --no-tests=error -LE fuzz -j2
