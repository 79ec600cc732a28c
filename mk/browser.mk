# The pages of ctutil map in headless Chromium (tests/browser/map_test.sh):
# the example plant's page and that of a synthetic plant of 200 000 items.
#   make test-browser   part of `make test`; LOAD_BOUND=N changes the load
#                       bound of the large page (default 90 s)
.PHONY: test-browser

TEST_SUITES += test-browser
test-browser: build-all
	@tests/browser/map_test.sh $(BUILD)
