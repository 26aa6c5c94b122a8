# Shortcuts around CMake for the README's commands; CMake does the building.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: build example test bench release clean vkp-reference

build:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) --parallel $(JOBS)

example: build
	$(BUILD)/bin/patchcmp1 examples/firmware-original.bin examples/firmware-patched.bin

test: build
	ctest --test-dir $(BUILD) --output-on-failure --parallel $(JOBS)

# The community's vkp parser, which the tests and the benchmark hold vkptool
# against, into $(BUILD)/vkp-reference (needs node and npm).
vkp-reference:
	npm install --prefix $(BUILD)/vkp-reference --no-save --no-package-lock --no-audit --no-fund @sie-js/vkp@2.0.1

# The pairs (about 4.4 GB) are kept in $(BUILD)/bench-data for later runs.
bench: build
	$(BUILD)/bin/patchcmp-bench --data $(BUILD)/bench-data $(BENCH_ARGS)

# Every release file of the current commit, into dist/ (see packaging/release.sh).
release:
	bash packaging/release.sh

clean:
	rm -rf $(BUILD)
