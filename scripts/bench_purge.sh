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
# tool and the baseline alternating, RUNS times each (3 by default). Printed per size: the medians
# of wall and CPU (user + system, children included) time, the wall and CPU ratios tool/baseline
# as the median of the runs' paired ratios (a pair shares the machine's load of its moment), and
# the CPU per purged report, and the tool's peak resident memory (the largest of its runs).
#
# A root too large for two working copies at once (a million reports take about 6 million inodes
# and 24 GB each) is checked by manifest: every path with its type and size, and the bytes of the
# notice files, the only files either side rewrites; each copy is removed once it is listed.
# MANIFEST=1 checks by manifest at any size.
#
# Q8NIPPODEL=path times another build of the tool (an older one, to compare) on the same roots.
# STRACE=1 adds one untimed run of the tool under strace -c -f and prints its system calls per
# purged report: all, opens, stats, fcntl (the share and paper locks), flock, copies.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
q8_install_deps time
runs=${RUNS:-3}
month=202406
last_day=20240630
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100 1000 10000)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(q8_jobs)" --target q8nippodel q8sample >/dev/null
tool_bin=${Q8NIPPODEL:-$PWD/build/q8nippodel}
base=$PWD/build/bench-purge
mkdir -p "$base"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Runs a command and writes "wall cpu" in seconds to the file $1; the command's own error output
# still reaches the terminal.
timed() {
  local out=$1 TIMEFORMAT='%3R %3U %3S'
  shift
  { time "$@" 2>&3; } 3>&2 2>"$out.raw"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$out.raw" >"$out"
}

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

# What the equality check compares when the copies cannot stand side by side: the tree less what
# only the tool leaves (the status, the log and the lock files), each path's type and size, and a
# digest of each notice box and count (a directory's size is left out: it keeps the room of the
# entries it once held, the tool's temporary files among them).
manifest() {
  (cd "$1" && find . \( -path ./data/q8nippo/status -o -path './log/*' -o -name locksts \) -prune \
     -o -printf '%y %s %p\n' | awk '$1 != "d" { print; next }
                                      $3 !~ /\/q8user\/[^/]+\/q8nippo$/ { print "d", $3 }' |
     sort &&
   find ./data/q8user -path '*/q8notice/*' -type f -print0 | sort -z | xargs -0r md5sum)
}

baseline() {
  # On its input: a million reports' cases are longer than one argument may be.
  sqlite3 "$1/datadb/q8nippo.db" <<<"DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID IN ($2);"
  xargs rm -rf <"$base/dirs"
  python3 "$base/strip_notices.py" "$1" "$3"
}

printf '%7s %8s %7s | %8s %8s %6s | %8s %8s %6s | %9s %9s | %7s\n' cases reports purged \
  "tool s" "base s" "wall x" "tool cpu" "base cpu" "cpu x" "tool ms/r" "base ms/r" "tool MB"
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

  # Two more copies of the sample must fit in the free inodes and blocks, with a tenth to spare.
  read -r free_inodes free_kb < <(df --output=iavail,avail -k "$base" | tail -1)
  # One walk for both: on a million reports each walk takes minutes.
  read -r sample_inodes sample_kb < <(find "$sample" -printf '%k\n' |
                                      awk '{ n++; kb += $1 } END { print n, kb }')
  by_manifest=${MANIFEST:-}
  if ((sample_inodes * 22 / 10 > free_inodes || sample_kb * 22 / 10 > free_kb)); then
    by_manifest=1
  fi

  rows=()
  peak_kb=0
  for ((run = 0; run < runs; run++)); do
    work=$base/work-tool
    rm -rf "$work"
    cp -a "$sample" "$work"
    sync
    timed "$base/time-tool" /usr/bin/time -f %M -o "$base/rss-tool" "$tool_bin" "$work" "$month" ||
      { echo "q8nippodel failed: $?" >&2; exit 1; }
    read -r tool_wall tool_cpu <"$base/time-tool"
    rss_kb=$(cat "$base/rss-tool")
    ((rss_kb > peak_kb)) && peak_kb=$rss_kb
    if [ -n "$by_manifest" ] && [ "$run" -eq 0 ]; then
      manifest "$work" >"$base/manifest-tool"
      sqlite3 "$work/datadb/q8nippo.db" .dump >"$base/dump-tool"
    fi
    [ -n "$by_manifest" ] && rm -rf "$work"

    work=$base/work-base
    rm -rf "$work"
    cp -a "$sample" "$work"
    awk -v r="$work" '{ b = int($1 / 1000) + 1; print r "/data/q8nippo/" b "/" $1;
                        print r "/file/q8nippo/" b "/" $1 }' "$base/reports.$cases" >"$base/dirs"
    sync
    timed "$base/time-base" baseline "$work" "$in_list" "$base/reports.$cases"
    read -r base_wall base_cpu <"$base/time-base"
    rows+=("$tool_wall $tool_cpu $base_wall $base_cpu")

    if [ -n "$by_manifest" ]; then
      if [ "$run" -eq 0 ]; then
        manifest "$work" >"$base/manifest-base"
        cmp -s "$base/manifest-tool" "$base/manifest-base" ||
          { echo "the tool and the baseline differ" >&2; exit 1; }
        cmp -s "$base/dump-tool" <(sqlite3 "$work/datadb/q8nippo.db" .dump) ||
          { echo "the databases differ" >&2; exit 1; }
      fi
      rm -rf "$work"
    elif [ "$run" -eq 0 ]; then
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
  col() { printf '%s\n' "${rows[@]}" | awk -v c="$1" '{ print $c }' | median; }
  paired() { printf '%s\n' "${rows[@]}" | awk -v t="$1" -v b="$2" '{ print $t / $b }' | median; }
  awk -v c="$cases" -v r="$reports" -v p="$purged" -v tw="$(col 1)" -v tc="$(col 2)" \
    -v bw="$(col 3)" -v bc="$(col 4)" -v wx="$(paired 1 3)" -v cx="$(paired 2 4)" \
    -v mb="$peak_kb" 'BEGIN {
    printf "%7d %8d %7d | %8.2f %8.2f %6.2f | %8.2f %8.2f %6.2f | %9.3f %9.3f | %7.1f\n",
      c, r, p, tw, bw, wx, tc, bc, cx, tc * 1e3 / p, bc * 1e3 / p, mb / 1024 }'

  if [ -n "${STRACE:-}" ]; then
    work=$base/work-tool
    rm -rf "$work"
    cp -a "$sample" "$work"
    strace -c -f -o "$base/strace.$cases" "$tool_bin" "$work" "$month" ||
      { echo "q8nippodel failed under strace: $?" >&2; exit 1; }
    rm -rf "$work"
    # strace -c: "% time, seconds, usecs/call, calls, errors, syscall"; errors may be blank.
    awk -v p="$purged" '
      $NF == "total" { all = $4 }
      $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" {
        n = $4; s = $NF
        if (s ~ /^(open|openat|openat2|creat)$/) opens += n
        if (s ~ /^(stat|lstat|fstat|newfstatat|fstatat64|statx)$/) stats += n
        if (s == "fcntl") locks += n
        if (s == "flock") flocks += n
        if (s ~ /^(copy_file_range|sendfile)$/) copies += n
      }
      END { printf "  strace per purged report: %.1f calls, %.1f opens, %.1f stats, %.1f fcntl, " \
                   "%.1f flock, %.1f copies\n", all / p, opens / p, stats / p, locks / p,
                   flocks / p, copies / p }' "$base/strace.$cases"
  fi
done
