#!/usr/bin/env bash
# Counts the samples of the game's own mix that sit at the 16-bit rails (clipped): the game plays
# itself in a window on Xvfb with SDL's "disk" audio driver, which writes the mixed stream (48 kHz,
# stereo, signed 16-bit) to a file in real time, and the samples at +-32767 or -32768 are counted.
#   bash tools/count_clipped_samples.sh [BIN] [SEED] [SECONDS]
# Needs xvfb, python3 and a built build/release/cascade.
set -euo pipefail
bin="${1:-build/release/cascade}"
seed="${2:-1}"
seconds="${3:-45}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mix.raw" xvfb-run -a -s "-screen 0 540x960x24" \
  "$bin" --autoplay --seed "$seed" --seconds "$seconds" --data-dir "$work/data" >/dev/null 2>&1
python3 - "$work/mix.raw" <<'PY'
import array, sys
a = array.array("h")
a.frombytes(open(sys.argv[1], "rb").read())
clipped = sum(1 for x in a if x >= 32767 or x <= -32767)
loudest = max((abs(x) for x in a), default=0)
print(f"{len(a) / 2 / 48000:.1f} s mixed, {clipped} samples at the rails, loudest {loudest}")
PY
