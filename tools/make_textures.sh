#!/usr/bin/env bash
# Draws every picture the game shows (resources/textures/) with ImageMagick: shapes, gradients
# and seeded noise only, no photographs or downloaded art. Re-running it gives the same bytes:
# noise is seeded and the PNG time stamps are left out.
#   bash tools/make_textures.sh [output-dir]
# Needs the Debian `imagemagick` package (v6 `convert` or v7 `magick`) and fonts-dejavu-core.
#
# Sprites that the game tints per colour (ball, cup, tube, ring, particle, button, panel, bar
# fill, icons) are drawn in white and greys, so a material or image colour multiplies them into
# any ball colour; fixed-colour art (sand, holes, star, hand, check) carries its own colours.
# All PNGs are 8-bit RGBA with transparent backgrounds, square power-of-two sizes where they
# are used as textures.
set -euo pipefail

out="${1:-$(dirname "$0")/../resources/textures}"
mkdir -p "$out"
if command -v magick >/dev/null; then IM=(magick); elif command -v convert >/dev/null; then IM=(convert)
else echo "make_textures: ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; fi
if ! "${IM[@]}" -version 2>/dev/null | grep -q ImageMagick; then
  echo "make_textures: '${IM[0]}' is not ImageMagick (apt-get install imagemagick)" >&2; exit 1
fi
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[[ -f "$FONT" ]] || FONT="$(dirname "$0")/../resources/fonts/DejaVuSans-Bold.ttf"
[[ -f "$FONT" ]] || { echo "make_textures: DejaVu Sans Bold not found" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

im() { "${IM[@]}" "$@"; }
# Writes an 8-bit RGBA PNG without time stamps or other varying metadata.
save() { im "$1" -strip -define png:exclude-chunks=date,time,tIME -define png:compression-level=9 "PNG32:$out/$2"; }
# Points of a five-pointed star: star CX CY OUTER INNER -> "x,y x,y ..." (first point up).
star() {
  awk -v cx="$1" -v cy="$2" -v R="$3" -v r="$4" 'BEGIN {
    pi = atan2(0, -1)
    for (k = 0; k < 10; k++) { a = -pi / 2 + k * pi / 5; rr = (k % 2) ? r : R
      printf "%.2f,%.2f ", cx + rr * cos(a), cy + rr * sin(a) } }'
}

# ---------------------------------------------------------------------------------------------
# Puzzle pieces

# Ball (256): a white glossy sphere - light from the upper left, a soft shadowed lower right, a
# faint bounce light on the lower rim and a sharp highlight. Tinted by the ball material.
im -size 256x256 -define gradient:center=100,92 -define gradient:radii=200,200 \
  radial-gradient:white-gray38 "$tmp/ball_shade.png"
im -size 256x256 xc:none -fill "rgba(255,255,255,0.32)" -draw "circle 128,128 128,10" \
  \( -size 256x256 xc:none -fill white -draw "circle 116,114 116,-2" \) -compose DstOut -composite \
  -blur 0x5 "$tmp/ball_bounce.png"
im -size 256x256 xc:none -fill "rgba(255,255,255,0.95)" -draw "ellipse 94,82 30,20 -25,335" \
  -blur 0x5 \( -size 256x256 xc:none -fill white -draw "ellipse 88,76 10,7 -25,335" -blur 0x1.5 \) \
  -composite "$tmp/ball_shine.png"
im -size 256x256 xc:black -fill white -draw "circle 128,128 128,5" "$tmp/ball_mask.png"
im "$tmp/ball_shade.png" "$tmp/ball_bounce.png" -composite "$tmp/ball_shine.png" -composite \
  "$tmp/ball_mask.png" -alpha off -compose CopyOpacity -composite "$tmp/ball.png"
save "$tmp/ball.png" ball.png

# Particle (128): a soft white round blob for fill, dig and duplicate effects.
im -size 128x128 radial-gradient:white-black -evaluate pow 1.6 "$tmp/part_a.png"
im -size 128x128 xc:white "$tmp/part_a.png" -alpha off -compose CopyOpacity -composite "$tmp/particle.png"
save "$tmp/particle.png" particle.png

# Sand (512, tiles seamlessly): warm beige with soft blotches, fine grain and a few darker and
# lighter grains. Blurring with tiled edges keeps the left/right and top/bottom edges matching.
im -seed 11 -size 512x512 xc:gray50 +noise Random -channel G -separate +channel \
  -virtual-pixel tile -blur 0x14 -auto-level "$tmp/sand_big.png"
im -seed 12 -size 512x512 xc:gray50 +noise Random -channel G -separate +channel \
  -virtual-pixel tile -blur 0x1.1 -auto-level "$tmp/sand_fine.png"
im "$tmp/sand_big.png" "$tmp/sand_fine.png" -compose blend -define compose:args=55 -composite \
  -sigmoidal-contrast 3,50% "$tmp/sand_gray.png"
im -seed 13 -size 512x512 xc:gray50 +noise Random -channel G -separate +channel \
  -threshold 99.3% -virtual-pixel tile -blur 0x0.7 -auto-level "$tmp/sand_dark.png"
im -seed 14 -size 512x512 xc:gray50 +noise Random -channel G -separate +channel \
  -threshold 99.4% -virtual-pixel tile -blur 0x0.6 -auto-level "$tmp/sand_light.png"
im "$tmp/sand_gray.png" +level-colors "#d2a767,#f3d9a4" \
  \( -size 512x512 xc:"#a77c45" "$tmp/sand_dark.png" -alpha off -compose CopyOpacity -composite \) \
  -compose over -composite \
  \( -size 512x512 xc:"#fff4d8" "$tmp/sand_light.png" -alpha off -compose CopyOpacity -composite \) \
  -compose over -composite "$tmp/sand.png"
save "$tmp/sand.png" sand.png

# Dug sand (512, tiles seamlessly): the darker, damp layer under the ground, seen where the
# finger has dug a channel; the same grain as the sand so the edges read as one material.
im "$tmp/sand_gray.png" +level-colors "#8f6534,#bf9157" \
  \( -size 512x512 xc:"#6e4a22" "$tmp/sand_dark.png" -alpha off -compose CopyOpacity -composite \) \
  -compose over -composite "$tmp/sand_dug.png"
save "$tmp/sand_dug.png" sand_dug.png

# Cup (256): front view of a glossy cup - a tapered body under an open elliptical rim, shaded
# like a cylinder with a bright band on the left. Tinted by the cup material.
im -size 256x256 gradient:white-white \
  \( -size 1x1 xc:gray62 xc:white xc:gray96 xc:gray84 xc:gray66 xc:gray52 +append \
     -filter triangle -resize 256x1\! -scale 256x256\! \) -compose multiply -composite \
  "$tmp/cup_shade.png"
im -size 256x256 xc:black -fill white \
  -draw "polygon 34,52 222,52 196,234 60,234" -draw "ellipse 128,234 68,14 0,180" \
  -draw "ellipse 128,52 94,22 0,360" "$tmp/cup_mask.png"
im -size 256x256 xc:none -fill "rgba(255,255,255,0.85)" -draw "polygon 64,60 86,60 90,228 76,226" \
  -blur 0x4 "$tmp/cup_gloss.png"
im -size 256x256 xc:none -fill gray34 -draw "ellipse 128,52 84,16 0,360" \
  -fill gray22 -draw "ellipse 128,56 76,12 0,360" -blur 0x1 "$tmp/cup_mouth.png"
im -size 256x256 xc:none -fill none -stroke "rgba(255,255,255,0.9)" -strokewidth 5 \
  -draw "ellipse 128,52 91,19 0,360" "$tmp/cup_lip.png"
im "$tmp/cup_shade.png" "$tmp/cup_gloss.png" -composite "$tmp/cup_mask.png" -alpha off \
  -compose CopyOpacity -composite "$tmp/cup_mouth.png" -compose over -composite \
  "$tmp/cup_lip.png" -composite "$tmp/cup.png"
save "$tmp/cup.png" cup.png

# Cup styles (256), one per player look: the same cup with a pattern on its body in greys, so the
# cup material still tints it. Stripes: three darker bands round the body; dots: rows of darker
# spots, offset row to row; stars: a band of five small stars below the rim.
im -size 256x256 xc:white -fill gray58 -draw "rectangle 0,92 255,112" -draw "rectangle 0,142 255,162" \
  -draw "rectangle 0,192 255,212" -blur 0x1 "$tmp/pat_stripes.png"
dots=()
for y in 100 150 200; do
  for x in 40 80 120 160 200 240; do
    off=$(( (y / 50) % 2 * 20 )); dots+=(-draw "circle $((x - off)),$y $((x - off + 11)),$y"); done; done
im -size 256x256 xc:white -fill gray52 "${dots[@]}" -blur 0x0.8 "$tmp/pat_dots.png"
stars=()
for x in 64 96 128 160 192; do stars+=(-draw "polygon $(star "$x" 150 15 6.5)"); done
im -size 256x256 xc:white -fill gray50 "${stars[@]}" -blur 0x0.6 "$tmp/pat_stars.png"
for style in stripes dots stars; do
  im "$tmp/cup_shade.png" "$tmp/pat_$style.png" -compose multiply -composite "$tmp/cup_gloss.png" \
    -compose over -composite "$tmp/cup_mask.png" -alpha off -compose CopyOpacity -composite \
    "$tmp/cup_mouth.png" -compose over -composite "$tmp/cup_lip.png" -composite "$tmp/cup_$style.png"
  save "$tmp/cup_$style.png" "cup_$style.png"
done

# Cup wrap (256, tiles horizontally): the same cylinder shading for a cup or bucket mesh whose
# texture wraps around it - a soft gloss band, darker towards the rim and the base.
im -size 1x1 xc:gray78 xc:white xc:gray90 xc:gray74 xc:gray70 xc:gray78 +append \
  -filter triangle -resize 256x1\! -scale 256x256\! \
  \( -size 256x256 gradient:gray82-white -size 256x256 gradient:white-gray72 -append \
     -resize 256x256\! \) -compose multiply -composite "$tmp/cup_wrap.png"
save "$tmp/cup_wrap.png" cup_wrap.png

# Tube (128x512): the glass tube under a ball box - a vertical rounded capsule, mostly clear
# with bright edges and a highlight streak, so balls inside stay visible. Tinted per colour.
im -size 128x512 xc:black -fill white -draw "roundrectangle 14,4 113,507 46,46" "$tmp/tube_mask.png"
im -size 1x1 xc:"rgba(255,255,255,0.85)" xc:"rgba(255,255,255,0.35)" \
  xc:"rgba(255,255,255,0.18)" xc:"rgba(255,255,255,0.22)" xc:"rgba(255,255,255,0.45)" \
  xc:"rgba(255,255,255,0.9)" +append -filter triangle -resize 128x1\! -scale 128x512\! "$tmp/tube_body.png"
im -size 128x512 xc:none -fill "rgba(255,255,255,0.9)" -draw "roundrectangle 30,26 40,486 5,5" \
  -blur 0x2.5 "$tmp/tube_streak.png"
im -size 128x512 xc:none -fill none -stroke "rgba(255,255,255,0.95)" -strokewidth 4 \
  -draw "roundrectangle 16,6 111,505 44,44" "$tmp/tube_edge.png"
im "$tmp/tube_body.png" "$tmp/tube_streak.png" -composite "$tmp/tube_edge.png" -composite \
  \( "$tmp/tube_mask.png" \) -compose CopyOpacity -composite "$tmp/tube_c.png"
im "$tmp/tube_body.png" -alpha extract "$tmp/tube_a1.png"
im "$tmp/tube_streak.png" -alpha extract "$tmp/tube_a2.png"
im "$tmp/tube_edge.png" -alpha extract "$tmp/tube_a3.png"
im "$tmp/tube_a1.png" "$tmp/tube_a2.png" -compose lighten -composite "$tmp/tube_a3.png" -compose lighten \
  -composite "$tmp/tube_mask.png" -compose multiply -composite "$tmp/tube_alpha.png"
im -size 128x512 xc:white "$tmp/tube_alpha.png" -alpha off -compose CopyOpacity -composite "$tmp/tube.png"
save "$tmp/tube.png" tube.png

# Ball box (256): the open-bottomed container a box's balls sit in - a rounded white frame with
# a darker inner wall, a funnel floor sloping down to the gap in the bottom edge where the dug
# channel lets the balls out. The funnel and the gap are where the box template's funnel
# colliders and opening are (box 1.95 x 1.55 units over the 256 pixels).
im -size 256x256 xc:none -fill "rgba(0,0,0,0.3)" -draw "roundrectangle 14,20 241,246 30,30" -blur 0x5 \
  \( -size 256x256 gradient:white-gray84 \
     \( -size 256x256 xc:black -fill white -draw "roundrectangle 12,12 243,240 30,30" \
        -fill black -draw "roundrectangle 34,30 221,222 16,16" \
        -fill white -draw "polygon 34,207 78,222 34,222" -draw "polygon 221,207 178,222 221,222" \
        -fill black -draw "rectangle 78,218 178,255" \) \
     -alpha off -compose CopyOpacity -composite \) -compose over -composite \
  -fill "rgba(40,40,60,0.25)" -draw "roundrectangle 34,30 221,222 16,16" \
  -fill "rgba(255,255,255,0.7)" -draw "roundrectangle 22,18 233,26 4,4" "$tmp/box.png"
im "$tmp/box.png" \( -size 256x256 xc:none -fill white -draw "rectangle 78,218 178,255" \) \
  -compose DstOut -composite "$tmp/box2.png"
save "$tmp/box2.png" box.png

# Ring marker (256): a white ring with a soft outer glow, left where the finger dug.
im -size 256x256 xc:none -fill none -stroke "rgba(255,255,255,0.55)" -strokewidth 30 \
  -draw "circle 128,128 128,30" -blur 0x8 \
  \( -size 256x256 xc:none -fill none -stroke white -strokewidth 18 -draw "circle 128,128 128,30" \) \
  -compose over -composite "$tmp/ring.png"
save "$tmp/ring.png" ring.png

# Special holes (256): a dark round pit in the sand with a lit lip; the coloured rim tells
# multiplying holes (green) from subtracting ones (red). hole.png has no label, for holes whose
# text is drawn live by the scene.
hole() {  # hole OUT RIM_COLOUR LABEL
  local o="$1" rim="$2" label="$3"
  im -size 256x256 xc:none -fill "rgba(90,60,25,0.45)" -draw "circle 128,136 128,14" -blur 0x6 \
    \( -size 256x256 xc:none -fill "$rim" -draw "circle 128,128 128,16" \) -compose over -composite \
    \( -size 256x256 xc:none -fill "rgba(255,255,255,0.45)" -draw "ellipse 128,78 80,40 190,350" -blur 0x3 \
       \( -size 256x256 xc:black -fill white -draw "circle 128,128 128,16" \) -compose DstIn -composite \) \
    -compose over -composite \
    \( -size 256x256 -define gradient:center=128,150 -define gradient:radii=98,98 \
       radial-gradient:"#201309"-"#4a3018" \
       \( -size 256x256 xc:black -fill white -draw "circle 128,128 128,32" \) \
       -alpha off -compose CopyOpacity -composite \) -compose over -composite \
    \( -size 256x256 xc:none -fill none -stroke "rgba(0,0,0,0.5)" -strokewidth 6 \
       -draw "circle 128,128 128,33" -blur 0x2 \) -compose over -composite "$tmp/$o"
  if [[ -n "$label" ]]; then
    im "$tmp/$o" -font "$FONT" -pointsize 104 -gravity center \
      -fill none -stroke "rgba(0,0,0,0.85)" -strokewidth 14 -annotate +0+4 "$label" \
      -fill white -stroke none -annotate +0+4 "$label" "$tmp/$o"
  fi
  save "$tmp/$o" "$o"
}
hole hole.png "#c8a46a" ""
hole hole_x2.png "#5fd35a" "x2"
hole hole_x3.png "#3fbf6f" "x3"
hole hole_minus1.png "#ea5a4e" "-1"

# Done marker (256): a green disc with a white check and a white border, shown on a full cup.
im -size 256x256 xc:none -fill "rgba(0,0,0,0.3)" -draw "circle 128,136 128,14" -blur 0x5 \
  -fill white -draw "circle 128,128 128,12" \
  \( -size 256x256 -define gradient:center=108,96 -define gradient:radii=150,150 \
     radial-gradient:"#7ee36a"-"#2f9e35" \
     \( -size 256x256 xc:black -fill white -draw "circle 128,128 128,26" \) \
     -alpha off -compose CopyOpacity -composite \) -compose over -composite \
  -fill none -stroke white -strokewidth 30 -draw "stroke-linecap round stroke-linejoin round polyline 74,134 112,172 184,96" \
  "$tmp/done.png"
save "$tmp/done.png" done_check.png

# ---------------------------------------------------------------------------------------------
# HUD

# Result star (512): filled and empty versions drawn on the same outline so the filled one can
# be laid over the empty one with a horizontal or radial fill.
S="$(star 256 270 236 112)"
im -size 512x512 xc:none -fill "rgba(0,0,0,0.28)" -stroke "rgba(0,0,0,0.28)" -strokewidth 22 \
  -draw "stroke-linejoin round polygon $(star 256 282 236 112)" -blur 0x6 "$tmp/star_shadow.png"
im -size 512x512 xc:black -fill white -stroke white -strokewidth 22 -draw "stroke-linejoin round polygon $S" \
  "$tmp/star_mask.png"
im -size 512x512 -define gradient:center=200,170 -define gradient:radii=330,330 \
  radial-gradient:"#fff07a"-"#f5a800" "$tmp/star_grad.png"
im -size 512x512 xc:none -fill "rgba(255,255,255,0.55)" -draw "polygon 256,62 226,200 110,210 262,232" \
  -blur 0x6 "$tmp/star_gloss.png"
im -size 512x512 xc:none -fill none -stroke "#c86a00" -strokewidth 22 \
  -draw "stroke-linejoin round polygon $S" "$tmp/star_stroke.png"
im "$tmp/star_grad.png" "$tmp/star_gloss.png" -composite "$tmp/star_mask.png" -alpha off \
  -compose CopyOpacity -composite "$tmp/star_body.png"
im "$tmp/star_shadow.png" "$tmp/star_body.png" -composite "$tmp/star_stroke.png" -composite \
  "$tmp/star_filled.png"
save "$tmp/star_filled.png" star_filled.png
im -size 512x512 xc:none -fill "rgba(60,40,20,0.35)" -stroke none \
  -draw "stroke-linejoin round polygon $S" \
  -fill none -stroke "rgba(255,255,255,0.95)" -strokewidth 22 -draw "stroke-linejoin round polygon $S" \
  "$tmp/star_outline0.png"
im "$tmp/star_shadow.png" "$tmp/star_outline0.png" -composite "$tmp/star_outline.png"
save "$tmp/star_outline.png" star_outline.png

# Tutorial hand (256): a simple cartoon hand pointing its index finger up (the fingertip is the
# touch point, at about x 112, y 20), white with a dark outline and a soft shadow.
im -size 256x256 xc:black -fill white \
  -draw "roundrectangle 92,12 134,150 21,21" \
  -draw "roundrectangle 128,96 166,164 19,19" \
  -draw "roundrectangle 158,108 194,172 18,18" \
  -draw "roundrectangle 186,122 218,180 16,16" \
  -draw "roundrectangle 72,120 214,236 40,40" \
  -draw "polygon 92,150 40,118 26,134 60,194 92,206" \
  -draw "circle 40,128 40,110" \
  "$tmp/hand_mask.png"
im "$tmp/hand_mask.png" -morphology Dilate Disk:7 "$tmp/hand_outline_mask.png"
im -size 256x256 xc:"#2b2b3a" "$tmp/hand_outline_mask.png" -alpha off -compose CopyOpacity -composite \
  "$tmp/hand_outline.png"
im -size 256x256 gradient:white-"#e9ecf4" "$tmp/hand_mask.png" -alpha off -compose CopyOpacity -composite \
  "$tmp/hand_fill.png"
im -size 256x256 xc:none -fill none -stroke "rgba(43,43,58,0.55)" -strokewidth 5 \
  -draw "stroke-linecap round line 131,130 131,150" -draw "stroke-linecap round line 162,140 162,160" \
  -draw "stroke-linecap round line 190,150 190,168" \
  "$tmp/hand_lines.png"
im "$tmp/hand_outline_mask.png" -background black -alpha off \( +clone -fill "rgba(0,0,0,0.35)" -colorize 100 \) \
  +swap -compose CopyOpacity -composite -roll +6+8 -blur 0x5 "$tmp/hand_shadow.png"
im "$tmp/hand_shadow.png" "$tmp/hand_outline.png" -composite "$tmp/hand_fill.png" -composite \
  "$tmp/hand_lines.png" -composite "$tmp/hand.png"
save "$tmp/hand.png" hand.png

# Swipe dot (64) and swipe line (64x512): the trail the hand draws; the line is a column of
# dots so a vertical fill reveals it dot by dot.
im -size 64x64 xc:none -fill "rgba(255,255,255,0.5)" -draw "circle 32,32 32,4" -blur 0x3 \
  -fill white -draw "circle 32,32 32,10" "$tmp/dot.png"
save "$tmp/dot.png" swipe_dot.png
glow=(); dots=()
for ((y = 32; y < 512; y += 48)); do
  glow+=(-draw "circle 32,$y 32,$((y - 14))"); dots+=(-draw "circle 32,$y 32,$((y - 10))")
done
im -size 64x512 xc:none -fill "rgba(255,255,255,0.5)" "${glow[@]}" -blur 0x3 \
  \( -size 64x512 xc:none -fill white "${dots[@]}" \) -composite "$tmp/line.png"
save "$tmp/line.png" swipe_line.png

# Level progress bar (512x64): a dark translucent track with a white border, and the fill drawn
# inside the same rectangle (white and glossy, tinted by the image colour) for a horizontal fill.
im -size 512x64 xc:none -fill "rgba(30,30,50,0.45)" -stroke white -strokewidth 6 \
  -draw "roundrectangle 4,6 507,57 26,26" "$tmp/bar_frame.png"
save "$tmp/bar_frame.png" progress_frame.png
im -size 512x64 gradient:white-gray80 \
  \( -size 512x64 xc:black -fill white -draw "roundrectangle 11,13 500,50 19,19" \) \
  -alpha off -compose CopyOpacity -composite \
  \( -size 512x64 xc:none -fill "rgba(255,255,255,0.7)" -draw "roundrectangle 22,17 490,27 5,5" -blur 0x1.5 \) \
  -compose over -composite "$tmp/bar_fill.png"
save "$tmp/bar_fill.png" progress_fill.png

# Rounded button (256x128): white with a darker lip along the bottom edge and a gloss on top.
im -size 256x128 xc:none -fill "rgba(0,0,0,0.3)" -draw "roundrectangle 6,14 249,125 34,34" -blur 0x3 \
  -fill gray68 -draw "roundrectangle 6,8 249,120 34,34" \
  \( -size 256x128 gradient:white-gray88 \
     \( -size 256x128 xc:black -fill white -draw "roundrectangle 6,4 249,108 34,34" \) \
     -alpha off -compose CopyOpacity -composite \) -compose over -composite \
  -fill "rgba(255,255,255,0.6)" -draw "roundrectangle 24,12 231,44 16,16" "$tmp/button.png"
save "$tmp/button.png" button.png

# Panel background (512): a rounded white card with a soft shadow and a light border, for
# dialogs and the social bar (tinted by the image colour).
im -size 512x512 xc:none -fill "rgba(0,0,0,0.35)" -draw "roundrectangle 18,26 493,501 54,54" -blur 0x8 \
  \( -size 512x512 gradient:white-gray92 \
     \( -size 512x512 xc:black -fill white -draw "roundrectangle 16,14 495,489 52,52" \) \
     -alpha off -compose CopyOpacity -composite \) -compose over -composite \
  -fill none -stroke gray80 -strokewidth 6 -draw "roundrectangle 19,17 492,486 49,49" "$tmp/panel.png"
save "$tmp/panel.png" panel.png

# Social bar icons (128): plain white glyphs - heart (like), curved share arrow, star (rate).
im -size 128x128 xc:none -fill white -stroke white -strokewidth 2 \
  -draw "path 'M 64,112 C 30,86 10,66 10,42 C 10,24 24,12 40,12 C 52,12 60,20 64,28 C 68,20 76,12 88,12 C 104,12 118,24 118,42 C 118,66 98,86 64,112 Z'" \
  "$tmp/icon_heart.png"
save "$tmp/icon_heart.png" icon_heart.png
# The arrow's shaft is a chain of discs along a cubic curve: wide stroked curves leave gaps.
shaft="$(awk 'BEGIN { for (i = 0; i <= 80; i++) { t = i / 80; u = 1 - t
  x = u*u*u*20 + 3*u*u*t*20 + 3*u*t*t*40 + t*t*t*78; y = u*u*u*108 + 3*u*u*t*72 + 3*u*t*t*52 + t*t*t*52
  printf "circle %.2f,%.2f %.2f,%.2f ", x, y, x + 8, y } }')"
im -size 128x128 xc:none -fill white -draw "$shaft" -draw "polygon 74,22 118,52 74,82" "$tmp/icon_share.png"
save "$tmp/icon_share.png" icon_share.png
im -size 128x128 xc:none -fill white -stroke white -strokewidth 8 \
  -draw "stroke-linejoin round polygon $(star 64 68 56 24)" "$tmp/icon_star.png"
save "$tmp/icon_star.png" icon_star.png

# Currency icons (128), fixed colours: a gold coin with a raised rim and a star, a cut blue gem.
im -size 128x128 xc:none -fill "rgba(0,0,0,0.25)" -draw "circle 64,68 64,8" -blur 0x3 \
  \( -size 128x128 -define gradient:center=48,40 -define gradient:radii=100,100 radial-gradient:"#ffe680"-"#d99a00" \
     \( -size 128x128 xc:black -fill white -draw "circle 64,64 64,6" \) -alpha off -compose CopyOpacity -composite \) \
  -compose over -composite -fill none -stroke "#b87800" -strokewidth 6 -draw "circle 64,64 64,16" \
  -stroke none -fill "#fff2b0" -draw "polygon $(star 64 66 26 11)" "$tmp/coin.png"
save "$tmp/coin.png" coin.png
im -size 128x128 xc:none -fill "rgba(0,0,0,0.25)" -draw "polygon 18,46 40,18 88,18 110,46 64,116" -blur 0x3 \
  -fill "#3fa9f5" -draw "polygon 16,42 38,14 90,14 112,42 64,110" \
  -fill "#8fd6ff" -draw "polygon 38,14 90,14 76,42 52,42" -fill "#1f7fd0" -draw "polygon 52,42 76,42 64,110" \
  -fill "#62c0ff" -draw "polygon 16,42 52,42 64,110" -fill "#2a8ee0" -draw "polygon 76,42 112,42 64,110" \
  -fill "rgba(255,255,255,0.8)" -draw "polygon 44,20 58,20 50,36" "$tmp/gem.png"
save "$tmp/gem.png" gem.png

ls -l "$out"
