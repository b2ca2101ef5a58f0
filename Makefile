# Front over scripts/setup.sh and the CMake presets.
.PHONY: setup build run test clean

setup:
	bash scripts/setup.sh

build: setup
	cmake --preset default
	cmake --build --preset default

run: build
	bash scripts/run.sh

test: build
	ctest --preset default

clean:
	rm -rf build
