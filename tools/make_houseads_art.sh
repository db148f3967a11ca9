#!/usr/bin/env bash
# Draws the few pictures of the house-ad views that the game's own textures do not offer
# (resources/Tovanworks/Nimbrel/TovanAds/Textures/): a strip of five rating stars, the replay and
# close symbols. White on transparent, so the templates tint them; the panels, buttons and rings
# of the views are the game's textures (tools/make_textures.sh). Re-running it gives the same bytes.
#   bash tools/make_houseads_art.sh [output-dir]
# Needs ImageMagick, as tools/make_textures.sh.
set -euo pipefail

out="${1:-$(dirname "$0")/../resources/Tovanworks/Nimbrel/TovanAds/Textures}"
mkdir -p "$out"
if command -v magick >/dev/null; then IM=(magick); elif command -v convert >/dev/null; then IM=(convert)
else echo "make_houseads_art: ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; fi
save() { "${IM[@]}" "$1" -strip -define png:exclude-chunks=date,time,tIME -define png:compression-level=9 "PNG32:$out/$2"; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Points of a five-pointed star: star CX CY OUTER INNER -> "x,y x,y ..." (first point up).
star() {
  awk -v cx="$1" -v cy="$2" -v R="$3" -v r="$4" 'BEGIN {
    pi = atan2(0, -1)
    for (k = 0; k < 10; k++) { a = -pi / 2 + k * pi / 5; rr = (k % 2) ? r : R
      printf "%.2f,%.2f ", cx + rr * cos(a), cy + rr * sin(a) } }'
}

# Five stars in a 320x64 strip: a horizontal fill of it shows a rating's share of stars.
draw=()
for i in 0 1 2 3 4; do draw+=(-draw "polygon $(star $((32 + 64 * i)) 34 30 12.5)"); done
"${IM[@]}" -size 320x64 xc:none -fill white "${draw[@]}" "$tmp/stars.png"
save "$tmp/stars.png" stars5.png

# Replay: an open circle with an arrow head at its upper end.
"${IM[@]}" -size 128x128 xc:none -fill none -stroke white -strokewidth 14 -draw "arc 24,24 104,104 -40,250" \
  -stroke none -fill white -draw "polygon 78,2 112,34 70,46" "$tmp/replay.png"
save "$tmp/replay.png" replay.png

# Close: a rounded cross.
"${IM[@]}" -size 96x96 xc:none -stroke white -strokewidth 14 -draw "line 26,26 70,70" -draw "line 70,26 26,70" \
  -stroke none -fill white -draw "circle 26,26 26,19" -draw "circle 70,70 70,63" -draw "circle 70,26 70,19" \
  -draw "circle 26,70 26,63" "$tmp/close.png"
save "$tmp/close.png" close.png
