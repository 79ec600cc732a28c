# make test-repeat [REPEAT=N]: the flake hunt. The native and the Windows x64
# unit and end-to-end suites run N times each (default 20) on the machine as
# it is, every test until its first failure (ctest --repeat until-fail:N);
# at the end every test that failed even once is named, and the target fails.
# Not part of `make test`, which runs each suite once; run it before a
# change that touches time stamps, files or processes, preferably while the
# machine is busy with something else (a build, say).
REPEAT ?= 20

.PHONY: test-repeat
test-repeat: build-all win64-build
	@tests/repeat.sh $(REPEAT) $(BUILD) $(WIN64_BUILD)
