# A thin wrapper over CMake. `make test` and `make demo` work on a fresh
# machine: they install what is missing, configure and build as needed.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
BUILD_TYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 5

FUZZ_TARGETS = fuzz_process fuzz_walks fuzz_tables fuzz_load fuzz_schema

.PHONY: all setup build test test-fast test-asan test-tsan test-fuzz demo bench fuzz fuzz-build clean

all: build

setup:
	@scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, then again under AddressSanitizer+UndefinedBehaviorSanitizer,
# then the concurrency tests under ThreadSanitizer, then each fuzz target for
# a few seconds.
test: test-fast test-asan test-tsan test-fuzz

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DZEB_SANITIZE="address;undefined"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE nosanitize

test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DZEB_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target concurrency_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L concurrency

demo: build
	@scripts/demo $(BUILD)

bench: setup
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_BENCHMARKS=ON -DZEB_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/bench $(BENCH_BUILD)

# The libFuzzer targets with clang, and only what they need.
fuzz-build: setup
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB_BUILD_FUZZERS=ON -DZEB_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

# Every fuzz target for FUZZ_SECONDS each (make fuzz FUZZ_SECONDS=600).
fuzz: fuzz-build
	@scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	@scripts/fuzz $(FUZZ_BUILD) $(TEST_FUZZ_SECONDS) --fresh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
