# The two commands for users: `make play` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
REL_BUILD  ?= build-release
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_ARGS ?=
# Warnings stop every build made here; a packager's plain cmake build leaves it off.
WERROR     ?= ON
WARN_ARGS   = -DDANKMIRE_WERROR=$(WERROR)
# The Debian packages the builds and tests need, installed by tools/need_debs.sh if missing.
BUILD_DEBS  = cmake g++ libgtest-dev dpkg-dev
DEB_DEBS    = cmake g++ dpkg-dev
# One clang-format version, named, so the layout never depends on which one a machine has.
CLANG_FORMAT = clang-format-14
FORMAT_DEBS  = clang-format-14
FORMAT_DIRS  = app door platform game nodes watch server tests fuzz bench
FORMAT_FILES = $(shell find $(FORMAT_DIRS) -type f \
                 \( -name '*.h' -o -name '*.cc' -o -name '*.c' \) | sort)
# Long soak and load tests run in CI (CI=true) and on request (LONG=1).
CTEST_LONG  = $(if $(or $(CI),$(LONG)),,-LE long)
CTEST       = ctest --output-on-failure -j $(JOBS)

.PHONY: all build-debs build build-asan build-release play test test-fast deb fuzz bench install \
        clean format-debs format format-check

all: build

build-debs:
	tools/need_debs.sh $(BUILD_DEBS)

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WARN_ARGS) $(CMAKE_ARGS) \
              >/dev/null

build: build-debs
	$(CONFIGURE)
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

# Starts the game in local mode in $(BUILD)/play, a copy of data/ (its game files and sample
# nodes) kept between games (the call log and player files stay there, data/ gets none of them).
# Builds the program and that copy only, not the tests.
play: build-debs
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target dankmire play_dir
	cd $(BUILD)/play && ../dankmire

# The layout check first (seconds), then every test, in a normal build and under
# AddressSanitizer and UBSan; the Release build is built only, for its warnings.
test: format-check build build-asan build-release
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

# The benchmarks, with their figures on standard output, measuring the programs as packagers
# build them (Release); the benchmarks and the programs only, not the tests.
bench: build-debs
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release $(WARN_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target benches
	for b in $(BENCH_BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

format-debs:
	tools/need_debs.sh $(FORMAT_DEBS)

# Lays out every C/C++ source in place by .clang-format.
format: format-debs
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

# Fails, listing them, when any source is not laid out as `make format` would.
format-check: format-debs
	@tools/format_check.sh $(CLANG_FORMAT) $(FORMAT_FILES)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(REL_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
