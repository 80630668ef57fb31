#!/usr/bin/env bash
# Builds the tool and runs its main job on a sample data root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
q8_install_deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(q8_jobs)" --target q8nippodel q8probe
if [ ! -x build/q8sample ]; then
  echo "The purge is not built yet: q8nippodel only checks its arguments (exit 99)."
  set +e
  build/q8nippodel
  echo "q8nippodel exited with $?"
  exit 0
fi
