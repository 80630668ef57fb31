#!/usr/bin/env bash
# Fails when library code looks at a path past the three-way look of core/filesys.h: a direct
# platform::Stat, platform::LinkStat or platform::FindFiles, or GetFileSizeByStat, outside
# platform/ and core/filesys.*. A failed look read as "not there" skips a step or takes it for
# done; LookAt, ListAt and what is built on them tell "not found" from a look that failed.
# Usage: check_looks.sh [source root]; prints every offending line.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

folders=()
for folder in core formparts nippo tools; do
  [ -d "$folder" ] && folders+=("$folder")
done
pattern='(platform::(Stat|LinkStat|FindFiles)|GetFileSizeByStat)[[:space:]]*\('

status=0
if [ ${#folders[@]} -gt 0 ]; then
  while IFS=: read -r file line text; do
    case $file in core/filesys.h | core/filesys.cpp) continue ;; esac
    # A comment may name the calls.
    [[ $text =~ ^[[:space:]]*// ]] && continue
    echo "$file:$line: looks past core/filesys.h: ${text#"${text%%[![:space:]]*}"}"
    status=1
  done < <(grep -rnE --include='*.h' --include='*.cpp' "$pattern" "${folders[@]}" | sort || true)
fi
[ $status -eq 0 ] && echo "looks: every look goes through core/filesys.h"
exit $status
