#!/usr/bin/env bash
# Installs the Debian packages the suite builds and tests with, when missing.
# Safe to run again: it does nothing when everything is there.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config make
  # tests, benchmarks, fuzzing
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # asynchronous I/O, pool, timers
  libasio-dev
  # digests, signatures
  libssl-dev zlib1g-dev
  # HTTP for the update programs
  libcurl4-openssl-dev
  # text
  libfreetype-dev libfontconfig-dev fonts-wqy-zenhei
  # display (xvfb: the SDL2 backend runs once in the tests on a virtual X server)
  libsdl2-dev xvfb
  # pictures
  libpng-dev
  # secrets
  libsodium-dev
  # crash reports: function names, files and lines of the raw frames
  libdw-dev
  # real peers in tests
  nginx-light tinyproxy microsocks dante-server opentracker transmission-cli python3-libtorrent mktorrent
  aria2  # peers in benchmarks: the downloader to beat
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# Peers are started by the tests themselves; keep the packaged daemons stopped.
for svc in nginx tinyproxy danted opentracker transmission-daemon; do
  if command -v systemctl >/dev/null && systemctl is-active --quiet "$svc" 2>/dev/null; then
    "${sudo[@]}" systemctl stop "$svc" || true
  fi
done
