#!/usr/bin/env bash
# Builds the tool, makes a sample data root and purges one month of it, twice, then says how to
# run it on one's own root.
#
#   bash scripts/demo.sh [MONTH]      MONTH as YYYYMM, 202402 by default
#
# The sample holds about 60 reports of 20 cases from January to June 2024; its root is
# build/demo/root and is made afresh on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
month=${1:-202402}
# The counts by month below compare YYYYMM texts; anything else is refused before the build.
if ! [[ $month =~ ^[0-9]{4}(0[1-9]|1[0-2])$ ]]; then
  echo "demo.sh: MONTH is a month YYYYMM (202402 by default), not '$month'" >&2
  exit 2
fi
. scripts/deps.sh
q8_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(q8_jobs)" --target q8nippodel q8sample q8probe

root=$PWD/build/demo/root
db=$root/datadb/q8nippo.db
rm -rf "$root"
mkdir -p "$(dirname "$root")"

echo
echo "== q8sample $root --cases 20 --seed 7"
build/q8sample "$root" --cases 20 --seed 7

# Report id and month of every report, taken before the purge so that what the purge removed can
# still be counted by month afterwards.
months=$(dirname "$root")/months
sqlite3 "$db" "select ID, substr(sdate, 1, 6) from Q8TT_NIPPO order by ID" >"$months"

show() {
  echo
  echo "-- $1"
  printf '%-8s %6s %6s %12s %12s %12s\n' month cases rows "report dirs" "attachments" "box entries"
  local m
  for m in $(cut -d'|' -f2 "$months" | sort -u); do
    local cases rows dirs=0 files=0 boxes=0 id
    cases=$(sqlite3 "$db" "select count(distinct nmid) from Q8TT_NIPPO where substr(sdate,1,6)='$m' and nmid>0")
    rows=$(sqlite3 "$db" "select count(*) from Q8TT_NIPPO where substr(sdate,1,6)='$m'")
    for id in $(grep "|$m\$" "$months" | cut -d'|' -f1); do
      local bucket=$((id / 1000 + 1))
      [ -d "$root/data/q8nippo/$bucket/$id" ] && dirs=$((dirs + 1))
      if [ -d "$root/file/q8nippo/$bucket/$id" ]; then
        files=$((files + $(find "$root/file/q8nippo/$bucket/$id" -type f | wc -l)))
      fi
      boxes=$((boxes + $(cat "$root"/data/q8user/*/q8notice/[12]/notice | grep -c "^object $id"$'\r'"\$" || true)))
    done
    printf '%-8s %6s %6s %12s %12s %12s\n' "$m" "$cases" "$rows" "$dirs" "$files" "$boxes"
  done
  printf 'case rows: %s, report rows: %s, addressee rows: %s, files under the root: %s\n' \
    "$(sqlite3 "$db" 'select count(*) from Q8TT_NIPPO_MANAGE')" \
    "$(sqlite3 "$db" 'select count(*) from Q8TT_NIPPO')" \
    "$(sqlite3 "$db" 'select count(*) from Q8TT_NIPPO_USER')" \
    "$(find "$root" -type f | wc -l)"
}

run() {
  echo
  echo "== q8nippodel $root $month"
  set +e
  build/q8nippodel "$root" "$month"
  local code=$?
  set -e
  echo "exit code: $code"
  echo "run-status record (data/q8nippo/status):"
  if [ -f "$root/data/q8nippo/status" ]; then
    tr -d '\r' <"$root/data/q8nippo/status" | sed 's/^/    /'
  else
    echo "    (none)"
  fi
  if [ -s "$root/log/q8nippodel.log" ]; then
    echo "log file (log/q8nippodel.log) decoded by q8probe log, last lines:"
    build/q8probe log "$root/log/q8nippodel.log" | tail -n 5 | sed 's/^/    /'
  fi
  echo "backups left in data/tmp: $(find "$root/data/tmp" -type f | wc -l)"
}

# The users' paper-lock files: the sample leaves some, empty; the purge opens one for every user
# it concerns, creating those that are missing, and never writes or deletes one.
locks() { find "$root/data/q8user" -name locksts | sort; }
show "the sample before the purge"
locks_before=$(locks)
later_before=$(sqlite3 "$db" "select count(*) from Q8TT_NIPPO where substr(sdate,1,6) > '$month'")
echo "users' lock files: $(grep -c . <<<"$locks_before" || true)"
run
show "after the purge of $month"
later_after=$(sqlite3 "$db" "select count(*) from Q8TT_NIPPO where substr(sdate,1,6) > '$month'")
echo "A purge takes whole cases: every case with a report dated up to the month's last day goes"
echo "with all its reports, also those of later months ($((later_before - later_after)) reports after $month went;"
echo "the later months' cases that had no report up to $month stay)."
echo "form-part attachment directories kept: $(find "$root/file/q8nippo/formdiv" -mindepth 3 -maxdepth 3 -type d | wc -l)"
echo "reports without a case, never purged: $(sqlite3 "$db" 'select count(*) from Q8TT_NIPPO where ifnull(nmid, 0) = 0')"
locks_after=$(locks)
echo "users' lock files: $(grep -c . <<<"$locks_after" || true), of which the purge created" \
  "$(comm -13 <(echo "$locks_before") <(echo "$locks_after") | grep -c . || true);" \
  "empty: $(find "$root/data/q8user" -name locksts -empty | wc -l)"

before=$(cd "$root" && find . -type f ! -name status ! -name '*.log' -exec md5sum {} + | sort)
run
after=$(cd "$root" && find . -type f ! -name status ! -name '*.log' -exec md5sum {} + | sort)
if [ "$before" = "$after" ]; then
  echo "the second run found nothing to purge: every other file is byte for byte as it was"
else
  echo "the second run changed files:"
  diff <(echo "$before") <(echo "$after") || true
fi

echo
echo "To purge a month of your own data root (a copy first, to see what goes):"
echo "    build/q8nippodel /path/to/root YYYYMM      (a blank in the root written as '*')"
echo "then read the exit code, then data/q8nippo/status under the root, then the log:"
echo "    build/q8probe log LOGFILE      (the file that \"logpath\" in data/q8app names)"
