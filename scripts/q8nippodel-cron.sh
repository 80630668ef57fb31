#!/bin/bash
# q8nippodel-cron.sh DATAROOT YYYYMM: runs the purge for cron. The tool itself prints nothing, so
# a failed run would send no mail; this prints its exit code, the run-status record and the entry
# the run wrote to the log, and exits with the tool's code. A run that succeeds prints nothing.
#
# The programs are taken from PATH, or from Q8NIPPODEL and Q8PROBE. The root is read as the tool
# reads it: '*' stands for a blank and '\' separates folders.
set -u
if [ $# -ne 2 ]; then
  echo "usage: q8nippodel-cron.sh DATAROOT YYYYMM" >&2
  exit 2
fi
root=$1
month=$2
tool=${Q8NIPPODEL:-q8nippodel}
probe=${Q8PROBE:-q8probe}
dir=${root//\*/ }
dir=${dir//\\//}

# The log is the file "logpath" names in record 1 of the settings. What it gains during the run is
# this run's entry: a run may write none, and an older one would be taken for its own.
log=$("$probe" datafile "$dir" q8app get 1 2>/dev/null | sed -n 's/^logpath=\([^\r]*\)\r*$/\1/p')
size() { if [ -n "$log" ] && [ -f "$log" ]; then stat -c %s "$log"; else echo 0; fi; }
before=$(size)

"$tool" "$root" "$month"
rc=$?
[ "$rc" -eq 0 ] && exit 0

echo "q8nippodel $root $month: exit $rc"
status="$dir/data/q8nippo/status"
if [ -f "$status" ]; then
  echo "status record: $(sed -n 's/^status=\([^\r]*\)\r*$/\1/p' "$status")"
else
  echo "status record: none"
fi
if [ -z "$log" ]; then
  echo "log: none: data/q8app names no logpath"
else
  after=$(size)
  # A log cut meanwhile is read from its start.
  [ "$after" -lt "$before" ] && before=0
  if [ "$after" -eq "$before" ]; then
    echo "log: this run wrote no entry to $log"
  else
    echo "log entry of this run ($log):"
    tail -c "+$((before + 1))" "$log" | "$probe" log
  fi
fi
exit "$rc"
