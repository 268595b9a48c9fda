# make run   - the main job (see README)
# make test  - bootstrap, configure with ASan + UBSan, build, run every test
# make bench - Release build, run every benchmark side by side with its reference tool, write
#              docs/benchmarks.md (BENCHES="a_bench b_bench": only those)
# make fuzz  - clang + libFuzzer build, run every fuzzer for FUZZ_SECONDS each
# make tsan  - ThreadSanitizer build of the tests, run the tests labelled "tsan"

JOBS ?= $(shell nproc)
# Tests spend much of their time waiting on their peers and the network: twice as many run at once
# as there are build jobs.
TEST_JOBS ?= $(shell expr $(JOBS) \* 2)
BUILD ?= build
FUZZ_SECONDS ?= 60
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

# The tests get these from their CTest properties too (`ctest` alone runs them the same way); here
# they reach the programs `make run` starts.
export ASAN_OPTIONS ?= detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0
# The tests draw offscreen; `make run` keeps the platform the environment had (the display's own).
RUN_QT_QPA_PLATFORM := $(QT_QPA_PLATFORM)
export QT_QPA_PLATFORM ?= offscreen

.PHONY: all bootstrap configure build test run bench fuzz tsan clean format

all: build

bootstrap:
	@bash scripts/bootstrap

# The test build compiles the benchmarks too (not run there): a bench that stops compiling fails
# `make test` and CI, not only `make bench`.
configure: bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DVOLDEX_SANITIZE=ON -DVOLDEX_BUILD_BENCH=ON \
	  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A test that skipped fails the run as one that failed does (scripts/run-tests).
test: build
	@bash scripts/run-tests $(BUILD) --output-on-failure -j $(TEST_JOBS) --timeout 900

run: bootstrap
	@JOBS="$(JOBS)" QT_QPA_PLATFORM="$(RUN_QT_QPA_PLATFORM)" bash scripts/run

bench: bootstrap
	cmake -S . -B build-bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DVOLDEX_BUILD_BENCH=ON -DVOLDEX_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target $(or $(BENCHES),benches)
	@bash scripts/run-benches build-bench $(BENCHES)

fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DVOLDEX_FUZZ=ON -DVOLDEX_BUILD_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

tsan: bootstrap
	cmake -S . -B build-tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DVOLDEX_TSAN=ON \
	  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1"
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 bash scripts/run-tests build-tsan --output-on-failure -j $(JOBS) -L tsan

clean:
	rm -rf $(BUILD) build-bench build-fuzz build-tsan

format:
	@bash scripts/check-format --fix
