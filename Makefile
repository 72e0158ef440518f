# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

# Let ccache share objects between clones of the tree (CI builds in a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Hash each header (the precompiled ones are 200 MB) once per boot, not once per unit.
export CCACHE_INODECACHE := 1
export CCACHE_MAXSIZE ?= 10G

PREFIX ?= /usr/local

.PHONY: all setup configure build run install test test-asan test-tsan fuzz bench clean

all: build

setup:
	@bash scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The application alone: tests and benchmarks are built by `make test` and `make bench`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target korvanel
	./$(BUILD)/src/app/korvanel

# The application with its desktop entry and icon under $(PREFIX); DESTDIR stages it elsewhere.
# The prefix is given to the install alone: the build folder keeps its configuration.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target korvanel
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	cmake --build $(BUILD) -j $(JOBS) --target bench-programs
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The suite built with AddressSanitizer and UndefinedBehaviorSanitizer (or ThreadSanitizer), each
# in a build folder of its own: the normal build stays as it is.
SANITIZER_ENV := QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=0:check_initialization_order=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/ubsan.supp \
  TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1

test-asan: setup
	cmake -S . -B $(BUILD)-asan -G Ninja -DKORVANEL_SANITIZE=address -DKORVANEL_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

test-tsan: setup
	cmake -S . -B $(BUILD)-tsan -G Ninja -DKORVANEL_SANITIZE=thread -DKORVANEL_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# The fuzz targets of fuzz/ as libFuzzer programs (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build folder of their own: build-fuzz/fuzz/fuzz_<name>.
# `make test` runs the same targets over their seed files, built with the rest.
FUZZ_CC ?= clang-14
FUZZ_CXX ?= clang++-14
fuzz:
	@bash scripts/setup --fuzz
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DKORVANEL_FUZZ=ON -DKORVANEL_SANITIZE=address -DKORVANEL_BUILD_TESTS=OFF -DKORVANEL_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz-programs

bench: build
	bash scripts/bench

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
