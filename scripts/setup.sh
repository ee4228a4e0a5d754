#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need
# and this machine lacks. Uses sudo when not run as root.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev sndfile-programs sox nlohmann-json3-dev libcli11-dev
  libebur128-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  libkissfft-dev
  libeigen3-dev
  g++-aarch64-linux-gnu
  qemu-user
  googletest
  libcairo2-dev
  libfontconfig-dev
  libpng-dev
  fonts-dejavu-core
  librsvg2-bin
  poppler-utils
  lv2-dev
  liblilv-dev
  lilv-utils
  sordi
  serdi
  espeak-ng
  parallel
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything needed is installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
