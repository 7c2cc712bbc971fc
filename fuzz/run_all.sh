#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, one after the
# other, one job each, and prints runs, speed, coverage and findings.
#
#   fuzz/run_all.sh SECONDS [CORPUS_DIR] [TARGET...]
#
# CORPUS_DIR (default /tmp/zeltran-fuzz) receives a corpus folder, a log and
# the findings of each target; keep it outside the repository. The seeds in
# fuzz/corpus/ are read, never written. ZEL_FUZZ_BUILD names the build folder
# (default build-fuzz in the repository).
set -u

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [CORPUS_DIR] [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
out=${1:-/tmp/zeltran-fuzz}
[[ $# -gt 0 ]] && shift
here=$(cd "$(dirname "$0")" && pwd)
build=${ZEL_FUZZ_BUILD:-$here/../build-fuzz}
build=$(cd "$build" && pwd) || exit 2
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(readtic config description msgappend msgbase archive key_decoder)

out=$(realpath -m "$out")
case "$out/" in
  "$(cd "$here/.." && pwd)"/*) echo "$0: keep the corpora outside the repository" >&2; exit 2 ;;
esac
mkdir -p "$out" || exit 2

status=0
printf '%-12s %12s %9s %8s %8s %9s\n' target runs runs/s cov ft findings
for t in "${targets[@]}"; do
  binary=$build/fuzz/${t}_fuzz
  if [[ ! -x $binary ]]; then
    echo "$0: no $binary (build the fuzz targets first)" >&2
    status=2
    continue
  fi
  corpus=$out/$t
  artifacts=$out/$t-findings
  mkdir -p "$corpus" "$artifacts"
  extra=()
  [[ -f $here/$t.dict ]] && extra+=("-dict=$here/$t.dict")
  # A finding ends the run early; the time left is not made up.
  "$binary" "${extra[@]}" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$here/corpus/$t" >"$out/$t.log" 2>&1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$out/$t.log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$out/$t.log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -1)
  cov=$(awk '{print $2}' <<<"$last")
  ft=$(awk '{print $4}' <<<"$last")
  findings=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  speed=-
  [[ -n $runs && -n $time && $time -gt 0 ]] && speed=$((runs / time))
  printf '%-12s %12s %9s %8s %8s %9s\n' "$t" "${runs:--}" "$speed" "${cov:--}" "${ft:--}" "$findings"
  if [[ $findings -gt 0 ]]; then
    status=1
    find "$artifacts" -type f | sed 's/^/    /'
  fi
done
exit $status
