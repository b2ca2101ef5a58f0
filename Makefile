# Front over scripts/setup.sh and the CMake presets.
.PHONY: setup build program run test clean

setup:
	bash scripts/setup.sh

# Everything: the program, its tests, benchmarks and test programs.
build: setup
	cmake --preset default
	cmake --build --preset default

# The program alone (with its page, resources and engine), as make run needs it.
program: setup
	cmake --preset default
	cmake --build --preset program

run: program
	bash scripts/run.sh

test: build
	ctest --preset default

clean:
	rm -rf build
