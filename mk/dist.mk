# The release (see scripts/dist for what each archive holds):
#
#   make dist         dad_avaz-VERSION-win-x64.zip, -win-x86.zip,
#                     -linux-x86_64.tar.gz and SHA256SUMS in build-dist/
#   make test-dist    the archives as a user meets them (tests/dist/dist_test.sh;
#                     part of `make test`)
#   make dist-check   two clean clones of HEAD in different folders pack
#                     the same bytes (scripts/dist_check; slow: several
#                     builds from scratch, not part of `make test`)
DIST_DIR := build-dist

.PHONY: dist test-dist dist-check
TEST_SUITES += test-dist

dist: build windows
	@scripts/dist $(BUILD) $(WIN64_BUILD) $(WIN32_BUILD) $(DIST_DIR)

# The x64 archive's example runs under Wine in the prefix of the x86_64
# build's tests.
test-dist: dist
	@tests/dist/dist_test.sh $(DIST_DIR) $(WIN64_BUILD)/wineprefix

dist-check: bootstrap
	@scripts/dist_check
