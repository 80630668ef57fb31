#!/usr/bin/env bash
# Times the purge of one month on sample roots of several sizes, next to a hand-written baseline
# that removes the same things in the same run:
#   - one sqlite3-shell DELETE of the purged cases (the schema's triggers take their reports);
#   - rm -rf of the purged reports' directories under "data" and "file";
#   - a small script that rewrites every notice box and notice count once, without the purged
#     reports' records and entries.
#
#   bash scripts/bench_purge.sh [CASES ...]     default: 100 1000 10000
#
# Each size gets one sample root (10 reports a case on average, one user for every ten cases,
# twelve months from January 2024), kept under build/bench-purge/<cases> for later runs; the
# purge takes the first six months. Every timed run starts from a fresh copy of that root, the
# tool and the baseline alternating, RUNS times each (3 by default); the medians are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
q8_install_deps
runs=${RUNS:-3}
month=202406
last_day=20240630
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100 1000 10000)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(q8_jobs)" --target q8nippodel q8sample >/dev/null
base=$PWD/build/bench-purge
mkdir -p "$base"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The baseline's notice script: every box and count file rewritten once without the purged ids.
cat >"$base/strip_notices.py" <<'EOF'
import glob, os, sys
root, ids = sys.argv[1], set(open(sys.argv[2]).read().split())
for path in glob.glob(os.path.join(root, "data/q8user/*/q8notice/[12]/notice")):
    data = open(path, "rb").read().split(b"\r\n")
    out, keep, record = [], True, []
    for line in data[:-1]:
        if line.startswith(b"object "):
            keep, record = line[7:].decode() not in ids, []
        record.append(line)
        if line == b"end":
            if keep:
                out.extend(record)
    open(path, "wb").write(b"".join(l + b"\r\n" for l in out))
for path in glob.glob(os.path.join(root, "data/q8user/*/q8notice/count")):
    lines = open(path, "rb").read().split(b"\r\n")[:-1]
    kept = [l for l in lines if not (l.startswith(b"_item=") and l[6:].decode() in ids)]
    open(path, "wb").write(b"".join(l + b"\r\n" for l in kept))
EOF

printf '%8s %9s %9s %10s %10s %7s %12s %12s\n' cases reports purged "tool s" "base s" ratio \
  "tool ms/rep" "base ms/rep"
for cases in "${sizes[@]}"; do
  sample=$base/$cases
  if [ ! -f "$sample/datadb/q8nippo.db" ]; then
    rm -rf "$sample"
    users=$((cases / 10 < 12 ? 12 : cases / 10))
    build/q8sample "$sample" --cases "$cases" --reports-per-case 10 --users "$users" --seed 1 \
      --from 202401 --months 12 >/dev/null
  fi
  db=$sample/datadb/q8nippo.db
  # What the purge takes, for the baseline (not timed).
  sqlite3 "$db" "SELECT DISTINCT a.nmid FROM Q8TT_NIPPO a JOIN Q8TT_NIPPO_MANAGE b ON b.ID = a.nmid
                 WHERE a.sdate <= '$last_day' AND a.nmid > 0" >"$base/cases.$cases"
  sqlite3 "$db" "SELECT ID FROM Q8TT_NIPPO WHERE nmid IN (SELECT nmid FROM Q8TT_NIPPO
                 WHERE sdate <= '$last_day' AND nmid > 0)" >"$base/reports.$cases"
  reports=$(sqlite3 "$db" "SELECT count(*) FROM Q8TT_NIPPO")
  purged=$(wc -l <"$base/reports.$cases")
  in_list=$(paste -sd, "$base/cases.$cases")

  tool_times=() base_times=()
  for ((run = 0; run < runs; run++)); do
    work=$base/work-tool
    rm -rf "$work"
    cp -a "$sample" "$work"
    sync
    t0=$(now)
    build/q8nippodel "$work" "$month" || { echo "q8nippodel failed: $?" >&2; exit 1; }
    t1=$(now)
    tool_times+=($((t1 - t0)))

    work=$base/work-base
    rm -rf "$work"
    cp -a "$sample" "$work"
    awk -v r="$work" '{ b = int($1 / 1000) + 1; print r "/data/q8nippo/" b "/" $1;
                        print r "/file/q8nippo/" b "/" $1 }' "$base/reports.$cases" >"$base/dirs"
    sync
    t0=$(now)
    sqlite3 "$work/datadb/q8nippo.db" "DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID IN ($in_list)"
    xargs rm -rf <"$base/dirs"
    python3 "$base/strip_notices.py" "$work" "$base/reports.$cases"
    t1=$(now)
    base_times+=($((t1 - t0)))

    if [ "$run" -eq 0 ]; then
      # Both must have done the same work: the same files and the same rows. The tool alone
      # leaves the status record and the lock files of the users it locked.
      for w in "$base/work-tool" "$base/work-base"; do
        find "$w/data/q8user" -name locksts -delete
        find "$w/data/q8user" -type d -name q8nippo -empty -delete
      done
      diff -rq --exclude=status --exclude=q8nippo.db "$base/work-tool" \
        "$base/work-base" >&2 || { echo "the tool and the baseline differ" >&2; exit 1; }
      dump() { sqlite3 "$1" .dump; }
      cmp -s <(dump "$base/work-tool/datadb/q8nippo.db") <(dump "$work/datadb/q8nippo.db") ||
        { echo "the databases differ" >&2; exit 1; }
    fi
  done
  rm -rf "$base/work-tool" "$base/work-base"
  tool=$(printf '%s\n' "${tool_times[@]}" | median)
  baseline=$(printf '%s\n' "${base_times[@]}" | median)
  awk -v c="$cases" -v r="$reports" -v p="$purged" -v t="$tool" -v b="$baseline" 'BEGIN {
    printf "%8d %9d %9d %10.2f %10.2f %7.2f %12.3f %12.3f\n", c, r, p, t / 1e9, b / 1e9, t / b,
      t / 1e6 / p, b / 1e6 / p }'
done
