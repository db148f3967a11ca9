#!/usr/bin/env bash
# Makes every sound the game plays (resources/audio/) from synthesised signals only: no samples
# or recordings go in. Re-running it gives the same bytes: sox runs with -R (its noise and
# dither generators start from a fixed seed) and the Ogg encoder's stream serial comes from the
# same generator.
#   bash tools/make_sounds.sh [output-dir]
# Needs the Debian `sox` package (Ogg Vorbis support comes with libsox-fmt-base, which it pulls in).
#
# Output: 44.1 kHz mono. One-shots are Ogg Vorbis, normalised to a -3 dBFS peak. Loops (swipe,
# music) are 16-bit WAV, because a lossy codec blurs the seam, and sit lower (swipe -12 dBFS,
# music -8 dBFS) since they play for long stretches under the effects.
set -euo pipefail

out="${1:-$(dirname "$0")/../resources/audio}"
mkdir -p "$out"
command -v sox >/dev/null || { echo "make_sounds: sox is missing (apt-get install sox)" >&2; exit 1; }
sox -h 2>/dev/null | grep -qw vorbis || { echo "make_sounds: this sox cannot write Ogg Vorbis (apt-get install libsox-fmt-base)" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

RATE=44100
# Intermediate files are 32-bit float so nothing clips before the final gain stage.
sx() { sox -R -V1 "$@"; }
gen() { local f="$1"; shift; sx -r "$RATE" -n -e floating-point -b 32 "$tmp/$f" "$@"; }
fx() { local in="$1" o="$2"; shift 2; sx "$tmp/$in" -e floating-point -b 32 "$tmp/$o" "$@"; }
# Joins files end to end (exact sample counts add up, which the loops rely on).
cat_() { local o="$1"; shift; local a=(); for f in "$@"; do a+=("$tmp/$f"); done; sx "${a[@]}" -e floating-point -b 32 "$tmp/$o"; }
# Mixes files, each at the given gain: mix OUT GAIN FILE GAIN FILE ...
mix() {
  local o="$1"; shift; local a=()
  while (($#)); do a+=(-v "$1" "$tmp/$2"); shift 2; done
  sx -m "${a[@]}" -e floating-point -b 32 "$tmp/$o"
}
# Final stage: mono, 44.1 kHz, peak-normalised to $3 dBFS - but a dense clip (square waves,
# held notes) is turned down further until its RMS is no higher than -14 dBFS, so that short
# clicks and long jingles come out about equally loud.
ogg() {
  local g
  g="$(sox "$tmp/$1" -n stats 2>&1 | awk -v pk="$3" '
    /^Pk lev dB/ {p = $4} /^RMS lev dB/ {r = $4}
    END {g = pk - p; if (r + g > -14) g = -14 - r; printf "%.2f", g}')"
  sx "$tmp/$1" -r "$RATE" -c 1 -C 5 "$out/$2" gain "$g"
}
wav() { sx "$tmp/$1" -r "$RATE" -c 1 -b 16 -e signed-integer "$out/$2" gain -n "$3"; }

# A plucked or struck note: note FILE LENGTH WAVE NOTE [DECAY]. DECAY is the time in which the
# level falls by 100 dB (exponential); the last 3 ms fade to silence so nothing clicks.
note() {
  local f="$1" len="$2" wave="$3" n="$4" decay="${5:-}"
  if [[ -n "$decay" ]]; then
    gen "$f" synth "$len" "$wave" "$n" fade l 0.002 "$decay" "$decay" trim 0 "$len" fade t 0 "$len" 0.003
  else
    gen "$f" synth "$len" "$wave" "$n" fade t 0.002 "$len" 0.003
  fi
}
# Silence of LENGTH (seconds, or samples with an "s" suffix).
rest0() { sx -r "$RATE" -c 1 -n -e floating-point -b 32 "$tmp/$1" trim 0 "$2"; }

# ---------------------------------------------------------------------------------------------
# Puzzle sounds (AudioManager / BallBeh)

# Ball hit (BallHit, ~80 ms): a soft wooden tock - two falling partials and a breath of
# low-passed noise for the contact, damped fast.
gen hit_a.wav synth 0.08 sine 920-560 fade l 0.001 0.1 0.1 trim 0 0.08
gen hit_b.wav synth 0.08 sine 2150-1500 fade l 0.001 0.04 0.04 trim 0 0.08
gen hit_n.wav synth 0.08 pinknoise fade l 0.0005 0.02 0.02 trim 0 0.08 lowpass 2500
mix hit.wav 1 hit_a.wav 0.35 hit_b.wav 0.5 hit_n.wav
fx hit.wav hit2.wav highpass 180 fade t 0 0.08 0.004
ogg hit2.wav ball_hit.ogg -3

# In cup (InCup, ~250 ms): a bright bell-like plink, E6 with a fifth and an octave above, and a
# tiny upward bend at the strike.
gen cup_a.wav synth 0.25 sine 1240-1318.5 fade l 0.002 0.6 0.6 trim 0 0.25
gen cup_b.wav synth 0.25 sine 1975.5 fade l 0.002 0.35 0.35 trim 0 0.25
gen cup_c.wav synth 0.25 sine 2637 fade l 0.002 0.2 0.2 trim 0 0.25
gen cup_d.wav synth 0.25 pluck E6 fade l 0 0.5 0.5 trim 0 0.25
mix cup.wav 1 cup_a.wav 0.45 cup_b.wav 0.3 cup_c.wav 0.5 cup_d.wav
fx cup.wav cup2.wav fade t 0 0.25 0.01
ogg cup2.wav in_cup.ogg -3

# Wrong ball (WrongBall, ~300 ms): a low, dull double buzz - two detuned square waves (they
# beat against each other) over a falling thud, low-passed so it is not harsh.
gen wr_a.wav synth 0.3 square 98 fade l 0.005 0.9 0.9 trim 0 0.3
gen wr_b.wav synth 0.3 square 104 fade l 0.005 0.9 0.9 trim 0 0.3
gen wr_c.wav synth 0.3 sine 90-45 fade l 0.002 0.5 0.5 trim 0 0.3
mix wr.wav 0.5 wr_a.wav 0.5 wr_b.wav 1 wr_c.wav
fx wr.wav wr2.wav lowpass 1300 tremolo 14 35 fade t 0.005 0.3 0.03
ogg wr2.wav wrong_ball.ogg -3

# Swipe (Swipe, 1 s, loops while the finger digs): soft sand pushed aside - a low rumble of brown
# noise and a muffled pink-noise rustle, both rolled off above 2 kHz (no bright hiss), with a few
# quiet grains and a gentle push at 4 Hz (4 whole cycles per second, so it lines up across the
# seam). Seamless: 1.1 s are made; the last 0.1 s is cross-faded (equal power) into the first 0.1 s,
# so the final sample runs straight on into the first one.
N=$((RATE + RATE / 10)); X=$((RATE / 10))
gen sw_b.wav synth "${N}s" brownnoise
gen sw_p.wav synth "${N}s" pinknoise
gen sw_g.wav synth "${N}s" whitenoise
fx sw_b.wav sw_b2.wav sinc 90-700 gain -14
fx sw_p.wav sw_p2.wav sinc 250-1800 gain -3
# Grains: sparse clicks of white noise (the louder 2 % of it, the rest gated away), softened.
fx sw_g.wav sw_g2.wav compand 0.001,0.02 -60,-60,-12,-60,-6,-6 0 -90 sinc 400-2200 gain -20
mix sw.wav 1 sw_b2.wav 1 sw_p2.wav 1 sw_g2.wav
fx sw.wav sw_t.wav lowpass 1800 tremolo 4 30
fx sw_t.wav sw_head.wav trim 0 "${X}s" fade q "${X}s"
fx sw_t.wav sw_tail.wav trim "${RATE}s" "${X}s" fade q 0 "${X}s" "${X}s"
mix sw_x.wav 1 sw_head.wav 1 sw_tail.wav
fx sw_t.wav sw_body.wav trim "${X}s" "$((RATE - X))s"
cat_ sw_loop.wav sw_x.wav sw_body.wav
wav sw_loop.wav swipe_loop.wav -12

# Duplicate (Duplicate, ~300 ms): two rising blips, the second a fifth higher.
gen du_1a.wav synth 0.11 sine 620-930 fade t 0.004 0.11 0.03
gen du_1b.wav synth 0.11 triangle 1240-1860 fade t 0.004 0.11 0.03
gen du_2a.wav synth 0.14 sine 930-1395 fade l 0.004 0.3 0.3 trim 0 0.14 fade t 0 0.14 0.02
gen du_2b.wav synth 0.14 triangle 1860-2790 fade l 0.004 0.3 0.3 trim 0 0.14 fade t 0 0.14 0.02
mix du_1.wav 1 du_1a.wav 0.25 du_1b.wav
mix du_2.wav 1 du_2a.wav 0.25 du_2b.wav
rest0 du_gap.wav 0.04
rest0 du_end.wav 0.01
cat_ du.wav du_1.wav du_gap.wav du_2.wav du_end.wav
ogg du.wav duplicate.ogg -3

# Accuracy fanfare (Accuracy, ~1.2 s, the HUD stops it when the accuracy text is complete):
# C major arpeggio C5 E5 G5 C6, 0.14 s apart, the top note ringing, with a little room.
arp=(C5 E5 G5 C6)
parts=()
for i in 0 1 2 3; do
  n="${arp[$i]}"; len=$(awk "BEGIN{print 1.2 - $i*0.14}")
  note "ac_s$i.wav" "$len" square "$n" 2.4
  note "ac_p$i.wav" "$len" pluck "$n" 4
  note "ac_t$i.wav" "$len" triangle "$n" 3
  mix "ac_m$i.wav" 0.12 "ac_s$i.wav" 0.7 "ac_p$i.wav" 0.5 "ac_t$i.wav"
  fx "ac_m$i.wav" "ac_d$i.wav" pad "$(awk "BEGIN{print $i*0.14}")"
  parts+=(1 "ac_d$i.wav")
done
mix ac.wav "${parts[@]}"
fx ac.wav ac2.wav lowpass 6000 reverb 30 50 60 trim 0 1.2 fade t 0.002 1.2 0.15
ogg ac2.wav accuracy.ogg -3

# ---------------------------------------------------------------------------------------------
# Framework sounds (KVN_SFXController)

# Button press (ButtonPressed, ~60 ms): a crisp, light click.
gen bt_a.wav synth 0.06 sine 1900-1300 fade l 0.0005 0.05 0.05 trim 0 0.06
gen bt_n.wav synth 0.06 whitenoise fade l 0 0.012 0.012 trim 0 0.06 highpass 3000
mix bt.wav 1 bt_a.wav 0.35 bt_n.wav
fx bt.wav bt2.wav fade t 0 0.06 0.004
ogg bt2.wav button_press.ogg -3

# Countdown tick (CountDown, ~120 ms): a clear wood-block tick, higher and more tonal than the
# ball hit so the two are never confused.
gen cd_a.wav synth 0.12 sine 1760 fade l 0.001 0.25 0.25 trim 0 0.12
gen cd_b.wav synth 0.12 sine 2640 fade l 0.001 0.1 0.1 trim 0 0.12
gen cd_c.wav synth 0.12 sine 880 fade l 0.001 0.3 0.3 trim 0 0.12
mix cd.wav 1 cd_a.wav 0.4 cd_b.wav 0.5 cd_c.wav
fx cd.wav cd2.wav fade t 0 0.12 0.01
ogg cd2.wav countdown_tick.ogg -3

# Level complete (LevelComplete, ~1.9 s): a quick rising run G4 C5 E5 G5 into a held C major
# chord with a shimmer on top.
run=(G4 C5 E5 G5)
parts=()
for i in 0 1 2 3; do
  note "lc_r$i.wav" 0.3 square "${run[$i]}" 0.9
  note "lc_q$i.wav" 0.3 pluck "${run[$i]}" 2
  mix "lc_m$i.wav" 0.25 "lc_r$i.wav" 1 "lc_q$i.wav"
  fx "lc_m$i.wav" "lc_d$i.wav" pad "$(awk "BEGIN{print $i*0.11}")"
  parts+=(1 "lc_d$i.wav")
done
ch=(C5 E5 G5 C6)
for i in 0 1 2 3; do
  note "lc_c$i.wav" 1.45 triangle "${ch[$i]}" 4
  note "lc_k$i.wav" 1.45 pluck "${ch[$i]}" 5
  mix "lc_cm$i.wav" 0.6 "lc_c$i.wav" 0.8 "lc_k$i.wav"
  fx "lc_cm$i.wav" "lc_cd$i.wav" pad "$(awk "BEGIN{print 0.44 + $i*0.012}")"
  parts+=(0.7 "lc_cd$i.wav")
done
gen lc_sh.wav synth 1.45 sine C7 sine G7 remix - tremolo 9 60 fade l 0.05 1.45 1.45
fx lc_sh.wav lc_shd.wav pad 0.44
parts+=(0.12 lc_shd.wav)
mix lc.wav "${parts[@]}"
fx lc.wav lc2.wav lowpass 7000 reverb 35 50 70 trim 0 1.9 fade t 0.002 1.9 0.3
ogg lc2.wav level_complete.ogg -3

# Level failed (LevelFailed, ~1.5 s): a gentle falling "wah-wah" - three stepping semitones
# down and a last, longer note with vibrato; soft and low-passed, disappointing but friendly.
fall=(G4 F#4 F4)
parts=()
for i in 0 1 2; do
  gen "lf_a$i.wav" synth 0.3 triangle "${fall[$i]}" fade h 0.03 0.3 0.12
  gen "lf_b$i.wav" synth 0.3 square "${fall[$i]}" fade h 0.03 0.3 0.12
  mix "lf_m$i.wav" 1 "lf_a$i.wav" 0.15 "lf_b$i.wav"
  fx "lf_m$i.wav" "lf_d$i.wav" pad "$(awk "BEGIN{print $i*0.28}")"
  parts+=(1 "lf_d$i.wav")
done
gen lf_la.wav synth 0.7 triangle E4 fade h 0.03 0.7 0.45 tremolo 6 12
gen lf_lb.wav synth 0.7 square E4 fade h 0.03 0.7 0.45 tremolo 6 12
gen lf_lc.wav synth 0.7 sine E3 fade h 0.03 0.7 0.45
mix lf_l.wav 1 lf_la.wav 0.15 lf_lb.wav 0.6 lf_lc.wav
fx lf_l.wav lf_ld.wav pad 0.84
parts+=(1 lf_ld.wav)
mix lf.wav "${parts[@]}"
fx lf.wav lf2.wav lowpass 2200 reverb 25 50 50 trim 0 1.55 fade t 0.005 1.55 0.1
ogg lf2.wav level_failed.ogg -3

# Splash (GameSplash, ~1.6 s): a soft rising chime over the logo - C5 G5 E6 rolled.
roll=(C5 G5 E6 G6)
parts=()
for i in 0 1 2 3; do
  note "sp_p$i.wav" 1.6 pluck "${roll[$i]}" 5
  note "sp_s$i.wav" 1.6 sine "${roll[$i]}" 3
  mix "sp_m$i.wav" 0.8 "sp_p$i.wav" 0.5 "sp_s$i.wav"
  fx "sp_m$i.wav" "sp_d$i.wav" pad "$(awk "BEGIN{print $i*0.09}")"
  parts+=(1 "sp_d$i.wav")
done
mix sp.wav "${parts[@]}"
fx sp.wav sp2.wav reverb 50 40 90 trim 0 1.6 fade t 0.002 1.6 0.4
ogg sp2.wav splash.ogg -3

# Item purchased (VirtualItemPurchased, ~0.5 s): a two-note coin, B5 then E6.
gen ip_1.wav synth 0.07 square B5 fade t 0.002 0.07 0.005
gen ip_2a.wav synth 0.43 square E6 fade l 0.002 1.2 1.2 trim 0 0.43 fade t 0 0.43 0.05
gen ip_2b.wav synth 0.43 sine E7 fade l 0.002 0.5 0.5 trim 0 0.43
mix ip_2.wav 1 ip_2a.wav 0.8 ip_2b.wav
cat_ ip.wav ip_1.wav ip_2.wav
fx ip.wav ip2.wav lowpass 6000
ogg ip2.wav item_purchased.ogg -3

# ---------------------------------------------------------------------------------------------
# Music loops (MenusMusic, GamePlayMusic). Tempi are chosen so an eighth note is a whole number
# of samples; every layer is exactly four bars long. Seamless: the four bars are played twice
# through the reverb and only the second pass is kept, so the start already carries the tail of
# the end, exactly as when the loop repeats.

# layer OUT EIGHTH_SAMPLES WAVE DECAY NOTE... ; "-" is a rest, "NOTE:k" holds for k eighths.
layer() {
  local o="$1" e="$2" wave="$3" decay="$4"; shift 4
  local files=() i=0
  for tok in "$@"; do
    local n="${tok%%:*}" k=1
    [[ "$tok" == *:* ]] && k="${tok##*:}"
    local len=$((e * k)) f="${o%.wav}_$i.wav"
    if [[ "$n" == "-" ]]; then rest0 "$f" "${len}s"; else note "$f" "${len}s" "$wave" "$n" "$decay"; fi
    files+=("$f"); i=$((i + 1))
  done
  cat_ "$o" "${files[@]}"
}
# pad OUT BAR_SAMPLES "C4 E4 G4" ... : one soft sustained chord per bar.
pad_layer() {
  local o="$1" b="$2"; shift 2
  local files=() i=0
  for chord in "$@"; do
    local tones=()
    for n in $chord; do tones+=(sine "$n"); done
    local f="${o%.wav}_$i.wav"
    gen "$f" synth "${b}s" "${tones[@]}" remix - tremolo 0.75 15 fade h 0.25 "${b}s" 0.6
    files+=("$f"); i=$((i + 1))
  done
  cat_ "$o" "${files[@]}"
}
# hats OUT EIGHTH_SAMPLES COUNT: a short noise tick on every off-beat eighth.
hats() {
  local o="$1" e="$2" c="$3" files=()
  gen "${o%.wav}_h.wav" synth "${e}s" whitenoise fade l 0 0.06 0.06 trim 0 "${e}s" highpass 7000
  rest0 "${o%.wav}_r.wav" "${e}s"
  for ((i = 0; i < c; i++)); do
    if ((i % 2)); then files+=("${o%.wav}_h.wav"); else files+=("${o%.wav}_r.wav"); fi
  done
  cat_ "$o" "${files[@]}"
}
# Builds the loop: doubles the mix, runs it through the room and keeps the second pass.
loop_out() {
  local in="$1" name="$2" samples="$3"
  cat_ "${in%.wav}_x2.wav" "$in" "$in"
  fx "${in%.wav}_x2.wav" "${in%.wav}_rv.wav" reverb 40 50 70 trim "${samples}s" "${samples}s"
  wav "${in%.wav}_rv.wav" "$name" -8
}

# Menu: 100 bpm, C - Am - F - G, calm: a pad, a plucked bass on beats 1 and 3, a gentle arpeggio.
E=$((RATE * 60 / 100 / 2)); BAR=$((E * 8))
pad_layer mm_pad.wav "$BAR" "C4 E4 G4" "A3 C4 E4" "F3 A3 C4" "G3 B3 D4"
layer mm_bass.wav "$E" pluck 3 \
  C2:4 C2:4 A1:4 A1:4 F1:4 F1:4 G1:4 G1:4
layer mm_arp.wav "$E" pluck 1.6 \
  C5 G4 E5 G4 C5 G4 E5 G5 \
  A4 E4 C5 E4 A4 E4 C5 E5 \
  F4 C5 A4 C5 F4 C5 A4 C5 \
  G4 D5 B4 D5 G4 D5 B4 D5
layer mm_mel.wav "$E" triangle 2.5 \
  E5:3 - D5:2 C5:2 \
  C5:3 - E5:2 - A5 \
  A5:3 - G5:2 F5:2 \
  D5:3 - G5:4
mix mm.wav 0.55 mm_pad.wav 0.8 mm_bass.wav 0.45 mm_arp.wav 0.35 mm_mel.wav
fx mm.wav mm2.wav lowpass 5000
loop_out mm2.wav music_menu.wav $((BAR * 4))

# Gameplay: 120 bpm, F - G - Em - Am (in C), livelier: eighth-note bass, off-beat ticks, a
# bouncing square-wave lead.
E=$((RATE * 60 / 120 / 2)); BAR=$((E * 8))
pad_layer mg_pad.wav "$BAR" "F3 A3 C4" "G3 B3 D4" "E3 G3 B3" "A3 C4 E4"
layer mg_bass.wav "$E" pluck 1.2 \
  F2 F2 F3 F2 F2 F2 F3 C3 \
  G2 G2 G3 G2 G2 G2 G3 D3 \
  E2 E2 E3 E2 E2 E2 E3 B2 \
  A2 A2 A3 A2 A2 G2 E2 G2
layer mg_lead.wav "$E" square 1.1 \
  A4 C5 F5 C5 A5:2 G5 F5 \
  G5:2 D5 B4 D5 G5 A5 B5 \
  G5:2 E5 B4 E5:2 G5 E5 \
  C5 E5 A5 E5 C6:2 B5 G5
hats mg_hat.wav "$E" 32
mix mg.wav 0.5 mg_pad.wav 0.9 mg_bass.wav 0.16 mg_lead.wav 0.3 mg_hat.wav
fx mg.wav mg2.wav lowpass 6500
loop_out mg2.wav music_gameplay.wav $((BAR * 4))

# ---------------------------------------------------------------------------------------------
for f in "$out"/*.ogg "$out"/*.wav; do
  printf '%-22s %6.3f s  peak %6.1f dBFS  rms %6.1f dBFS\n' "$(basename "$f")" \
    "$(sox --i -D "$f")" \
    "$(sox "$f" -n stats 2>&1 | awk '/^Pk lev dB/{print $4}')" \
    "$(sox "$f" -n stats 2>&1 | awk '/^RMS lev dB/{print $4}')"
done
