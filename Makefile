# Tolvar Browser: the commands of the README.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all run test test-asan bench deps configure build build-run build-asan clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the programs scripts/run.sh starts (no tests, benchmarks or fuzzers).
build-run: configure
	cmake --build $(BUILD) -j $(JOBS) --target run-programs

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build-asan: deps
	@test -f build-asan/build.ninja || cmake -S . -B build-asan -G Ninja -DTOLVAR_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

# Tests that drive the Vulkan driver run without the leak checker: the driver
# (Mesa) keeps allocations past its unloading, where they cannot be attributed or
# suppressed by name. Memory errors are still caught there.
# The engine session's GPU filters start the same driver (llvmpipe here) in every
# test that opens an engine session, directly or through ipc-call; at their exit
# the unloaded driver leaves one 128-byte block that the leak checker reports
# against an unknown module.
VULKAN_TESTS := ^(Gpu|Surface|DemoPixels|EngineSession|EngineBand|EngineCdp|EngineStartup|DebuggerCommands|CommandTable|PageSound|browser_lib_ipc_call_check|browser_lib_ipc_fuzz_short|browser_lib_render_chromium)
test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -E '$(VULKAN_TESTS)'
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -R '$(VULKAN_TESTS)'

# The benchmarks are not part of the default build: the target `benchmarks` makes them.
bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done; true

run: build-run
	@bash scripts/run.sh $(BUILD)

clean:
	rm -rf build build-asan
