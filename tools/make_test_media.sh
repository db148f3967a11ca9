#!/bin/sh
# Makes the small media files the engine tests read (tests/data/media/). Reproducible: the
# inputs are generated signals, the encoders run bit-exact, metadata is stripped.
#   tools/make_test_media.sh [output-dir]
# Needs the Debian `ffmpeg` and `sox` commands.
set -eu
out="${1:-$(dirname "$0")/../tests/data/media}"
mkdir -p "$out"

# 1.5 s of 64x64 test pattern at 10 frames per second, MPEG-4 part 2 (decoder built into every
# FFmpeg), no audio track.
ffmpeg -v error -y -f lavfi -i "testsrc=size=64x64:rate=10:duration=1.5" \
  -c:v mpeg4 -q:v 8 -g 5 -flags +bitexact -fflags +bitexact -map_metadata -1 -an \
  "$out/clip_1500ms.mp4"

# The same file cut short: the container's index is gone, so it cannot be opened.
head -c 600 "$out/clip_1500ms.mp4" > "$out/truncated.mp4"

# Sounds: 0.5 s at 22050 Hz mono (WAV) and 0.75 s at 44100 Hz stereo (Ogg Vorbis).
sox -R -D -n -r 22050 -c 1 -b 16 "$out/tone_500ms.wav" synth 0.5 sine 440 gain -6
sox -R -D -n -r 44100 -c 2 "$out/tone_750ms.ogg" synth 0.75 sine 660 gain -6

ls -l "$out"
