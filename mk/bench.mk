# make bench: the generator at plant scale. Not a test suite (it is not in
# TEST_SUITES): it takes minutes and its figures belong to the machine.
# Synthetic plants of 100 000, 200 000 and 1 000 000 items are written below
# $(BUILD)/bench-work; set BENCH_SIZES to measure others.
BENCH_WORK := $(BUILD)/bench-work
BENCH_SIZES ?=

.PHONY: bench
bench: build-all
	@bench/run_bench.sh $(BUILD) $(BENCH_WORK) $(BENCH_SIZES)
