#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: it runs
# apt-get only when a package is missing.
set -euo pipefail

packages=(
  build-essential g++-12 cmake ninja-build pkg-config clang libclang-rt-dev
  juce-modules-source-data
  zlib1g-dev libpng-dev libssl-dev libmsgpack-dev
  libcairo2-dev libpixman-1-dev libfontconfig-dev libfreetype-dev libx11-dev fonts-dejavu-core
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsndfile1-dev xvfb xdotool fonts-inter zenity xdg-utils
  liblilv-dev lv2-dev calf-plugins lsp-plugins-lv2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
