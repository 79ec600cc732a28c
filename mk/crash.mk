# make test-crash: the whole crash sweep. Every operation of six runs of the
# generator is taken as the instant of a power loss, and every state the
# model of tests/crash_sim.h allows there (within the bounds stated in
# tests/crash_test.cpp) is run through the next two starts. Prints
# "crash states: N explored, M inconsistent" and fails when M > 0. The
# smaller sweep of the same test runs in `make test`; this one is not part
# of TEST_SUITES (it takes minutes).
.PHONY: test-crash
test-crash: build-all
	@DAD_AVAZ_CRASH_SWEEP=full $(BUILD)/tests/crash_tests --gtest_brief=1
