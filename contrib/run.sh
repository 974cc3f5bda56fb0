#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts the desktop program on the local
# regression-test network. Without a display it runs headless with its RPC server on, and says
# how to reach it. Extra arguments are passed to tolva-qt (for example -datadir=DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
./contrib/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

BINARY=build/src/qt/tolva-qt
ARGS=(-regtest)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  ARGS+=(-server)

  # The data directory the program will use: the last -datadir given, else the default.
  DATADIR="${HOME:-}/.tolva"
  for arg in "$@"; do
    case "$arg" in
      -datadir=*|--datadir=*) DATADIR="${arg#*=}" ;;
    esac
  done
  CONF="$DATADIR/tolva.conf"

  # RPC needs credentials; without any, make a user and a random password, readable by the
  # owner only. The password itself is never printed.
  if ! grep -qs '^[[:space:]]*rpcpassword[[:space:]]*=' "$CONF"; then
    mkdir -p "$DATADIR"
    touch "$CONF"
    chmod 600 "$CONF"
    if ! grep -qs '^[[:space:]]*rpcuser[[:space:]]*=' "$CONF"; then
      echo "rpcuser=tolvarpc" >>"$CONF"
    fi
    echo "rpcpassword=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')" >>"$CONF"
    echo "Created RPC credentials (user name and a random password) in $CONF"
  fi

  # The regression-test network's RPC port, unless the file or the command line sets another.
  confvalue() { sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*//p" "$CONF" | head -n1; }
  RPCPORT="$(confvalue rpcport)"
  RPCPORT="${RPCPORT:-14445}"
  for arg in "$@"; do
    case "$arg" in
      -rpcport=*|--rpcport=*) RPCPORT="${arg#*=}" ;;
    esac
  done
  RPCUSER="$(confvalue rpcuser)"

  cat <<EOF
No display: tolva-qt runs headless on the regression-test network, with its RPC server on
http://127.0.0.1:$RPCPORT/ (JSON-RPC over HTTP, Basic authentication). The user name and the
password are the rpcuser and rpcpassword lines of $CONF.
For example:
  curl --user ${RPCUSER:-USER} --data-binary '{"jsonrpc":"1.0","id":1,"method":"getblockcount","params":[]}' http://127.0.0.1:$RPCPORT/
The "stop" command, Ctrl-C or SIGTERM shut it down.
EOF
fi

exec "$BINARY" "${ARGS[@]}" "$@"
