#!/usr/bin/env bash
# Runs every fuzz target: first over its seed corpus, then SECONDS_EACH seconds of fresh inputs.
# Usage: contrib/fuzz-run.sh <tolva_fuzz binary> [seconds per target (20)] [parallel jobs (4)]
# Exits non-zero when any target crashed, leaked, hit undefined behaviour or ran out of time or memory;
# the failing input is left in the log directory printed at the end.
set -uo pipefail
cd "$(dirname "$0")/.."

BIN=$1
SECONDS_EACH=${2:-20}
JOBS=${3:-4}
CORPUS=src/test/fuzz/corpus
LOGDIR=$(mktemp -d "${TMPDIR:-/tmp}/tolva-fuzz-XXXXXX")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

TARGETS=$(FUZZ= "$BIN" 2>&1 | sed -n 's/^Set FUZZ to one of: //p')
[ -n "$TARGETS" ] || { echo "no fuzz targets in $BIN"; exit 1; }

# Seconds one input may take. A BIP38 input costs up to two scrypt derivations, seconds each under
# the sanitizers on a busy machine.
unit_timeout() {
  case $1 in
    bip38) echo 300 ;;
    *) echo 30 ;;
  esac
}

run_one() {
  local t=$1
  local work="$LOGDIR/$t"
  local tmo
  tmo=$(unit_timeout "$t")
  mkdir -p "$work/new"
  # Replay the seeds, then fuzz with a scratch copy so the repository's corpus stays as it is.
  if ! FUZZ=$t "$BIN" -runs=0 -rss_limit_mb=2048 -timeout="$tmo" -artifact_prefix="$work/" "$CORPUS/$t" >"$work/replay.log" 2>&1; then
    echo "FAIL $t (seed corpus): see $work/replay.log"; return 1
  fi
  if ! FUZZ=$t "$BIN" -rss_limit_mb=2048 -timeout="$tmo" -max_len=65536 -max_total_time="$SECONDS_EACH" \
      -artifact_prefix="$work/" -print_final_stats=1 "$work/new" "$CORPUS/$t" >"$work/fuzz.log" 2>&1; then
    echo "FAIL $t (fuzzing): see $work/fuzz.log"; return 1
  fi
  echo "ok   $t $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz.log" | grep -o '[0-9]*$') runs"
}
export -f run_one unit_timeout
export BIN SECONDS_EACH CORPUS LOGDIR

# shellcheck disable=SC2086
printf '%s\n' $TARGETS | xargs -P "$JOBS" -I{} bash -c 'run_one {}'
rc=$?
echo "logs: $LOGDIR"
exit $rc
