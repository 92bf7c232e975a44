# The two commands for users: `make play` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_ARGS ?=
# Long soak and load tests run in CI (CI=true) and on request (LONG=1).
CTEST_LONG  = $(if $(or $(CI),$(LONG)),,-LE long)
CTEST       = ctest --output-on-failure -j $(JOBS) $(CTEST_LONG)

.PHONY: all build build-asan play test test-fast fuzz bench install clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDANKMIRE_SANITIZE=ON \
	  -DDANKMIRE_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Starts the game in local mode from the game directory.
play: build
	cd data && ../$(BUILD)/dankmire

# Every test, in a normal build and under AddressSanitizer and UBSan.
test: build build-asan
	cd $(BUILD) && $(CTEST)
	cd $(ASAN_BUILD) && $(CTEST)

# The normal build's tests only, for a quick edit-compile-test loop.
test-fast: build
	cd $(BUILD) && $(CTEST)

# The libFuzzer targets, built with clang, each run for FUZZ_SECONDS with its corpus and
# dictionary; new inputs and crashes go to $(FUZZ_BUILD)/fuzz/scratch, not to fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DDANKMIRE_FUZZ=ON -DDANKMIRE_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	tools/run_fuzzers.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# The benchmarks, with their figures on standard output.
bench: build
	for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
