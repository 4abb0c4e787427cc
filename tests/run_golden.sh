#!/usr/bin/env bash
# Runs one golden case: the folder's script.in on standard input of the program, in a scratch
# copy of the folder, then compares the report (the date of the "Started" line masked), the
# exit status and every file under expected/ byte for byte. A file `seed` selects the program
# with a fixed clock and that seed. UPDATE_GOLDEN=1 rewrites expected/ from the run instead.
set -u
abs() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
prog=$(abs "$1") seeded=$(abs "$2") case=$(cd "$3" && pwd) || exit 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$case"/. "$work"/
rm -rf "$work/expected"
(cd "$work" && find . -type f | sort) > "$work/.before"

cd "$work" || exit 2
if [ -f seed ]; then
  "$seeded" "$(cat seed)" < script.in > .report 2> .stderr
else
  "$prog" < script.in > .report 2> .stderr
fi
status=$?
sed -i '0,/^Started /s/^Started .*/Started <date>/' .report
find . -type f ! -name '.report' ! -name '.stderr' ! -name '.stderr.want' ! -name '.stderr.got' ! -name '.before' ! -name '.after' | sort > .after
new=$(comm -13 .before .after)

exp="$case/expected"
if [ "${UPDATE_GOLDEN:-}" = 1 ]; then
  rm -rf "$exp"; mkdir -p "$exp"
  cp .report "$exp/report.txt"
  # The warnings only: the seed and the copy of a fatal message are checked without a file.
  grep -v '^dezidero: ' .stderr > .warnings || true
  [ -s .warnings ] && cp .warnings "$exp/stderr.txt"
  echo "$status" > "$exp/status"
  while IFS= read -r f; do [ -n "$f" ] && cp "$f" "$exp/$(basename "$f")"; done <<< "$new"
  echo "updated $exp"
  exit 0
fi

fail=0
first_diff() {  # the first differing line of two files, both versions
  diff "$1" "$2" | head -n 8
}
if ! cmp -s "$exp/report.txt" .report; then
  echo "report differs (< expected, > actual):"; first_diff "$exp/report.txt" .report; fail=1
fi
want=$(cat "$exp/status")
if [ "$want" != "$status" ]; then echo "exit status $status, expected $want"; fail=1; fi
# Standard error holds the seed of a clock-seeded run, the warnings the case expects
# (expected/stderr.txt) and, after a fatal error, its message on one line; nothing else.
{
  echo "dezidero: seed <n>"
  [ -f "$exp/stderr.txt" ] && cat "$exp/stderr.txt"
  if grep -q 'Program terminates with error message$' .report; then
    printf 'dezidero: '
    sed -n '/Program terminates with error message$/,$p' .report | tail -n +2 | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
  fi
} > .stderr.want
sed -E 's/^dezidero: seed [0-9]+$/dezidero: seed <n>/' .stderr > .stderr.got
if ! cmp -s .stderr.want .stderr.got; then
  echo "standard error differs (< expected, > actual):"; diff .stderr.want .stderr.got | head -n 20; fail=1
fi
for f in "$exp"/*; do
  name=$(basename "$f")
  case "$name" in report.txt|status|stderr.txt) continue ;; esac
  if [ ! -f "$name" ]; then echo "missing result file: $name"; fail=1
  elif ! cmp -s "$f" "$name"; then echo "file $name differs:"; first_diff "$f" "$name"; fail=1; fi
done
while IFS= read -r f; do
  [ -z "$f" ] && continue
  [ -f "$exp/$(basename "$f")" ] || { echo "unexpected result file: $f"; fail=1; }
done <<< "$new"
exit $fail
