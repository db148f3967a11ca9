# Cascade Cups. `make play` and `make test` do all set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
PLAY_DIR ?= out/play
PLAY_ARGS ?=

# Under Xvfb when there is no display but Xvfb is installed.
XVFB := $(shell command -v xvfb-run 2>/dev/null)
ifeq ($(DISPLAY),)
  ifneq ($(XVFB),)
    WRAP := xvfb-run -a -s "-screen 0 1280x1024x24"
  endif
endif

.PHONY: all deps build build-sanitize play test test-release test-sanitize bench clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS)

build-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build build/sanitize -j $(JOBS)

play: build
	@bash scripts/play.sh "$(PLAY_DIR)" $(PLAY_ARGS)

test: test-release test-sanitize

test-release: build
	@cd build/release && $(WRAP) ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	@cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit

# Builds the release preset and runs the benchmark suite: bench/results/latest.json and a table.
bench: deps
	@bash scripts/bench.sh

clean:
	rm -rf build out
