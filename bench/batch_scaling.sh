#!/usr/bin/env bash
# Throughput of a batch against one run alone: the evaluations per second of
# `dezidero --runs K --jobs N` for N = 1, 2, 4, ... up to MAX_JOBS (default every core), each
# batch with two runs per job of the ferrocene example, and the ratio to N times one run alone.
# Usage: batch_scaling.sh PROGRAM SOURCE_DIR [MAX_JOBS]
set -euo pipefail
prog=$(realpath "$1") src=$(realpath "$2") max=${3:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/examples/ferrocene/ferrocene.hkl" "$work/"
sed 's/^anneal .*/anneal 0.1 0.97 3000 0.001/' "$src/examples/ferrocene/script.in" > "$work/script.in"
cd "$work"
rate() {  # evaluations per second of a batch of $1 runs, $2 at a time
  rm -rf out
  "$prog" --runs "$1" --jobs "$2" --seed 1 --out out --quiet script.in |
    sed -n 's/.* evaluations, \([0-9]*\) evaluations per second$/\1/p'
}
one=$(rate 2 1)
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "one run alone: $one evaluations/s"
printf '%6s %6s %16s %10s\n' jobs runs evaluations/s 'x (N*one)'
n=1
while [ "$n" -le "$max" ]; do
  r=$(rate $((2 * n)) "$n")
  printf '%6d %6d %16d %10.2f\n' "$n" $((2 * n)) "$r" "$(awk -v r="$r" -v n="$n" -v o="$one" 'BEGIN { print r / (n * o) }')"
  [ "$n" -lt "$max" ] && [ $((2 * n)) -gt "$max" ] && n=$max || n=$((2 * n))
done
