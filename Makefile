# Two commands: `make run` builds and runs the game on the sample content,
# `make test` builds the tests with sanitizers and runs them all.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD_RUN := build/release
BUILD_TEST := build/test
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PACKAGES := cmake ninja-build g++ pkg-config make \
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl1 libegl-mesa0 libgles2 \
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev \
  libgtest-dev libgmock-dev libwxgtk3.2-dev xvfb \
  libfreetype-dev fonts-dejavu-core libespeak-ng-dev
# Needed only by `make bench` and `make fuzz`: installed by those targets.
BENCH_PACKAGES := libbenchmark-dev libbullet-dev
FUZZ_PACKAGES := clang

.PHONY: deps run test build-run build-test warnings bench fuzz fuzz-deps clang-check tsan clean

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build-run: deps
	cmake -S . -B $(BUILD_RUN) -G Ninja -DCMAKE_BUILD_TYPE=Release -DM42_TESTS=OFF
	cmake --build $(BUILD_RUN) -j $(JOBS)
	$(BUILD_RUN)/tools/makecontent $(BUILD_RUN)/run

run: build-run
	cd $(BUILD_RUN)/run && ../bin/M42_PC

build-test: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM42_SANITIZE=ON -DM42_TESTS=ON -DM42_WERROR=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)

# The tests run side by side, one per core: the software GL driver's own
# raster threads would only contend with them. A test group's time limit is
# five times and more what the longest groups take under the sanitizers on
# a busy machine (five minutes); the full race flow has its own. The
# address sanitizer keeps the memory its allocator frees instead of handing
# it back to the system every few seconds: each hand-back costs a flush of
# the page tables on every core and the next use a page fault for each page
# (a third of some tests' time on a virtual machine); what it detects stays
# the same.
test: build-test
	cd $(BUILD_TEST) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=1 \
	  ASAN_OPTIONS=detect_leaks=0:allocator_release_to_os_interval_ms=-1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800

# The test build takes warnings as errors, its area libraries optimised at
# -O2, where the warnings that show only after inlining (a formatted text
# that may not fit its buffer) show too. This builds the game, the content
# and the tools once more as the game's own build does (-O3), in batches as
# the test build does, with warnings as errors: what `make run` would print.
warnings: deps
	cmake -S . -B build/warnings -G Ninja -DCMAKE_BUILD_TYPE=Release -DM42_TESTS=OFF -DM42_AREA_UNITY_BATCH=16 -DM42_WERROR=ON
	cmake --build build/warnings -j $(JOBS)

# The fuzz build compiles everything with clang, the test build with GCC:
# clang parses every source of the game, the content, the tools and the fuzz
# targets with the test build's flags, so that what only clang refuses is
# found by CI and not by the next fuzz build.
clang-check: fuzz-deps build-test
	python3 tools/clang_syntax_check.py $(BUILD_TEST) $(JOBS)

bench: deps
	@missing=""; for p in $(BENCH_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DM42_TESTS=OFF -DM42_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/*_bench; do SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy $$b; done

fuzz-deps: deps
	@missing=""; for p in $(FUZZ_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

fuzz: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM42_TESTS=OFF -DM42_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)

# The whole test suite under ThreadSanitizer, in its own build folder (not
# part of CI: a slower build of everything again). The front-end walk-through
# alone needs about half an hour under TSan on a busy machine, the full race
# run twice about half an hour (it has a time limit of its own).
tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM42_TSAN=ON -DM42_TESTS=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) --timeout 3600

clean:
	rm -rf build
