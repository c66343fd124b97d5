#!/usr/bin/env bash
# Runs every benchmark and prints one table of all their figures, each with
# the command that reproduces it. Builds in Release first (in build-bench,
# or $BUILD_DIR) where anything changed.
#
#   bench/run.sh                  the full run, about twenty minutes (fldigi
#                                 hears the audio benchmark's files in real time)
#   QUICK=1 bench/run.sh          short runs, a smoke check of every benchmark
#   UPDATE_README=1 bench/run.sh  also puts the table into bench/README.md
#
# The peers (libcw, multimon-ng, morse2ascii, sox, fldigi) come from bench/setup.sh;
# a benchmark whose peer is missing is left out and says so in the table.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
quick=${QUICK:-0}

if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
fi
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(bench_[A-Za-z0-9_]*\).*/\1/p; s/^\(bench_[A-Za-z0-9_]*\):.*/\1/p' | sort -u)
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target skedola $targets >/dev/null || {
  echo "build failed" >&2
  exit 1
}

if [ "$quick" = 1 ]; then
  tick=5 keying=5 cpu=10 tty=3 memory=quick datagrams=200 audio="quick fldigi" skim=quick spots=quick dtr=5000 keys=50
else
  tick=60 keying=30 cpu=60 tty=10 memory= datagrams=1000 audio= skim= spots= dtr=100000 keys=300
fi

runs=(
  "bench_tick_fidelity $tick idle"
  "bench_tick_fidelity $tick niced"
  "bench_tick_fidelity $tick loaded"
  "bench_keying_timing $keying"
  "bench_netkey_latency $datagrams"
  "bench_pty_dtr_timing $dtr idle"
  "bench_pty_dtr_timing $dtr loaded"
  "bench_pty_key_latency $keys"
  "bench_station_cpu $cpu"
  "bench_terminal_output $tty"
  "bench_startup_time"
  "bench_decode_accuracy"
  "bench_peer_decode"
  "bench_keying_readback"
  "bench_audio_accuracy $audio"
  "bench_batch_memory $memory"
  "bench_adaptive_throughput $memory"
  "bench_skim_figures $skim"
  "bench_spots_accuracy $spots"
)

log="$build/bench-run.log"
figures="$build/bench-figures.tsv"
: >"$log"
: >"$figures"
started=$(date +%s)
for r in "${runs[@]}"; do
  name=${r%% *}
  command="$build/${r% }"
  if [ ! -x "$build/$name" ]; then
    printf '%s\tnot built (its peer is missing: bench/setup.sh)\t\t%s\n' "$name" "$command" >>"$figures"
    continue
  fi
  echo "== $command" | tee -a "$log"
  output=$($command 2>&1)
  status=$?
  printf '%s\n' "$output" | tee -a "$log" | grep -v '^figure	'
  printf '%s\n' "$output" | awk -F'\t' -v c="$command" '$1 == "figure" { printf "%s\t%s\t%s\t%s\n", $2, $3, $4, c }' >>"$figures"
  if [ $status -ne 0 ]; then
    printf '%s\tFAILED (exit %d), see %s\t\t%s\n' "$name" "$status" "$log" "$command" >>"$figures"
  fi
done
elapsed=$(($(date +%s) - started))

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
table="$build/bench-table.md"
{
  echo "Run of $(date -u +%Y-%m-%d), $([ "$quick" = 1 ] && echo "QUICK, ")${elapsed} s: ${cpu:-unknown CPU}, $(nproc) cores, Linux $(uname -r)."
  echo
  echo "| Figure | Value | Target | Command |"
  echo "|---|---|---|---|"
  awk -F'\t' '{ for (i = 1; i <= 4; ++i) gsub(/\|/, "\\|", $i); printf "| %s | %s | %s | `%s` |\n", $1, $2, $3, $4 }' "$figures"
} >"$table"
echo
cat "$table"

if [ "${UPDATE_README:-0}" = 1 ]; then
  if [ "$quick" = 1 ]; then
    echo "(a QUICK run does not go into bench/README.md)" >&2
  else
    awk -v table="$table" '
      /<!-- bench table begin -->/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
      /<!-- bench table end -->/ { skip = 0 }
      !skip { print }' bench/README.md >"$build/README.md.new" && mv "$build/README.md.new" bench/README.md
    echo "bench/README.md updated"
  fi
fi
