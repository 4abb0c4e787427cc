#!/usr/bin/env bash
# The example data are what the tools make from the published coordinates: regenerate them
# into a scratch folder and compare with the files in examples/.
set -u
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$top/tools/make_examples.sh" "$work" > /dev/null || exit 1
fail=0
for f in "$work"/*/*; do
  rel=${f#"$work"/}
  if ! cmp -s "$f" "$top/examples/$rel"; then
    echo "examples/$rel differs from what the tools make:"; diff "$top/examples/$rel" "$f" | head -n 8
    fail=1
  fi
done
[ $fail = 0 ] && echo "every example file is what the tools make"
exit $fail
