#!/usr/bin/env bash
# Checks that every include of src/ points to the same floor or one below it. The floors, from
# the ground up, are listed in src/README.md; a folder not listed there is refused too, so a
# new folder must be given its floor before it can be used.
set -euo pipefail
src="$(cd "$(dirname "$0")/../src" && pwd)"

floor_of() {
  case "$1" in
    core) echo 0 ;;
    calc | builder) echo 1 ;;
    experiment | search) echo 2 ;;
    output | plot) echo 3 ;;
    driver) echo 4 ;;
    batch | prepare) echo 5 ;;
    app) echo 6 ;;
    *) echo -1 ;;
  esac
}

bad=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  from="${rel%%/*}"
  ff=$(floor_of "$from")
  if [ "$ff" -lt 0 ]; then
    echo "src/$rel: folder '$from' has no floor in tools/check_floors.sh"; bad=1; continue
  fi
  while IFS= read -r inc; do
    to="${inc%%/*}"
    tf=$(floor_of "$to")
    if [ "$tf" -lt 0 ] || [ "$tf" -gt "$ff" ]; then
      echo "src/$rel includes \"$inc\": $from (floor $ff) may not include $to (floor $tf)"; bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.hpp' | sort)
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "floors: every include of src/ points to its own floor or one below"
