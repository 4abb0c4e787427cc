#!/usr/bin/env bash
# The program as a process: a report on a full or a closed standard output ends with status 1
# and a message; a SIGTERM in the middle of an anneal ends with status 143 and a line whose
# "enter_p" command gives the same S again, and leaves the old result file as it was.
# usage: process_test.sh <program> <folder of the ferrocene example>
set -u
abs() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
prog=$(abs "$1") example=$(abs "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
cp "$example/ferrocene.hkl" .
fail=0
bad() { echo "FAIL: $*"; fail=1; }

printf 'title nothing much\nend\n' > tiny.in
"$prog" < tiny.in > /dev/full 2> err
status=$?
[ "$status" = 1 ] || bad "full standard output: status $status"
grep -qx 'dezidero: the report could not be written: No space left on device' err ||
  bad "full standard output: message '$(cat err)'"
"$prog" < tiny.in >&- 2> err
status=$?
[ "$status" = 1 ] || bad "closed standard output: status $status"
grep -qx 'dezidero: the report could not be written: Bad file descriptor' err ||
  bad "closed standard output: message '$(cat err)'"

# The example's set-up up to "random", then an anneal far too long to end by itself.
sed -n '1,/^random$/p' "$example/script.in" > setup.in
{ cat setup.in; echo "anneal 0.1 0.9 100000000 0.0002"; echo "cif sol.cif"; echo end; } > long.in
echo "the earlier CIF" > sol.cif
"$prog" < long.in > out 2> err &
pid=$!
# The report of "random" is flushed before "anneal" starts; the search then runs a while.
for _ in $(seq 100); do grep -q '^Random starting params' out && break; sleep 0.1; done
sleep 0.5
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 143 ] || bad "SIGTERM: status $status"
line=$(tail -n 1 out)
case "$line" in
  "Run interrupted by SIGTERM during anneal: best S="*", enter_p "*) ;;
  *) bad "SIGTERM: last line '$line'" ;;
esac
[ "$(tail -n 1 err)" = "$line" ] || bad "SIGTERM: standard error '$(cat err)'"
[ "$(cat sol.cif)" = "the earlier CIF" ] || bad "SIGTERM: the old CIF changed"
left=$(ls -A | grep -v -x -e ferrocene.hkl -e tiny.in -e setup.in -e long.in -e out -e err -e sol.cif)
[ -z "$left" ] || bad "SIGTERM: files left: $left"

best=${line#*best S=}
best=${best%%,*}
{ cat setup.in; echo "enter_p ${line#*enter_p }"; echo end; } > back.in
again=$("$prog" < back.in 2>/dev/null | sed -n 's/^S = //p')
[ "$again" = "$(printf '%.3f' "$best")" ] || bad "enter_p gives S=$again, the line said $best"
exit $fail
