#!/usr/bin/env bash
# Runs a command where it can open a window: on the current display, else on a private Xvfb screen
# of its own (xvfb-run -a, so parallel runs do not share one), else as it is, and a test that needs
# a display then fails and says so. Listing a test program's tests needs no display.
#
#   scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail
if [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null 2>&1; then exec "$@"; fi
for a in "$@"; do
  if [ "$a" = "--gtest_list_tests" ]; then exec "$@"; fi
done
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
