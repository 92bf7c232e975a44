# The two commands for users: `make play` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
REL_BUILD  ?= build-release
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_ARGS ?=
# Warnings stop every build made here; a packager's plain cmake build leaves it off.
WERROR     ?= ON
WARN_ARGS   = -DDANKMIRE_WERROR=$(WERROR)
# The Debian packages the builds and tests need, installed by tools/need_debs.sh if missing.
BUILD_DEBS  = cmake g++ libgtest-dev dpkg-dev
DEB_DEBS    = cmake g++ dpkg-dev
# Long soak and load tests run in CI (CI=true) and on request (LONG=1).
CTEST_LONG  = $(if $(or $(CI),$(LONG)),,-LE long)
CTEST       = ctest --output-on-failure -j $(JOBS)

.PHONY: all build-debs build build-asan build-release play test test-fast deb fuzz bench install \
        clean

all: build

build-debs:
	tools/need_debs.sh $(BUILD_DEBS)

build: build-debs
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WARN_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: build-debs
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDANKMIRE_SANITIZE=ON \
	  -DDANKMIRE_BENCH=OFF $(WARN_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The programs as packagers build them, at -O3, whose warnings differ; no tests, so no GoogleTest.
build-release:
	tools/need_debs.sh $(DEB_DEBS)
	cmake -S . -B $(REL_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(WARN_ARGS) \
	  $(CMAKE_ARGS) >/dev/null
	cmake --build $(REL_BUILD) -j $(JOBS)

# Starts the game in local mode from the game directory.
play: build
	cd data && ../$(BUILD)/dankmire

# Every test, in a normal build and under AddressSanitizer and UBSan; the Release build is
# built only, for its warnings.
test: build build-asan build-release
	cd $(BUILD) && $(CTEST) $(CTEST_LONG)
	cd $(ASAN_BUILD) && $(CTEST) $(CTEST_LONG)

# The normal build's tests only, for a quick edit-compile-test loop.
test-fast: build
	cd $(BUILD) && $(CTEST) $(CTEST_LONG)

# The Debian package of the Release build, $(REL_BUILD)/dankmire_VERSION_ARCH.deb.
deb: build-release
	cd $(REL_BUILD) && cpack -G DEB
	@ls $(REL_BUILD)/*.deb

# The libFuzzer targets, built with clang, each run for FUZZ_SECONDS with its corpus and
# dictionary; new inputs and crashes go to $(FUZZ_BUILD)/fuzz/scratch, not to fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DDANKMIRE_FUZZ=ON -DDANKMIRE_BENCH=OFF $(WARN_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	tools/run_fuzzers.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# The benchmarks, with their figures on standard output.
bench: build
	for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(REL_BUILD) $(FUZZ_BUILD)
