#!/usr/bin/env bash
# Remakes the README's pictures of the player selection and the store: the game in a window on a
# virtual screen (Xvfb, Mesa llvmpipe), a scripted finger pressing the main menu's buttons, the
# game's own --screenshot. The save is tests/data/save/SavedGame.json (level 7, 5000 coins, the
# second player still locked), so one player shows its price and another is unlocked by level.
#
#   bash docs/pictures/make_shop_pictures.sh [BIN]
# Needs xvfb, imagemagick and a built build/release/cascade. Same frames, same pictures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/release/cascade}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Screen points of a 540x960 window (origin bottom-left): half the 1080x1920 layout's positions.
players=(152 220); store=(387 220); next=(490 600); item2=(270 547)
choose=(270 250); back=(270 130); play=(270 315)
# shot FILE FRAME "frame x y" ...: presses (down, up two frames later) at those frames.
shot() {
  local file="$1" at="$2"
  shift 2
  local presses=() p f x y
  for p in "$@"; do
    read -r f x y <<<"$p"
    presses+=("{\"frame\": $f, \"type\": \"down\", \"x\": $x, \"y\": $y}"
              "{\"frame\": $((f + 2)), \"type\": \"up\", \"x\": $x, \"y\": $y}")
  done
  local IFS=,
  echo "[${presses[*]}]" >"$work/$file.json"
  rm -rf "$work/data" && mkdir -p "$work/data"
  cp "$root/tests/data/save/SavedGame.json" "$work/data/"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" --seed 1 --dt 0.0166666667 --set TestAdNetwork.FillRate=0 --set DeviceAnswers.InWindowedRuns=true \
    --data-dir "$work/data" --input "$work/$file.json" --frames "$((at + 2))" \
    --screenshot "$here/$file" --screenshot-at "$at" >/dev/null 2>&1
  convert "$here/$file" -colors 192 -define png:exclude-chunks=date,time "$here/$file"
  echo "wrote $here/$file"
}

# The main menu shows from about frame 250; a panel switch fades for 0.5 s each way.
shot player-selection-locked.png 520 "400 ${players[*]}" "470 ${next[*]}"
shot player-selection-unlocked.png 570 "400 ${players[*]}" "470 ${next[*]}" "520 ${next[*]}"
shot store.png 440 "400 ${store[*]}"
shot store-confirm.png 480 "400 ${store[*]}" "440 ${item2[*]}"
# DOTS chosen, back to the menu, Play (through the loading scene): the level's cups wear dots.
shot player-dots-level.png 1150 "400 ${players[*]}" "470 ${next[*]}" "520 ${next[*]}" "570 ${choose[*]}" \
  "620 ${back[*]}" "700 ${play[*]}"
