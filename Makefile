# One command on a fresh machine does everything; each target first installs
# what the project needs (scripts/bootstrap).
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all bootstrap check-format build run test asan tsan release bench fuzz browser-test clean

all: test

bootstrap:
	@scripts/bootstrap

# Every C and C++ source laid out as .clang-format says; fails on a diff.
check-format: bootstrap
	scripts/check_format

build: bootstrap
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSMX_SANITIZE=
	cmake --build build -j $(JOBS)

# A scripted bank-login session through the host program: every message and
# reply, then one "verified" line for each road of an encrypted result.
# Only the two programs it runs are built.
HOST_PROGRAM := build/extension/host/VantiroExtension
run: bootstrap
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSMX_SANITIZE=
	cmake --build build -j $(JOBS) --target VantiroExtension bank_session
	build/tests/e2e/bank_session $(HOST_PROGRAM)

# The layout check first, then every test of the normal build, then the
# thread-safety tests under ThreadSanitizer.
test: check-format build
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory tsan

asan: bootstrap
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSMX_SANITIZE=address
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# Only the tests labelled "thread" are built and run here.
tsan: bootstrap
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMX_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target tsan_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	ctest --test-dir build-tsan --output-on-failure -L thread -j $(JOBS)

# The whole tree (tests, fuzz replays, benchmarks) as packagers and benchmark
# runs build it, at -O3, then every test of that build: the optimiser finds
# warnings the other builds do not see, and -Werror makes them errors.
release: bootstrap
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSMX_SANITIZE=
	cmake --build build-release -j $(JOBS)
	ctest --test-dir build-release --output-on-failure -j $(JOBS)

bench: bootstrap
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSMX_SANITIZE=
	cmake --build build-release -j $(JOBS) --target benchmarks
	@for b in build-release/bench/bench_*; do echo "== $$b"; "$$b" || exit 1; done

# Headless Chromium and Firefox start the host from the manifest `vantiro
# install` writes, and a local page plays the bank-login session through
# test-only extensions (tests/browser). Only this target installs the
# browsers. Debian's own Python 3 carries python3-selenium.
browser-test:
	@scripts/bootstrap --browser
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSMX_SANITIZE=
	cmake --build build -j $(JOBS) --target VantiroExtension vantiro
	/usr/bin/python3 tests/browser/run_browser_test.py --build build

# libFuzzer builds of the fuzz targets (clang).
fuzz: bootstrap
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMX_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz
