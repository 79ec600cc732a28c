# Coverage-guided fuzzing with libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer, in its own clang build (build-fuzz/).
#   make fuzz [FUZZ_SECONDS=N]   every target open-ended, N seconds each
#                                (default 300); new inputs collect in
#                                build-fuzz/explore/<target>/corpus
#   make test-fuzz               part of `make test`: each target replays its
#                                stored corpus (fuzz/corpus/<target>/), then
#                                runs a fixed number of inputs from seed 1,
#                                built in the sanitizer build (build-asan)
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS := run ct ascii path msg

.PHONY: fuzz fuzz-build test-fuzz

fuzz-build: bootstrap
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DDAD_AVAZ_FUZZ=ON -DDAD_AVAZ_TESTS=OFF; \
	fi
	@cmake --build $(FUZZ_BUILD) --target fuzz_targets

# The replay uses the targets of the sanitizer build (see sanitize.mk), which
# carries the same instrumentation; the open-ended runs below have a faster
# build of their own.
TEST_SUITES += test-fuzz
test-fuzz: sanitize-build
	@ctest --test-dir $(SANITIZE_BUILD)/fuzz --output-on-failure --no-tests=error -L fuzz -j2

fuzz: fuzz-build
	@mkdir -p $(FUZZ_BUILD)/explore
	@for t in $(FUZZ_TARGETS); do \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  sh fuzz/fuzz.sh explore $(CURDIR)/$(FUZZ_BUILD)/fuzz $$t $(CURDIR)/$(FUZZ_BUILD)/explore/$$t $(FUZZ_SECONDS) \
	    2>$(FUZZ_BUILD)/explore/$$t.log || { tail -60 $(FUZZ_BUILD)/explore/$$t.log; exit 1; }; \
	  grep -aE '^(stat::|Done)' $(FUZZ_BUILD)/explore/$$t.log; \
	done
