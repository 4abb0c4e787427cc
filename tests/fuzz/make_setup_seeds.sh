#!/usr/bin/env bash
# Builds the seed corpus of the setup fuzz target: each molecule file of tests/setup and each
# example's published CIF, behind the byte that names its kind (with and without the hydrogen
# atoms kept).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
mkdir -p "$out"
kind() {
  case "$1" in
    *.cif) echo 0 ;; *.mol2) echo 1 ;; *.sdf) echo 2 ;; *.mol) echo 3 ;; *.xyz) echo 4 ;;
    *.pdb) echo 5 ;; *) echo "" ;;
  esac
}
for f in "$top"/tests/setup/* "$top"/examples/*/published.cif; do
  k=$(kind "$f")
  [ -n "$k" ] || continue
  name=$(basename "$(dirname "$f")")_$(basename "$f")
  for h in 0 8; do
    { printf "\\$(printf '%03o' $((k + h)))"; cat "$f"; } > "$out/${name}_$h"
  done
done
