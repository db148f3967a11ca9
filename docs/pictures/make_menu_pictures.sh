#!/usr/bin/env bash
# Pictures of the main menu, its settings panel and its exit dialog, taken by the game itself in
# a 540x960 window on a virtual screen (Xvfb, Mesa llvmpipe); a scripted finger presses the menu's
# buttons. The permission prompt of a first start is answered from config/DeviceAnswers, so
# nothing covers the menu.
#
#   bash docs/pictures/make_menu_pictures.sh [BIN]
# Needs xvfb, imagemagick and a built build/release/cascade.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-build/release/cascade}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The menu shows from about frame 240 (3 s of splash, then the fade). Pointer positions are window
# pixels from the lower left: SETTINGS at (152, 150), the exit cross at (40, 920).
shot() {  # shot FILE INPUT-JSON [cascade options...]
  local file="$1"
  printf '%s\n' "$2" > "$work/$file.json"
  shift 2
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --seed 1 --dt 0.0166666667 --set TestAdNetwork.FillRate=0 \
    --set DeviceAnswers.InWindowedRuns=true --input "$work/$file.json" --data-dir "$work/data-$file" \
    --frames 402 --screenshot "$here/$file" --screenshot-at 400 "$@" >/dev/null 2>&1
  convert "$here/$file" -colors 192 -define png:exclude-chunks=date,time "$here/$file"
  echo "wrote $here/$file"
}
press() { echo "{\"frame\": $1, \"type\": \"down\", \"x\": $2, \"y\": $3}, {\"frame\": $(($1 + 2)), \"type\": \"up\", \"x\": $2, \"y\": $3}"; }

shot menu-main.png "[]"
shot menu-settings.png "[$(press 340 152 150)]"
shot menu-exit-dialog.png "[$(press 340 40 920)]"
# A project whose settings carry its social pages (the shipped ones read "Not Fetched").
links=()
for page in Facebook Youtube Instagram; do
  links+=(--set "KVNSettings.SocialMedia_Google.$page=https://$(echo "$page" | tr 'A-Z' 'a-z').example/cascadecups")
done
shot menu-social.png "[]" "${links[@]}"
