#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the desktop program need.
# Idempotent: packages already present are left alone and the package lists are
# refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libboost-system-dev libboost-filesystem-dev libboost-program-options-dev
  libboost-thread-dev libboost-chrono-dev libboost-date-time-dev
  libboost-iostreams-dev
  libssl-dev libsecp256k1-dev libleveldb-dev libdb5.3++-dev
  libprotobuf-dev protobuf-compiler libzmq3-dev libminiupnpc-dev
  libqrencode-dev libzbar-dev libfmt-dev rapidjson-dev
  qtbase5-dev qttools5-dev qttools5-dev-tools
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang llvm
  xvfb xauth openssl libxtst6
  python3 python3-zmq dbus dbus-daemon python3-dbus python3-gi iproute2 util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
