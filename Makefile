# Cascade Cups. `make play` and `make test` do all set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
PLAY_DIR ?= out/play
PLAY_ARGS ?=

.PHONY: all deps build build-play build-sanitize play test test-release test-sanitize bench clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS)

# Only the game and its development products server, so the first `make play` does not wait for
# every test program.
build-play: deps
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS) --target cascade products-server

build-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build build/sanitize -j $(JOBS)

play: build-play
	@bash scripts/play.sh "$(PLAY_DIR)" $(PLAY_ARGS)

test: test-release test-sanitize

# Under Xvfb when there is no display. with-display.sh looks when the tests start, after `deps` has
# installed Xvfb on a fresh machine. A test that needs a display, tool or file it cannot find fails.
test-release: build
	@cd build/release && ../../scripts/with-display.sh ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	@cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -L '^(unit|sanitizer-play)$$'

# Builds the release preset and runs the benchmark suite: bench/results/latest.json and a table.
bench: deps
	@bash scripts/bench.sh

clean:
	rm -rf build out
