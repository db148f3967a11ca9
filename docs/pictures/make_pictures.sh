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

# A run starts on the splash: 3 s of logo, the fade, a second on the main menu, the loading scene
# (3 s before it loads, the bar, a second), so the first level starts 706 frames in.
lead=706
# These pictures are of the game itself: no test ads over it (the ads have pictures of their own below).
# A first start's notification prompt is answered from config/DeviceAnswers, as in headless runs.
noprompt=(--set DeviceAnswers.InWindowedRuns=true)
noads=(--set TestAdNetwork.FillRate=0 "${noprompt[@]}")
still() {  # still FRAME SEED FILE [cascade options...]
  local at="$1" seed_="$2" file="$3"
  shift 3
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" --autoplay --seed "$seed_" --dt 0.0166666667 "${noads[@]}" \
    --data-dir "$work/data-$file" --frames "$((at + 2))" --screenshot "$here/$file" --screenshot-at "$at" "$@" \
    >/dev/null 2>&1
  convert "$here/$file" -colors 192 -define png:exclude-chunks=date,time "$here/$file"
  echo "wrote $here/$file"
}

# The screens around the level: the splash, the main menu, the start counter of the first level,
# the win dialog after its first stage.
still 120 "$seed" splash.png
still 330 "$seed" main-menu.png
still $((lead + 35)) "$seed" start-counter.png
still 3480 "$seed" win-dialog.png

# interstitial.png and lose-dialog.png need the development products server (the mediation starts
# and ads load), and where the ads fall follows the server's answers in real time, so a run does not
# always give the same frame: they were taken by hand, with the server on PORT, from
#   cascade --autoplay --seed 1 --dt 0.0166666667 --frames 3302 --screenshot interstitial.png \
#     --screenshot-at 3300 --set Endpoints.ProductsServer=http://127.0.0.1:PORT/
#   cascade --autoplay --seed 6 --dt 0.0166666667 --frames 4792 --screenshot lose-dialog.png \
#     --screenshot-at 4790 --set Endpoints.ProductsServer=http://127.0.0.1:PORT/ \
#     --set KVNSettings.EnableAdvertisements=false
# (checking the report's "ads" section for an interstitial "show" before the frame).

# A first start with the development products server: its vendor answer says EEA, so the consent
# dialog shows (the bot looks at it for a second, then accepts); then the test app-open ad after
# AdMob's first load, with its close button.
server_bin="$(dirname "$bin")/products-server"
"$server_bin" --port 0 --port-file "$work/port" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
served=(--set "Endpoints.ProductsServer=http://127.0.0.1:$port/" --set "Endpoints.VendorConfig=http://127.0.0.1:$port"
  "${noprompt[@]}")
ad_still() {  # ad_still FRAME FILE
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --seed "$seed" --dt 0.0166666667 "${served[@]}" \
    --data-dir "$work/data-$2" --frames "$(($1 + 2))" --screenshot "$here/$2" --screenshot-at "$1" >/dev/null 2>&1
  convert "$here/$2" -colors 192 -define png:exclude-chunks=date,time "$here/$2"
  echo "wrote $here/$2"
}
ad_still 340 consent-dialog.png
ad_still 820 app-open-ad.png
kill "$server_pid" 2>/dev/null || true

# The gameplay screen at a level's start with the social bar opened: a scripted finger presses Play
# on the main menu, then the bar's toggle; and the bot's level 700 frames in (dug channels).
cat > "$work/open-bar.json" <<'JSON'
[{"frame": 340, "type": "down", "x": 270, "y": 320}, {"frame": 342, "type": "up", "x": 270, "y": 320},
 {"frame": 1000, "type": "down", "x": 495, "y": 925}, {"frame": 1002, "type": "up", "x": 495, "y": 925}]
JSON
xvfb-run -a -s "-screen 0 540x960x24" "$bin" --seed "$seed" --dt 0.0166666667 "${noads[@]}" --input "$work/open-bar.json" \
  --data-dir "$work/data-screen" --frames 1072 --screenshot "$here/gameplay-screen-after.png" --screenshot-at 1070 >/dev/null 2>&1
xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 "${noads[@]}" \
  --data-dir "$work/data-dug" --frames "$((lead + 702))" --screenshot "$here/gameplay-dug-after.png" \
  --screenshot-at "$((lead + 700))" >/dev/null 2>&1
for f in gameplay-screen-after.png gameplay-dug-after.png; do
  convert "$here/$f" -colors 192 -define png:exclude-chunks=date,time "$here/$f"
  echo "wrote $here/$f"
done

# Stills of the level: the first channel being dug, balls rolling down it, and later channels and full cups.
for at in 300 700 1100; do
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 "${noads[@]}" \
    --data-dir "$work/data-$at" --frames "$((at + lead))" --screenshot "$here/level-frame-$at.png" \
    --screenshot-at "$((at + lead))" >/dev/null 2>&1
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
DISPLAY="$display" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 "${noads[@]}" --data-dir "$work/data-anim" --seconds 52 \
  >/dev/null 2>&1 &
game_pid=$!
sleep 15  # past the splash, the menu and the loading scene: the bot is digging the first channel
mkdir -p "$work/frames"
ffmpeg -loglevel error -f x11grab -video_size 540x960 -framerate 12 -i "$display.0+0,0" -t 16 -r 12 \
  "$work/frames/%04d.png"
kill "$game_pid" 2>/dev/null || true
wait "$game_pid" 2>/dev/null || true
ffmpeg -loglevel error -y -framerate 12 -i "$work/frames/%04d.png" \
  -vf "scale=270:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=96[p];[b][p]paletteuse=dither=bayer" \
  "$here/autoplay.gif"
echo "wrote $here/autoplay.gif ($(ls "$work/frames" | wc -l) frames)"
