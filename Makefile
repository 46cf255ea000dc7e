.PHONY: test demo wheel dist fuzz clean

# Sets up what is missing and runs every test (C++ under sanitizers, Python on every CPython 3.10+).
test:
	scripts/test

# Sets up a local virtual environment and runs the quickstart example.
demo:
	scripts/demo

wheel:
	scripts/build-wheel

# The release files: the sdist and a manylinux wheel with ICU inside (into dist/).
dist:
	scripts/dist

# Runs every libFuzzer target for FUZZ_SECONDS each (default 60), several at once.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build .venv
