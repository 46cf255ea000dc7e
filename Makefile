.PHONY: test demo wheel clean

# Sets up what is missing and runs every test (C++ under sanitizers, Python on every CPython 3.10+).
test:
	scripts/test

# Sets up a local virtual environment and runs the quickstart example.
demo:
	scripts/demo

wheel:
	scripts/build-wheel

clean:
	rm -rf build .venv
