# make demo: the example plant of examples/plant, run through the generator.
#
# The plant's CT files are kept in readable form (JSON descriptions) and built by
# ctutil into a scratch application directory, $(BUILD)/demo, which is laid
# anew only when the example changes: a second `make demo` therefore finds
# the configuration up to date (" No new Configuration"). The item file is
# found relative to the working directory, so the generator runs from there.
DEMO_DIR := $(BUILD)/demo
DEMO_SOURCES := $(wildcard examples/plant/*)
DEMO_CTUTIL := $(abspath $(BUILD))/ctutil
DEMO_DAD_AVAZ := $(abspath $(BUILD))/dad_avaz

# $(call demo-prepare,DIR): a fresh copy of the example plant in DIR.
define demo-prepare
rm -rf $(1) && mkdir -p $(1)/shared/ct && \
cp examples/plant/*.txt $(1)/ && \
$(DEMO_CTUTIL) build examples/plant/kpl.json $(1)/shared/ct/kpl.ct && \
$(DEMO_CTUTIL) build examples/plant/rsq.json $(1)/shared/ct/rsq.ct
endef

# $(call demo-run,DIR): the generator at verbose level 2 with DIR as the
# application directory and the working directory.
demo-run = (cd $(1) && $(DEMO_DAD_AVAZ) -V2 -A"$$PWD")

$(DEMO_DIR)/.prepared: $(DEMO_SOURCES) | build
	@$(call demo-prepare,$(DEMO_DIR))
	@touch $@

# Exit status 1 of the generator means its output stage ran, 0 that there
# was nothing to do.
demo: $(DEMO_DIR)/.prepared
	@status=0; $(call demo-run,$(DEMO_DIR)) || status=$$?; \
	  [ $$status -le 1 ] || { echo "demo: dad_avaz exited with status $$status" >&2; exit 1; }
	@echo
	@$(DEMO_CTUTIL) list $(DEMO_DIR)/shared/ct/kplrsq.ct
	@echo
	@$(DEMO_CTUTIL) list $(DEMO_DIR)/shared/ct/rsq.ct
	@echo
	@# From the plant's directory, where the generator found its item file: the
	@# map runs the generator's stages in memory to name each block's sources.
	@(cd $(DEMO_DIR) && $(DEMO_CTUTIL) map . -o map.html > /dev/null)
	@echo "demo: the plant is in $(DEMO_DIR); see its tables with $(BUILD)/ctutil dump FILE.ct"
	@echo "demo: the map of its request blocks and items: $(abspath $(DEMO_DIR))/map.html"

.PHONY: test-demo
TEST_SUITES += test-demo

# The demo from a fresh copy: the first run writes the outputs without
# errors, the second finds them up to date, and every CT file of the plant
# survives ctutil's dump and build byte for byte.
test-demo: build
	@set -e; dir=$(BUILD)/demo-test; ct=$$dir/shared/ct; \
	fail() { echo "test-demo: $$*" >&2; exit 1; }; \
	$(call demo-prepare,$$dir); \
	status=0; $(call demo-run,$$dir) > $$dir/first.txt || status=$$?; \
	[ $$status -eq 1 ] || { cat $$dir/first.txt; fail "first run exited with status $$status, not 1"; }; \
	grep -qx 'DAD_AVAZ: 0 ERRORS' $$dir/first.txt || { cat $$dir/first.txt; fail "first run reported errors"; }; \
	status=0; $(call demo-run,$$dir) > $$dir/second.txt || status=$$?; \
	[ $$status -eq 0 ] || fail "second run exited with status $$status, not 0"; \
	grep -qx ' No new Configuration' $$dir/second.txt || { cat $$dir/second.txt; fail "second run did not find the configuration up to date"; }; \
	for f in kpl kplrsq rsq; do \
	  $(DEMO_CTUTIL) dump --json $$ct/$$f.ct | $(DEMO_CTUTIL) build - $$dir/$$f.again.ct; \
	  cmp -s $$ct/$$f.ct $$dir/$$f.again.ct || fail "$$f.ct differs after dump --json and build"; \
	done; \
	rm -rf $$dir; \
	echo "test-demo: the example plant runs, reruns up to date and round-trips through ctutil"
