#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts the program on the
# local regression-test network. Until the desktop program exists this runs the
# self-tests instead.
set -euo pipefail
cd "$(dirname "$0")/.."
./contrib/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
if [ -x build/src/qt/tolva-qt ]; then
  exec build/src/qt/tolva-qt -regtest "$@"
fi
echo "tolva-qt is not built yet; running the self-tests instead." >&2
exec build/src/test/test_tolva "$@"
