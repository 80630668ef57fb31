#!/usr/bin/env bash
# Fails when a library file includes a header of a layer above its own. Dependencies point down
# only: nippo -> formparts -> core/object -> core/db -> core -> platform. The one sanctioned reach
# upwards: core/db's object-level SQL (q8cddb) loads objects and lists through core/object's own
# interfaces. Usage: check_layers.sh [source root]; prints every offending include.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# folder (files directly in it, or below it with /**) | include prefixes it must not use
rules=(
  "platform/**|core/ formparts/ nippo/"
  "core|core/db/ core/object/ formparts/ nippo/"
  "core/db/**|core/object/ formparts/ nippo/"
  "core/object/**|formparts/ nippo/"
  "formparts/**|nippo/"
)
# file | include prefix it may use all the same
exceptions=(
  "core/db/q8cddb.cpp|core/object/"
  "core/db/q8cddb.h|core/object/"
)

files_of() {
  local folder=$1
  [ -d "${folder%/\*\*}" ] || return 0
  if [[ $folder == *'/**' ]]; then
    find "${folder%/\*\*}" -type f \( -name '*.h' -o -name '*.cpp' \)
  else
    find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \)
  fi
}

excepted() {
  local file=$1 header=$2 entry
  for entry in "${exceptions[@]}"; do
    [[ $file == "${entry%%|*}" && $header == "${entry#*|}"* ]] && return 0
  done
  return 1
}

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  read -r -a forbidden <<<"${rule#*|}"
  while IFS= read -r file; do
    file=${file#./}
    while IFS=: read -r line header; do
      for prefix in "${forbidden[@]}"; do
        if [[ $header == "$prefix"* ]] && ! excepted "$file" "$header"; then
          echo "$file:$line: includes $header, a layer above ${folder%/\*\*}/"
          status=1
        fi
      done
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
  done < <(files_of "$folder")
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
