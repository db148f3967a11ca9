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

# H.264 at 360x640, red over blue, 0.5 s at 10 frames per second: a house-ad video's codec and
# size, decoded into a target of its own size (swscale's unscaled path).
ffmpeg -v error -y -f lavfi -i "color=c=red:s=360x320:r=10:d=0.5" -f lavfi -i "color=c=blue:s=360x320:r=10:d=0.5" \
  -filter_complex vstack,format=yuv420p -c:v libx264 -preset veryfast -crf 30 -threads 1 \
  -x264-params "threads=1:lookahead-threads=1" -flags +bitexact -fflags +bitexact -map_metadata -1 -an \
  "$out/h264_360x640.mp4"

# A 30 s video as the house-ad views' tests play it (an interstitial video's length): 32x32 at
# 2 frames per second keeps it a few kilobytes.
ffmpeg -v error -y -f lavfi -i "testsrc=size=32x32:rate=2:duration=30" \
  -c:v mpeg4 -q:v 10 -g 20 -flags +bitexact -fflags +bitexact -map_metadata -1 -an \
  "$out/clip_30s.mp4"

# A well-formed MP4 with a sound track and no video stream: it opens, but has nothing to show.
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1" \
  -c:a aac -b:a 16k -flags +bitexact -fflags +bitexact -map_metadata -1 -vn "$out/no_video_stream.mp4"

# Sounds: 0.5 s at 22050 Hz mono (WAV) and 0.75 s at 44100 Hz stereo (Ogg Vorbis).
sox -R -D -n -r 22050 -c 1 -b 16 "$out/tone_500ms.wav" synth 0.5 sine 440 gain -6
sox -R -D -n -r 44100 -c 2 "$out/tone_750ms.ogg" synth 0.75 sine 660 gain -6

ls -l "$out"
