#!/bin/bash
# Runs `game_bench physics` of several builds (or settings) in turn, ROUNDS times, and prints the
# medians per ball count: our step, its Bullet and layer parts, the bare step and their ratio,
# (from builds that report them) the ratio to the bare copy taken after the warm-up ("snap") and
# the balls moving on each side.
# The machine is shared, so builds are compared in one run, alternating, pinned to one core:
#   bench/physics/compare_game_bench.sh 12 before="taskset -c 13 /path/a/game_bench" \
#       after="taskset -c 13 build/x/bench/game/game_bench"
rounds=$1; shift
mkdir -p ${TMPDIR:-/tmp}/compare-physics
out=${TMPDIR:-/tmp}/compare-physics/raw.txt; : > $out
for r in $(seq $rounds); do
  for build in "$@"; do
    label=${build%%=*}; cmd=${build#*=}
    eval "$cmd physics --out ${TMPDIR:-/tmp}/compare-physics/tmp.json" 2>&1 | grep "game_bench:" | sed "s/^/$label /" >> $out
  done
done
python3 - "$out" <<'PY'
import sys,re,statistics,collections
d=collections.defaultdict(lambda: collections.defaultdict(list))
for l in open(sys.argv[1]):
    mv=re.search(r'\((\d+) / (\d+) moving\)',l)
    m=re.match(r'(\S+) game_bench: (\d+) balls.*ours ([\d.]+) ms(?: \(Bullet ([\d.]+), layer ([\d.]+)\))?, bare ([\d.]+) ms; contact points (\d+) / (\d+), pairs (\d+) / (\d+)(?:; snapshot ([\d.]+) ms)?',l)
    if not m: continue
    g=m.groups(); lab,n=g[0],int(g[1]); o=float(g[2]); bu=float(g[3] or 0); la=float(g[4] or 0); b=float(g[5])
    sn=float(g[10] or 0)
    d[lab][n].append((o,b,o/b,int(g[6]),int(g[7]),int(g[8]),int(g[9]),bu,la,bu/b,o/sn if sn else 0,
                      int(mv.group(1)) if mv else -1,int(mv.group(2)) if mv else -1))
for n in sorted({n for lab in d for n in d[lab]}):
  for lab in d:
    v=d[lab][n]; med=lambda i: statistics.median(x[i] for x in v)
    if not v: continue
    print(f"{lab:8s} {n:4d}: ours {med(0):.3f} (bullet {med(7):.3f} layer {med(8):.3f}) bare {med(1):.3f} ratio {med(2):.3f} [{min(x[2] for x in v):.3f}..{max(x[2] for x in v):.3f}] bullet/bare {med(9):.3f} snap {med(10):.3f} pts {med(3):.0f}/{med(4):.0f} pairs {med(5):.0f}/{med(6):.0f} moving {med(11):.0f}/{med(12):.0f} n={len(v)}")
PY
