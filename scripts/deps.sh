#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          zlib1g-dev libarchive-dev nlohmann-json3-dev libisal-dev tmux
          # terminfo entries the terminal tests use (xterm-direct)
          ncurses-term
          # archivers the tests make and read archives with (jlha-utils: LZH, brings a Java runtime)
          zip unzip arj arc nomarch unar jlha-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi
