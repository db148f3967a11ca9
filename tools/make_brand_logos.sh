#!/usr/bin/env bash
# Draws one logo per publisher brand (resources/Tovanworks/BrandLogo/<Brand>.png) with ImageMagick:
# a rounded badge in the brand's colour with its initial, and the brand's name under it. Shapes and
# the bundled DejaVu font only; re-running it gives the same bytes (PNG time stamps left out).
#   bash tools/make_brand_logos.sh [output-dir]
set -euo pipefail

out="${1:-$(dirname "$0")/../resources/Tovanworks/BrandLogo}"
mkdir -p "$out"
if command -v magick >/dev/null; then IM=(magick); elif command -v convert >/dev/null; then IM=(convert)
else echo "make_brand_logos: ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; fi
FONT="$(dirname "$0")/../resources/fonts/DejaVuSans-Bold.ttf"

# brand, badge colour, lighter rim colour
while read -r brand colour rim; do
  initial="${brand:0:1}"
  "${IM[@]}" -size 512x512 xc:none \
    -fill "$rim" -draw "roundrectangle 96,40 416,360 64,64" \
    -fill "$colour" -draw "roundrectangle 112,56 400,344 52,52" \
    -fill "rgba(255,255,255,0.18)" -draw "roundrectangle 112,56 400,170 52,52" \
    -font "$FONT" -fill white -pointsize 220 -gravity north -annotate +0+66 "$initial" \
    -fill "#33405c" -pointsize 76 -gravity south -annotate +0+40 "$brand" \
    -strip -define png:exclude-chunks=date,time,tIME -define png:compression-level=9 "PNG32:$out/$brand.png"
done <<'BRANDS'
Aldmoor #3f7d5a #8cc7a4
Brisklane #2f7fd0 #8ec0f0
Cobalin #3b4aa8 #98a4e6
Duskwel #7a4a9c #c4a0dc
Emberlyn #d0562f #f2a78c
Fernholt #5c8a2f #b4d88c
BRANDS
echo "make_brand_logos: wrote $(ls "$out" | wc -l) logos to $out"
