#!/usr/bin/env bash
# How well the bot plays a layout it has not seen: the first level of each seed FROM..TO, played
# once (a fresh data directory per seed, --levels 1), counted as won, lost or given up, with the
# share of ended balls that went into a wrong cup. The README's "first layouts" figure comes from
# `bench/bot/first_layouts.sh 1 1500`. Same binary and seeds, same counts: every run is seeded.
#
#   bench/bot/first_layouts.sh [FROM] [TO]     default 1 1500
#   JOBS=N      runs at once (default 6)
#   CASCADE=... the program (default build/release/cascade)
#   OUT=FILE    also keep one line of JSON per seed there
set -euo pipefail
from="${1:-1}"
to="${2:-1500}"
jobs="${JOBS:-6}"
bin="${CASCADE:-build/release/cascade}"
[ -x "$bin" ] || { echo "first_layouts: no program at $bin (make build)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The game-clock cap only guards against a hang: the bot gives a level up after 150 s.
seq "$from" "$to" | xargs -P "$jobs" -I{} sh -c \
  '"$0" --headless --autoplay --levels 1 --seed {} --seconds 600 --data-dir "$1/data-{}" --report "$1/{}.json" \
     >/dev/null 2>&1 || echo "first_layouts: seed {} did not run to its end" >&2; rm -rf "$1/data-{}"' "$bin" "$work"

python3 - "$work" "$from" "$to" "${OUT:-}" <<'PY'
import json, os, sys
work, first, last, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
counts = {"win": 0, "loss": 0, "undecided": 0, "missing": 0}
balls = {"correct": 0, "wrong": 0, "dropped": 0}
lines = []
for seed in range(first, last + 1):
    try:
        with open(os.path.join(work, f"{seed}.json")) as f:
            level = json.load(f)["levels"][0]
    except (OSError, KeyError, IndexError, ValueError):
        counts["missing"] += 1
        continue
    counts[level["outcome"]] += 1
    for k in balls:
        balls[k] += level["balls_ended"][k]
    lines.append(json.dumps({"seed": seed, "outcome": level["outcome"], "accuracy": level["accuracy"],
                             "balls_ended": level["balls_ended"]}))
played = last - first + 1 - counts["missing"]
ended = sum(balls.values())
print(f"first layouts of seeds {first} to {last}: {played} played, {counts['win']} won "
      f"({100 * counts['win'] / max(played, 1):.0f} %), {counts['loss']} lost, {counts['undecided']} given up"
      + (f", {counts['missing']} did not run" if counts["missing"] else ""))
print(f"wrong balls: {100 * balls['wrong'] / max(ended, 1):.1f} % of {ended} ended "
      f"({balls['correct']} correct, {balls['dropped']} dropped)")
if out:
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
PY
