#!/usr/bin/env bash
# Draws the media of the promoted projects that the development products server offers as house
# ads (tools/products-server/fixtures/default/tovanads/ads/<project>/): for each project an icon,
# two portrait stills (one JPEG, one PNG), a portrait interstitial video and a landscape video
# (H.264 MP4, a few seconds, no audio). Shapes, gradients and the bundled font only; re-running it
# gives the same bytes (PNG time stamps left out, JPEG metadata stripped, x264 on one thread).
#   bash tools/make_houseads_media.sh [output-dir]
# Needs ImageMagick and the `ffmpeg` command (with libx264 and drawtext), as tools/make_textures.sh.
#
# Files per project P (paths relative to the media base, as a catalogue's FileLink names them):
#   P/icon.png 256x256            P/still_1.jpg 720x1280      P/still_2.png 720x1280
#   P/interstitial.mp4 360x640, 8 s, 24 fps                  P/video.mp4 480x270, 5 s, 24 fps
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/products-server/fixtures/default/tovanads/ads}"
if command -v magick >/dev/null; then IM=(magick); elif command -v convert >/dev/null; then IM=(convert)
else echo "make_houseads_media: ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; fi
command -v ffmpeg >/dev/null || { echo "make_houseads_media: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
FONT="$here/../resources/fonts/DejaVuSans-Bold.ttf"
[[ -f "$FONT" ]] || { echo "make_houseads_media: $FONT not found" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
im() { "${IM[@]}" "$@"; }
png() { im "$1" -strip -define png:exclude-chunks=date,time,tIME -define png:compression-level=9 "PNG32:$2"; }
jpg() { im "$1" -strip -quality 88 -sampling-factor 2x2 "$2"; }
# H.264 from a still background with one sprite moving over it (and a caption near the bottom
# when one is given): x264 on one thread is bit-exact, no audio, no metadata.
video() {  # background sprite seconds x-expr y-expr caption size output
  local caption=""
  [[ -n "$6" ]] && caption=",drawtext=fontfile=$FONT:text='$6':fontcolor=white:fontsize=$7:x=(w-text_w)/2:y=h-text_h-h/14:borderw=3:bordercolor=black@0.4"
  ffmpeg -v error -y -loop 1 -framerate 24 -i "$1" -loop 1 -framerate 24 -i "$2" -filter_complex \
    "[0][1]overlay=x='$4':y='$5':shortest=1$caption,format=yuv420p" \
    -t "$3" -c:v libx264 -preset veryfast -crf 30 -threads 1 -x264-params "threads=1:lookahead-threads=1" \
    -flags +bitexact -fflags +bitexact -map_metadata -1 -an -movflags +faststart "$8"
}

# One promoted project: number, title (two lines), tagline, two gradient colours, accent, motif.
project() {
  local id="$1" line1="$2" line2="$3" tagline="$4" top="$5" bottom="$6" accent="$7" motif="$8"
  local dir="$out/$id" t="$tmp/$id"
  mkdir -p "$dir" "$t"

  # The motif, drawn once on a transparent 512 square: marbles in a bowl, or a wave of tiles.
  case "$motif" in
    marbles)
      im -size 512x512 xc:none -fill "rgba(0,0,0,0.18)" -draw "ellipse 256,430 200,40 0,360" \
        -fill "#ff5a4f" -draw "circle 170,330 170,250" -fill "#ffd24a" -draw "circle 330,330 330,250" \
        -fill "#4fa3ff" -draw "circle 250,210 250,130" \
        -fill "rgba(255,255,255,0.75)" -draw "circle 145,300 145,282" -draw "circle 305,300 305,282" \
        -draw "circle 225,180 225,162" "$t/motif.png" ;;
    tiles)
      im -size 512x512 xc:none \
        -fill "#ffffff" -draw "roundrectangle 60,260 180,380 18,18" -fill "#ffd24a" -draw "roundrectangle 196,200 316,320 18,18" \
        -fill "#ff8fb1" -draw "roundrectangle 332,140 452,260 18,18" -fill "rgba(255,255,255,0.55)" \
        -draw "bezier 20,450 140,390 260,510 380,450 500,390" -stroke "rgba(255,255,255,0.8)" -strokewidth 14 \
        -fill none -draw "bezier 20,450 140,390 260,510 380,450 500,390" "$t/motif.png" ;;
  esac

  # Icon: a rounded square of the project's gradient with the motif and its initial.
  im -size 256x256 "gradient:$top-$bottom" \( -size 256x256 xc:none -fill white -draw "roundrectangle 0,0 255,255 48,48" \) \
    -compose CopyOpacity -composite \( "$t/motif.png" -resize 200x200 \) -gravity center -geometry +0+10 -compose Over -composite \
    -font "$FONT" -pointsize 64 -fill white -stroke "rgba(0,0,0,0.2)" -strokewidth 2 -gravity northwest \
    -annotate +22+14 "${line1:0:1}" "$t/icon.png"
  png "$t/icon.png" "$dir/icon.png"

  # Stills: the title, the motif large, the tagline and a PLAY FREE badge, in two arrangements.
  local n
  for n in 1 2; do
    local angle=$((n == 1 ? 0 : 180)) geo=$((n == 1 ? 40 : -60))
    im -size 720x1280 "gradient:$top-$bottom" -rotate "$angle" \
      -fill "rgba(255,255,255,0.08)" -draw "circle 600,200 600,20" -draw "circle 90,1100 90,900" \
      \( "$t/motif.png" -resize 560x560 \) -gravity center -geometry "+0+$geo" -compose Over -composite \
      -font "$FONT" -fill white -stroke "rgba(0,0,0,0.3)" -strokewidth 3 -gravity north \
      -pointsize 92 -annotate +0+120 "$line1" -pointsize 92 -annotate +0+230 "$line2" \
      -stroke none -pointsize 40 -annotate +0+360 "$tagline" \
      -fill "$accent" -draw "roundrectangle 190,1070 530,1170 40,40" -fill white -gravity south \
      -pointsize 50 -annotate +0+130 "PLAY FREE" "$t/still_$n.png"
  done
  jpg "$t/still_1.png" "$dir/still_1.jpg"
  png "$t/still_2.png" "$dir/still_2.png"

  # Interstitial video (portrait): the second still as the stage, the motif's sprite bouncing.
  im "$t/still_2.png" -resize 360x640 "$t/stage_portrait.png"
  im "$t/motif.png" -resize 120x120 "$t/sprite.png"
  video "$t/stage_portrait.png" "$t/sprite.png" 8 "(W-w)/2+110*sin(2*PI*t/4)" "H*0.62-abs(150*sin(2*PI*t/2))" \
    "" 0 "$dir/interstitial.mp4"

  # Video (landscape): the gradient sideways, the sprite crossing it.
  im -size 270x480 "gradient:$top-$bottom" -rotate 90 \( "$t/motif.png" -resize 200x200 \) -gravity west \
    -geometry +20+0 -compose Over -composite -font "$FONT" -fill white -gravity northeast -pointsize 30 \
    -annotate +20+40 "$line1" -annotate +20+80 "$line2" -pointsize 18 -annotate +20+130 "$tagline" "$t/stage_landscape.png"
  im "$t/motif.png" -resize 90x90 "$t/sprite_small.png"
  video "$t/stage_landscape.png" "$t/sprite_small.png" 5 "20+(W-w-40)*t/5" "H-h-10-abs(60*sin(2*PI*t/1.25))" \
    "PLAY FREE" 22 "$dir/video.mp4"
}

project 12 "MARBLE" "MEADOW" "Roll them home." "#7ed957" "#1f7a4d" "#ff5a4f" marbles
project 15 "TIDE" "TILES" "Match the waves." "#5ec8ff" "#2a3f9e" "#ff8fb1" tiles
ls -l "$out"/*
