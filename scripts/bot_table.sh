#!/usr/bin/env bash
# The README's bot table: plays 20 levels headless with the autoplay bot for each seed (1 to 20 by
# default), each run in a data directory of its own, six runs at a time, and prints one column per
# seed (wins, losses, undecided, stuck balls, balls created, median accuracy) and the totals.
# Usage: scripts/bot_table.sh [first-seed last-seed] (OUT=dir keeps the reports; JOBS=n; GAME=binary).
set -euo pipefail
cd "$(dirname "$0")/.."
first="${1:-1}"
last="${2:-20}"
out="${OUT:-$(mktemp -d)}"
mkdir -p "$out"
game="${GAME:-build/release/cascade}"
[ -x "$game" ] || { echo "build first: cmake --preset release && cmake --build build/release" >&2; exit 1; }
seq "$first" "$last" | xargs -P "${JOBS:-6}" -I{} sh -c \
  "rm -rf '$out/data-{}' && '$game' --headless --autoplay ${EXTRA:-} --levels 20 --seed {} --data-dir '$out/data-{}' \
     --report '$out/report-{}.json' --log '$out/log-{}.txt' >/dev/null 2>&1 || echo 'seed {}: the run failed' >&2"
python3 - "$out" "$first" "$last" <<'PY'
import json, sys
out, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = {k: [] for k in ("wins of 20", "losses", "undecided", "stuck", "balls created", "median accuracy")}
seeds, failed = [], []
for s in range(first, last + 1):
    try:
        r = json.load(open(f"{out}/report-{s}.json"))["session"]
    except (OSError, ValueError):
        failed.append(s)  # the run ended without its report; see log-S.txt
        continue
    seeds.append(s)
    rows["wins of 20"].append(r["wins"]); rows["losses"].append(r["losses"])
    rows["undecided"].append(r["undecided"]); rows["stuck"].append(r["stuck"])
    rows["balls created"].append(r["balls_created"]); rows["median accuracy"].append(f'{r["median_accuracy"]:.2f}')
print("| seed | " + " | ".join(map(str, seeds)) + " | total |")
print("|---" * (len(seeds) + 2) + "|")
for k, v in rows.items():
    total = "" if k == "median accuracy" else str(sum(v))
    print(f"| {k} | " + " | ".join(map(str, v)) + f" | {total} |")
stuck, created = sum(rows["stuck"]), sum(rows["balls created"])
print(f"\nstuck per 1,000 balls created: {1000 * stuck / max(1, created):.2f}; reports in {out}")
if failed:
    print("runs that failed (no report): seeds " + ", ".join(map(str, failed)))
PY
