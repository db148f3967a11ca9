#!/usr/bin/env bash
# Runs the game. With a display: a window. Without one: under Xvfb when installed (the autoplay
# bot plays and screenshots are written), otherwise headless; then says where the report is.
set -euo pipefail
out="${1:-out/play}"
shift || true
mkdir -p "$out"
bin=build/release/cascade
report="$out/report.json"

if [ -n "${DISPLAY:-}" ]; then
  exec "$bin" --data-dir "$out/data" --report "$report" "$@"
fi

if command -v xvfb-run >/dev/null 2>&1 && "$bin" --help 2>/dev/null | grep -q -- '--screenshot'; then
  echo "play: no display; running under Xvfb"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" --data-dir "$out/data" --report "$report" \
    --seconds 30 --screenshot "$out/shot.png" --screenshot-at 180 "$@"
  if [ -f "$out/shot.png" ]; then echo "play: screenshot written to $out/shot.png"; fi
else
  echo "play: no display; running headless"
  "$bin" --headless --data-dir "$out/data" --report "$report" --seconds 30 "$@"
fi
echo "play: report written to $report"
python3 - "$report" <<'PY' 2>/dev/null || cat "$report"
import json, sys
r = json.load(open(sys.argv[1]))
print(f"play: {r['frames']} frames, {r['clock_s']:.1f} s of game clock")
PY
