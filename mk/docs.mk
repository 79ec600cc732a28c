# make test-docs: the user guide against the program (part of `make test`).
# Every example of docs/guide.md (a fenced block after "<!-- check -->") is
# run on a fresh copy of the example plant and must print what the guide
# shows, byte for byte; every message of the program must be in the guide's
# table of messages. See tests/docs/check_guide.sh.
.PHONY: test-docs
TEST_SUITES += test-docs

test-docs: build
	@tests/docs/check_guide.sh $(BUILD) docs/guide.md
