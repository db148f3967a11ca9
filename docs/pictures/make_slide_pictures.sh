#!/usr/bin/env bash
# The README's hand-dug channel, before and after the sand followed the dug circles: seed 3's first
# level, a finger (scripted --input) taps Play, then digs from the blue cup up, 6.75 units across
# at 15 degrees, to the blue box; the still is frame 1200, balls sliding down. "Before" is the same
# program on the resources of revision REV (default a4b9bb4, the sand of square pieces).
#   bash docs/pictures/make_slide_pictures.sh [BIN] [REV]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-build/release/cascade}"
rev="${2:-a4b9bb4}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/dig.json" <<'PY'
import json, math, sys
# Screen pixels, origin bottom-left; the camera shows 16 units over 960 pixels round (0, 0).
px = lambda p: (270 + p[0] * 60, 480 + p[1] * 60)
ev = [{"frame": 130, "type": "down", "x": 270, "y": 320}, {"frame": 134, "type": "up", "x": 270, "y": 320}]
t15 = math.tan(math.radians(15))
pts = [px(p) for p in [(3.375, -5.1), (3.375, 5.0 - 6.75 * t15), (-3.375, 5.0), (-3.375, 5.4)]]
f = 810
ev.append({"frame": f, "type": "down", "x": pts[0][0], "y": pts[0][1]})
for a, b in zip(pts, pts[1:]):
    n = max(1, math.ceil(math.dist(a, b) / 10))  # 10 pixels a frame
    for k in range(1, n + 1):
        f += 1
        ev.append({"frame": f, "type": "move", "x": round(a[0] + (b[0] - a[0]) * k / n, 1),
                   "y": round(a[1] + (b[1] - a[1]) * k / n, 1)})
ev.append({"frame": f + 1, "type": "up", "x": pts[-1][0], "y": pts[-1][1]})
json.dump(ev, open(sys.argv[1], "w"))
PY
git -C "$here/../.." archive "$rev" resources | tar -x -C "$work"
shot() {  # shot FILE [extra options]
  local file="$1"; shift
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --scene GamePlay --seed 3 --dt 0.0166666667 --input "$work/dig.json" \
    --data-dir "$work/data-$file" --frames 1202 --screenshot "$here/$file" --screenshot-at 1200 "$@" >/dev/null 2>&1
  convert "$here/$file" -colors 192 -define png:exclude-chunks=date,time "$here/$file"
  echo "wrote $here/$file"
}
shot slide-before.png --resources "$work/resources"
shot slide-after.png
