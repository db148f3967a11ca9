#!/usr/bin/env bash
# Makes the README's pictures of the seven house-ad formats over the game: the game in a window on
# a virtual screen (Xvfb, Mesa llvmpipe) against the development products server, whose fixtures
# promote two projects with media from tools/make_houseads_media.sh; the bot plays the first level
# and `--house-ad FORMAT@FRAME` asks the facade for one ad of the format, as a placement would; the
# manager shows it from its cache (the log's "house-ad showcase: ... shown at frame N" says when).
#
#   bash docs/pictures/make_houseads_pictures.sh [BIN]
# Needs xvfb, imagemagick and a built build/release/cascade (with build/release/products-server).
# Each run steps a fixed --dt; the ad shows at its frame once house ads are ready (the server's
# answers arrive in real time, well before it on any machine we have), so the pictures come out
# the same but for the random ratings and promo lines.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-build/release/cascade}"
work="$(mktemp -d)"
server_bin="$(dirname "$bin")/products-server"
"$server_bin" --port 0 --port-file "$work/port" >/dev/null 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"

# The level is under way from frame 706 (splash, menu, loading) until about frame 1850. The ads
# are asked for at frame 1230: interstitials, house ones too, wait out the facade's pause of
# NBSettings.TimerValue (20) seconds of real time from its start, which ends at frame 1201 (the
# products server's banner record switches that pause on even when the settings have it off).
# The network's test ads stay away (they have pictures of their own), every house format is on.
at=1230
opts=(--autoplay --seed 1 --dt 0.0166666667 --set TestAdNetwork.FillRate=0
  --set "Endpoints.ProductsServer=http://127.0.0.1:$port/" --set "Endpoints.VendorConfig=http://127.0.0.1:$port")
for f in IconAd BannerAd InterstitialAd IntersitialVideoAd VideoAd NativeAd NativeVideoAd; do
  opts+=(--set "NBSettings.enable$f=true")
done
shot() {  # shot FORMAT FRAMES-AFTER FILE
  local frame=$((at + $2))
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" "${opts[@]}" --house-ad "$1@$at" --data-dir "$work/data-$3" \
    --log "$work/$3.log" --frames "$((frame + 2))" --screenshot "$here/$3" --screenshot-at "$frame" >/dev/null 2>&1
  if ! grep -o "house-ad showcase: .*" "$work/$3.log"; then
    echo "error: $1 was not shown by frame $frame" >&2
    exit 1
  fi
  convert "$here/$3" -colors 192 -define png:exclude-chunks=date,time "$here/$3"
  echo "wrote $here/$3"
}

shot icon 60 houseads-icon.png
shot banner 60 houseads-banner.png
shot interstitial 150 houseads-interstitial.png       # 2.5 s: the close ring half full
shot interstitial-video 120 houseads-interstitial-video-2s.png   # playing, close not offered yet
shot interstitial-video 335 houseads-interstitial-video-5s.png   # 5.5 s after preparing: close offered
shot native 60 houseads-native.png
shot native-video 90 houseads-native-video.png
shot video 90 houseads-video.png
