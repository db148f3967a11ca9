#!/usr/bin/env bash
# Remakes the README's pictures: screenshots of the autoplay bot playing a level, taken by the game
# itself in a window on a virtual screen (Xvfb, Mesa llvmpipe), and a short animated capture: the
# same window recorded by ffmpeg as frames, then turned into a GIF with its own palette.
#
#   bash docs/pictures/make_pictures.sh [BIN] [SEED] [NAME...]
# NAMEs (file names without .png/.gif, e.g. win-dialog lose-dialog autoplay) make only those; none
# makes all. Needs xvfb, ffmpeg, imagemagick, python3 and a built build/release/cascade. The game
# steps a fixed --dt, so the stills come out the same every time for the same seed (the animation's
# start follows the wall clock).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-build/release/cascade}"
seed="${2:-1}"
names=("${@:3}")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
want() {  # want NAME: the picture was asked for (or nothing in particular was)
  [ "${#names[@]}" -eq 0 ] && return 0
  local n
  for n in "${names[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

# These pictures are of the game itself: no test ads over it (the ads have pictures of their own below).
# A first start's notification prompt is answered from config/DeviceAnswers, as in headless runs.
noprompt=(--set DeviceAnswers.InWindowedRuns=true)
noads=(--set TestAdNetwork.FillRate=0 "${noprompt[@]}")
still() {  # still FRAME SEED FILE [cascade options...]
  local at="$1" seed_="$2" file="$3"
  shift 3
  want "${file%.*}" || return 0
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" --autoplay --seed "$seed_" --dt 0.0166666667 "${noads[@]}" \
    --data-dir "$work/data-$file" --frames "$((at + 2))" --screenshot "$here/$file" --screenshot-at "$at" "$@" \
    >/dev/null 2>&1
  convert "$here/$file" -colors 192 -define png:exclude-chunks=date,time "$here/$file"
  echo "wrote $here/$file"
}

# The screens around the level: the splash, the main menu, the start counter of the first level,
# the win dialog after its first stage.
still 120 "$seed" splash.png
still 270 "$seed" main-menu.png
# A run starts on the splash, then the main menu (where the bot may look into the shop first) and
# the loading scene. Where the first stage starts and ends comes from a first run with --levels 1,
# which ends 150 frames (the session's 2.5 s) after the stage is decided; its report gives the
# stage's game seconds (no ads: game time runs with the frames), so the stage started that much
# earlier. Sets `lead` (the stage's first frame) and `ended` (the run's last), once.
lead=""
stage_pass() {
  [ -n "$lead" ] && return 0
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 "${noads[@]}" \
    --data-dir "$work/data-stage-pass" --frames 12000 --report "$work/stage-pass.json" >/dev/null 2>&1
  read -r lead ended < <(python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))
levels = r.get("levels", [])
if [l["outcome"] for l in levels] != ["win"]: sys.exit("the first stage was not won")
decided = r["frames"] - 150
print(decided - round(levels[0]["seconds"] * 60), r["frames"])' "$work/stage-pass.json")
}
# The counter's 3 shows for the stage's first second; the win dialog 1.5 s after the decision, and
# the bot looks at it for a second before it presses Next.
if want start-counter; then
  stage_pass
  still $((lead + 35)) "$seed" start-counter.png
fi
if want win-dialog; then
  stage_pass
  still $((ended - 20)) "$seed" win-dialog.png
fi

# The ads between levels. The mediation starts offline with a stand-in app key, so every ad comes
# from the test network on the run's own clock, and a windowed run with a fixed --dt replays frame
# for frame. A first run notes when the ads fall (the report's "ads" times, in seconds of that
# clock, and the log's order of ads and decided levels); a second takes the frame. The test
# interstitial: 2 s after the first one shows (seed 1 wins its first stage). The lose dialog: half a
# second after the interstitial that follows the first lost level closes: a full-screen ad stops
# game time, so the Revive button is still counting down (the bot looks for a second before it
# presses anything).
keyed=(--set NBSettings.MEDKEY_Google=stand-in-app-key "${noprompt[@]}")
ad_frame() {  # ad_frame SEED LEVELS WHAT: the frame of WHAT ("first-show" or "close-after-loss")
  local seed_="$1" levels="$2" what="$3" run="$work/pass-$1-$3"
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --seed "$seed_" --dt 0.0166666667 "${keyed[@]}" \
    --data-dir "$run-data" --levels "$levels" --frames 12000 --report "$run.json" --log "$run.log" >/dev/null 2>&1
  python3 - "$run.json" "$run.log" "$what" <<'PY'
import json, sys
report, log, what = json.load(open(sys.argv[1])), open(sys.argv[2]).read().splitlines(), sys.argv[3]
shows = [a for a in report.get("ads", []) if a["format"] == "interstitial" and a["event"] == "show"]
closes = [a for a in report.get("ads", []) if a["format"] == "interstitial" and a["event"] == "close"]
if what == "first-show":
    if not shows: sys.exit("no interstitial showed")
    print(round(shows[0]["time"] * 60) + 120)
else:
    loss = next((i for i, l in enumerate(log) if "session: level" in l and " loss " in l), None)
    if loss is None: sys.exit("no level was lost")
    before = sum("ads: close interstitial" in l for l in log[:loss])
    if len(closes) <= before: sys.exit("no interstitial closed after the loss")
    print(round(closes[before]["time"] * 60) + 30)
PY
}
ad_shot() {  # ad_shot SEED FRAME FILE
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --seed "$1" --dt 0.0166666667 "${keyed[@]}" \
    --data-dir "$work/data-$3" --frames "$(($2 + 2))" --screenshot "$here/$3" --screenshot-at "$2" >/dev/null 2>&1
  convert "$here/$3" -colors 192 -define png:exclude-chunks=date,time "$here/$3"
  echo "wrote $here/$3 (frame $2)"
}
if want interstitial; then
  at="$(ad_frame "$seed" 1 first-show)"
  ad_shot "$seed" "$at" interstitial.png
fi
lose_seed=4  # loses its first level
if want lose-dialog; then
  at="$(ad_frame "$lose_seed" 2 close-after-loss)"
  ad_shot "$lose_seed" "$at" lose-dialog.png
fi

# A first start with the development products server: its vendor answer says EEA, so the consent
# dialog shows (the bot looks at it for a second, then accepts); then the test app-open ad after
# AdMob's first load, with its close button.
if want consent-dialog || want app-open-ad; then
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
  if want consent-dialog; then ad_still 340 consent-dialog.png; fi
  if want app-open-ad; then ad_still 820 app-open-ad.png; fi
  kill "$server_pid" 2>/dev/null || true
fi

# The gameplay screen at a level's start with the social bar opened: a scripted finger presses Play
# on the main menu, then the bar's toggle; and the bot's level 700 frames in (dug channels).
cat > "$work/open-bar.json" <<'JSON'
[{"frame": 340, "type": "down", "x": 270, "y": 320}, {"frame": 342, "type": "up", "x": 270, "y": 320},
 {"frame": 1000, "type": "down", "x": 495, "y": 925}, {"frame": 1002, "type": "up", "x": 495, "y": 925}]
JSON
# The bar shows the project's social pages; the shipped settings have none ("Not Fetched").
links=(--set KVNSettings.SocialMedia_Google.Facebook=https://facebook.example/cascadecups
  --set KVNSettings.SocialMedia_Google.Youtube=https://youtube.example/cascadecups
  --set KVNSettings.SocialMedia_Google.Instagram=https://instagram.example/cascadecups)
if want gameplay-screen-after; then
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --seed "$seed" --dt 0.0166666667 "${noads[@]}" "${links[@]}" \
    --input "$work/open-bar.json" \
    --data-dir "$work/data-screen" --frames 1072 --screenshot "$here/gameplay-screen-after.png" --screenshot-at 1070 >/dev/null 2>&1
fi
if want gameplay-dug-after; then
  stage_pass
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 "${noads[@]}" \
    --data-dir "$work/data-dug" --frames "$((lead + 702))" --screenshot "$here/gameplay-dug-after.png" \
    --screenshot-at "$((lead + 700))" >/dev/null 2>&1
fi
for f in gameplay-screen-after gameplay-dug-after; do
  want "$f" || continue
  convert "$here/$f.png" -colors 192 -define png:exclude-chunks=date,time "$here/$f.png"
  echo "wrote $here/$f.png"
done

# Stills of the level: the first channel being dug, balls rolling down it, and later channels and full cups.
for at in 300 700 1100; do
  want "level-frame-$at" || continue
  stage_pass
  xvfb-run -a -s "-screen 0 540x960x24" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 "${noads[@]}" \
    --data-dir "$work/data-$at" --frames "$((at + lead))" --screenshot "$here/level-frame-$at.png" \
    --screenshot-at "$((at + lead))" >/dev/null 2>&1
  # A palette of 192 colours keeps the committed file small with no visible loss.
  convert "$here/level-frame-$at.png" -colors 192 -define png:exclude-chunks=date,time "$here/level-frame-$at.png"
  echo "wrote $here/level-frame-$at.png"
done

# The animated capture: a display of exactly the window's size (Xvfb picks a free number), the game
# on it, ffmpeg grabbing it.
want autoplay || exit 0
Xvfb -displayfd 3 -screen 0 540x960x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
DISPLAY="$display" "$bin" --autoplay --levels 1 --seed "$seed" --dt 0.0166666667 "${noads[@]}" --data-dir "$work/data-anim" \
  --seconds 90 --log "$work/anim.log" >/dev/null 2>&1 &
game_pid=$!
# Past the splash, the menu and the loading scene: the bot has planned the first level's channels
# (its log says so) and starts digging the first.
for _ in $(seq 1200); do grep -q "autoplay: channel for colour" "$work/anim.log" 2>/dev/null && break; sleep 0.1; done
sleep 1
mkdir -p "$work/frames"
ffmpeg -loglevel error -f x11grab -video_size 540x960 -framerate 12 -i "$display.0+0,0" -t 16 -r 12 \
  "$work/frames/%04d.png"
kill "$game_pid" 2>/dev/null || true
wait "$game_pid" 2>/dev/null || true
ffmpeg -loglevel error -y -framerate 12 -i "$work/frames/%04d.png" \
  -vf "scale=270:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=96[p];[b][p]paletteuse=dither=bayer" \
  "$here/autoplay.gif"
echo "wrote $here/autoplay.gif ($(ls "$work/frames" | wc -l) frames)"
