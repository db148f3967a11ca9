#!/usr/bin/env bash
# Remakes the README's pictures: screenshots of the autoplay bot playing a level, taken by the game
# itself in a window on a virtual screen (Xvfb, Mesa llvmpipe), and a short animated capture: the
# same window recorded by ffmpeg as frames, then turned into a GIF with its own palette.
#
#   bash docs/pictures/make_pictures.sh [BIN] [SEED]
# Needs xvfb, ffmpeg, imagemagick and a built build/release/cascade. The game steps a fixed --dt, so the
# stills come out the same every time for the same seed (the animation's start follows the wall clock).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-build/release/cascade}"
seed="${2:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Stills: the first channel being dug, balls rolling down it, and later channels and full cups.
for at in 300 700 1500; do
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 \
    --data-dir "$work/data-$at" --frames "$at" --screenshot "$here/level-frame-$at.png" --screenshot-at "$at" \
    >/dev/null 2>&1
  # A palette of 192 colours keeps the committed file small with no visible loss.
  convert "$here/level-frame-$at.png" -colors 192 -define png:exclude-chunks=date,time "$here/level-frame-$at.png"
  echo "wrote $here/level-frame-$at.png"
done

# The animated capture: a display of exactly the window's size, the game on it, ffmpeg grabbing it.
display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 540x960x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
DISPLAY="$display" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 --data-dir "$work/data-anim" --seconds 40 \
  >/dev/null 2>&1 &
game_pid=$!
sleep 3  # past the start: the bot is digging the first channel
mkdir -p "$work/frames"
ffmpeg -loglevel error -f x11grab -video_size 540x960 -framerate 12 -i "$display.0+0,0" -t 16 -r 12 \
  "$work/frames/%04d.png"
kill "$game_pid" 2>/dev/null || true
wait "$game_pid" 2>/dev/null || true
ffmpeg -loglevel error -y -framerate 12 -i "$work/frames/%04d.png" \
  -vf "scale=270:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=96[p];[b][p]paletteuse=dither=bayer" \
  "$here/autoplay.gif"
echo "wrote $here/autoplay.gif ($(ls "$work/frames" | wc -l) frames)"
