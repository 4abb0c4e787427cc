#!/usr/bin/env bash
# The script that `dezidero setup` writes for the Be(BTZ)2 example from its published CIF and
# reflection list, compared byte for byte with tests/setup/bebtz.expected. UPDATE_GOLDEN=1
# rewrites the expected script instead.
set -u
prog=$1 top=$2
exp=$top/tests/setup/bebtz.expected
cd "$top/examples/bebtz" || exit 2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$prog" setup --molecule published.cif --lambda 1.5406 --reflections bebtz.gsas \
  --keep-hydrogens --cut Be1-O1 --cut Be1-O2 --title bebtz --name bebtz > "$out" || exit 1
if [ "${UPDATE_GOLDEN:-}" = 1 ]; then cp "$out" "$exp"; echo "updated $exp"; exit 0; fi
diff "$exp" "$out" && exit 0
echo "the written script differs (< expected, > actual)"
exit 1
