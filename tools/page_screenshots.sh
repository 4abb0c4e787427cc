#!/usr/bin/env bash
# The screenshots of the batch pages in docs/pictures/: a batch of the bebtz example (16 runs,
# seeds 101 to 116) and one of lidocaine (8 runs, seeds 11 to 18), each page opened from the file
# system in headless Chromium, with the pictures of the bebtz batch copied beside them.
# usage: tools/page_screenshots.sh [DEZIDERO] [CHROMIUM]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prog="${1:-$root/build/dezidero}"
chromium="${2:-chromium}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$root/docs/pictures"

shoot() {  # page, png, height
    local profile
    profile="$(mktemp -d)"
    local flags=(--headless --disable-gpu --no-first-run --disable-background-networking
                 --disable-component-update --disable-sync --hide-scrollbars
                 "--user-data-dir=$profile" "--screenshot=$2" "--window-size=1400,$3")
    [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
    "$chromium" "${flags[@]}" "file://$1" >/dev/null 2>&1
    rm -rf "$profile"
}

cp -r "$root/examples/bebtz" "$root/examples/lidocaine" "$work/"
(cd "$work/bebtz" && "$prog" --runs 16 --seed 101 --jobs 6 --quiet --out batch script.in >/dev/null)
(cd "$work/lidocaine" && "$prog" --runs 8 --seed 11 --jobs 6 --quiet --out batch script.in >/dev/null)
shoot "$work/bebtz/batch/index.html" "$out/bebtz-page.png" 2900
shoot "$work/lidocaine/batch/index.html" "$out/lidocaine-page.png" 2900
b="$work/bebtz/batch"
best="$(readlink "$b/best")"
cp "$b/batch-s.svg" "$out/bebtz-batch-s.svg"
cp "$b/batch-traces.svg" "$out/bebtz-batch-traces.svg"
cp "$b/batch-params.svg" "$out/bebtz-batch-params.svg"
cp "$b/$best/structure.svg" "$out/bebtz-structure.svg"
cp "$b/$best/pattern-profile.svg" "$out/bebtz-pattern-profile.svg"
cp "$b/group-2.svg" "$out/bebtz-group-2.svg"
grep -A8 "^Structures found" "$b/summary.txt"
