#!/bin/bash
# Runs every fuzz target of build/fuzz for SECONDS (default 300), JOBS at a
# time (default 3), each from its seeds (fuzz/seeds/<name>) into a corpus of
# its own under build/fuzz/corpus/<name>; crashes land in
# build/fuzz/crashes/<name>/ and each run's output in build/fuzz/logs/<name>.log.
#   fuzz/run_all.sh [SECONDS] [JOBS] [target ...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
jobs=${2:-3}
[ $# -ge 2 ] && shift 2 || shift $#
out="$root/build/fuzz"
targets=${*:-$(cd "$out/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}
mkdir -p "$out/corpus" "$out/crashes" "$out/logs"
run() {
  name=$1
  mkdir -p "$out/corpus/$name" "$out/crashes/$name"
  dict=""
  [ -f "$root/fuzz/dict/$name.dict" ] && dict="-dict=$root/fuzz/dict/$name.dict"
  seeds=""
  [ -d "$root/fuzz/seeds/$name" ] && seeds="$root/fuzz/seeds/$name"
  # The targets work in scratch folders of their own: every path absolute.
  if "$out/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 $dict \
       -artifact_prefix="$out/crashes/$name/" "$out/corpus/$name" $seeds >"$out/logs/$name.log" 2>&1; then
    echo "$name: $(grep -E '^#[0-9]+.*(DONE|pulse)' "$out/logs/$name.log" | tail -1)"
  else
    echo "$name: FOUND something, see $out/logs/$name.log"
  fi
}
running=0
for t in $targets; do
  run "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
