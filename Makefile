# A thin wrapper over CMake. `make test` and `make demo` work on a fresh
# machine: they install what is missing, configure and build as needed.
# CMake's own make runs below this one: its directory lines say nothing.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
RELEASE_BUILD ?= build-release
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
BUILD_TYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 5

FUZZ_TARGETS = fuzz_process fuzz_walks fuzz_tables fuzz_load fuzz_schema

# `make build`, `make test` and `make demo` build without a profile. `make
# release` is the profile-guided build: its engine and plug-in are optimised
# with a profile of synthetic grouping runs (scripts/profile), made again
# whenever an engine source changes, and every engine object is built again
# with it. `make bench` measures a Release build with the same profile;
# PROFILE=0 measures one without.
PROFILE ?= 1
# The engine's folders (platform/ to plugin/): the rows of cmake/rooms.cmake
# marked engine.
ENGINE_ROOMS := $(shell awk -F'[" ]+' '/^ *"/ && $$4 == "engine" { print $$3 }' cmake/rooms.cmake)
ifeq ($(ENGINE_ROOMS),)
$(error cmake/rooms.cmake names no room of the engine)
endif
ENGINE_SOURCES := $(filter-out %_test.cc,$(wildcard $(foreach d,$(ENGINE_ROOMS),$(d)*.h $(d)*.cc $(d)*.inc $(d)CMakeLists.txt))) cmake/developer-options.cmake CMakeLists.txt
RELEASE_PROFILE = $(RELEASE_BUILD)/profile/.made
release_profile_flags = -DZEB_PROFILE=use -DZEB_PROFILE_DIR=$(abspath $(RELEASE_BUILD))/profile
ifeq ($(PROFILE),1)
BENCH_PROFILE = $(RELEASE_PROFILE)
bench_profile_flags = $(release_profile_flags)
else
bench_profile_flags = -DZEB_PROFILE=
endif

.PHONY: all setup build release test test-fast test-asan test-tsan test-fuzz test-windows windows windows-build demo bench fuzz fuzz-build format clean
.PHONY: r r-package r-check

all: build

setup:
	@scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DZEB_PROFILE=
	cmake --build $(BUILD) -j $(JOBS)

# The build for production runs, Release with the profile, without the tests.
release: setup $(RELEASE_PROFILE)
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_TESTS=OFF $(release_profile_flags)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

$(RELEASE_PROFILE): $(ENGINE_SOURCES) scripts/profile | setup
	scripts/profile $(RELEASE_BUILD) Release $(JOBS)

# The release build installed under PREFIX (DESTDIR before it, when set),
# and made into the Debian packages zeb and python3-zeb in $(RELEASE_BUILD)/
# (cmake/install.cmake says what each holds).
PREFIX ?= /usr/local
.PHONY: install package
install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) --prefix $(PREFIX)

package: release
	cd $(RELEASE_BUILD) && cpack -G DEB

# The whole suite, then again under AddressSanitizer+UndefinedBehaviorSanitizer,
# then the concurrency tests under ThreadSanitizer, then each fuzz target for
# a few seconds, then the Windows programs under Wine (which scripts/setup
# installs, with the cross compiler: here they must be there).
test: test-fast test-asan test-tsan test-fuzz test-windows
test: export ZEB_REQUIRE_WINDOWS := 1
test: export ZEB_REQUIRE_R := 1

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

# The build's output goes to a log, shown when the build fails.
demo: setup
	@scripts/quietly $(BUILD)/build.log "demo: building zeb, the plug-in and the tests in $(BUILD)/" \
	  $(MAKE) build
	@scripts/demo $(BUILD)

bench: setup $(BENCH_PROFILE)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_BENCHMARKS=ON -DZEB_BUILD_TESTS=OFF $(bench_profile_flags)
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

# The Windows build: ProcessorZEB_2425_x64.dll and zeb.exe cross-built with
# MinGW-w64 (cmake/mingw-w64.cmake); the sample tables are enciphered by the
# zeb-tables of the plain build.
windows-build: build
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DZEB_HOST_TABLES_TOOL=$(abspath $(BUILD))/zeb-tables
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows programs under Wine against the Linux ones (scripts/windows-test).
# Skipped, with a message, when the cross compiler or Wine is missing, except
# in make test.
test-windows: build
	@if [ "$${ZEB_REQUIRE_WINDOWS:-0}" != 1 ] && \
	    ! { command -v x86_64-w64-mingw32-g++-posix && command -v wine; } >/dev/null; then \
	  echo "test-windows: skipped: MinGW-w64 (g++-mingw-w64-x86-64-posix) or Wine (wine64) is not installed; scripts/setup installs them"; \
	else \
	  $(MAKE) windows-build && scripts/windows-test $(BUILD) $(WINDOWS_BUILD); \
	fi

# The zip for Windows users: zeb.exe, the DLL, the sample tables and key, the
# sample spells and a README (scripts/windows-package).
windows: setup windows-build
	@scripts/windows-package $(WINDOWS_BUILD)
# The R package zeb (r/): its self-contained source tarball in
# $(R_BUILD)/ (scripts/r-package), installed into R's library (R_LIBRARY=DIR
# names another), or checked as R CMD check checks a package. Installing
# builds the libraries it links with CMake, in the package's own folder.
R_BUILD ?= build-r
R_LIBRARY ?=
r-package: setup
	@scripts/r-package $(R_BUILD)

r: r-package
	ZEB_BUILD_JOBS=$(JOBS) R CMD INSTALL $(if $(R_LIBRARY),--library=$(R_LIBRARY)) $(R_BUILD)/zeb_*.tar.gz

# The check's dependency step asks an empty local repository, where R's
# default one is not reachable offline.
r-check: r-package
	mkdir -p $(R_BUILD)/no-repository/src/contrib
	: > $(R_BUILD)/no-repository/src/contrib/PACKAGES
	echo 'options(repos = c(none = "file://$(abspath $(R_BUILD))/no-repository"))' > $(R_BUILD)/check.Rprofile
	cd $(R_BUILD) && R_PROFILE_USER=check.Rprofile ZEB_BUILD_JOBS=$(JOBS) R CMD check --no-manual zeb_*.tar.gz

# Every C and C++ file of the tree formatted as .clang-format says (the
# format test fails on one that is not).
format: setup
	cmake -DSOURCE_DIR=. -DFIX=ON -P cmake/format.cmake

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(R_BUILD)
