#!/usr/bin/env bash
# Runs the game. With a display: a window, and you play. Without one, the autoplay bot plays a few
# levels: under Xvfb when it is installed (a real window on a virtual screen, with screenshots of
# the level being played), otherwise headless. Then it prints the report's summary and says where
# the report and the pictures are.
#
#   scripts/play.sh [OUT_DIR] [cascade options...]
#   PLAY_LEVELS=N (default 3) levels for the bot, PLAY_SEED=S (default 1) its seed.
#   PLAY_SERVER=configured plays against the addresses of resources/config/Endpoints.json instead
#   of the development products server (build/release/products-server, started here and stopped
#   at the end; its log goes to OUT_DIR/products-server.log).
set -euo pipefail
out="${1:-out/play}"
shift || true
mkdir -p "$out"
bin=build/release/cascade
report="$out/report.json"
levels="${PLAY_LEVELS:-3}"
seed="${PLAY_SEED:-1}"

server_args=()
if [ "${PLAY_SERVER:-dev}" != "configured" ]; then
  rm -f "$out/products-server.port"
  build/release/products-server --port-file "$out/products-server.port" >"$out/products-server.log" 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$out/products-server.port" ] && break; sleep 0.05; done
  if [ ! -s "$out/products-server.port" ]; then
    echo "play: the development products server did not start:" >&2
    cat "$out/products-server.log" >&2
    exit 1
  fi
  base="http://127.0.0.1:$(cat "$out/products-server.port")/"
  server_args=(--set "Endpoints.ProductsServer=$base" --set "Endpoints.ConnectivityProbe=${base}generate_204")
  echo "play: development products server on $base (requests logged to $out/products-server.log)"
fi
set -- "${server_args[@]}" "$@"

if [ -n "${DISPLAY:-}" ]; then
  "$bin" --data-dir "$out/data" --report "$report" "$@"
  exit
fi

# Each run starts from a fresh save so the same seed gives the same levels.
rm -rf "$out/data" "$out/shots"
shots=()
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
  echo "play: no display; the bot plays $levels levels in a window on Xvfb (seed $seed)"
  xvfb "$bin" --autoplay --levels "$levels" --seed "$seed" --data-dir "$out/data" --report "$report" \
    --screenshot "$out/shot-600.png" --screenshot-at 600 "$@"
  shots+=("$out/shot-600.png")
  # Two more moments of the first level: the first channel being dug, and the cups filling.
  for at in 240 1500; do
    xvfb "$bin" --autoplay --levels 1 --seed "$seed" --data-dir "$out/shots/$at" --frames "$at" \
      --screenshot "$out/shot-$at.png" --screenshot-at "$at" "$@" >/dev/null 2>&1 || true
    if [ -f "$out/shot-$at.png" ]; then shots+=("$out/shot-$at.png"); fi
  done
else
  echo "play: no display and no Xvfb; the bot plays $levels levels headless (seed $seed), no pictures"
  "$bin" --headless --autoplay --levels "$levels" --seed "$seed" --data-dir "$out/data" --report "$report" "$@"
fi

echo "play: report written to $report"
for s in "${shots[@]}"; do echo "play: screenshot written to $s"; done
python3 - "$report" <<'PY' 2>/dev/null || cat "$report"
import json, sys
r = json.load(open(sys.argv[1]))
for l in r.get("levels", []):
    e = l["balls_ended"]
    print(f"play: level {l['level']}: {l['outcome']}, accuracy {l['accuracy']:.2f}, {l['boxes']} boxes, "
          f"{l['balls_created']} balls ({e['correct']} correct, {e['wrong']} wrong, {e['dropped']} dropped), "
          f"{l['seconds']:.1f} s" + (", layout rebuilt from the save" if l["rebuilt_from_save"] else ""))
s = r.get("session")
if s:
    print(f"play: {s['wins']} of {s['played']} levels won, median accuracy {s['median_accuracy']:.2f}")
y = r.get("sync", {})
print(f"play: start-up sync: project record {y.get('project_record', 'not fetched')}, "
      f"placements {y.get('placements', 'not fetched')}" + (f", {y['probes_failed']} failed probes" if "probes_failed" in y else ""))
print(f"play: {r['frames']} frames, {r['clock_s']:.1f} s of game clock")
PY
