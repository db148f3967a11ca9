#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and makes its assets with.
# Only missing packages are installed; running it again on a ready machine does nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libepoxy-dev libglm-dev
  libbullet-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev
  libstb-dev libfmt-dev libcli11-dev libtweeny-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth libgl1-mesa-dri mesa-utils
  fonts-dejavu-core sox imagemagick ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "deps: installing ${#missing[@]} missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "deps: done"
