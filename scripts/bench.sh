#!/usr/bin/env bash
# Runs every benchmark with a goal at a short setting and prints one line per
# goal: the figure as min / median / max, the goal, and ✔ or ✘ (the median is
# judged). Each benchmark ends its output with "goal NAME MIN/MEDIAN/MAX OP
# GOAL" lines; their whole output is kept in build/bench-logs.
#
# Not a test (a timing is not one): run it on every change to a codec, the
# build road or the window, on a machine as quiet as you can find; the
# "at load 2" lines run two busy loops per core beside both sides.
#
# Each line also says how busy the machine was over that benchmark's run,
# sampled every half second from its start to its end: the 1-minute load
# average (min-max, mean) and the tasks of other programs that were running
# or waiting for a processor ("others", min-max, mean: every runnable
# thread of the machine less the benchmark's own and the sampler's).
#
#   scripts/bench.sh [--only NAME]...
#
# --only runs the benchmarks whose name contains NAME (lzma, bundle,
# squashfs, build, rar5, batch, start, idle, ui). Exit code 1 when a goal is
# missed or a benchmark failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only+=("$2"); shift 2 ;;
    *) echo "usage: bench.sh [--only NAME]..." >&2; exit 2 ;;
  esac
done
wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local o
  for o in "${only[@]}"; do [[ "$1" == *"$o"* ]] && return 0; done
  return 1
}

bin="$root/build/linux/bench"
logs="$root/build/bench-logs"
mkdir -p "$logs"
cmake --preset linux >/dev/null && cmake --build --preset linux -j "$(nproc)" >/dev/null || {
  echo "bench.sh: the linux preset does not build" >&2
  exit 1
}
lavapipe=$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

lines=()
failed=0
# Each benchmark runs as a job of its own (its own process group), so that
# the sampler can tell its threads from the other programs'; an interrupt
# stops it too.
set -m
job= sampler=
trap '[ -n "$job" ] && kill -- -"$job" 2>/dev/null; [ -n "$sampler" ] && kill "$sampler" 2>/dev/null; exit 130' INT TERM
# sample_load PGID FILE: every half second until stopped, one line "LOAD1
# OTHERS" into FILE.
sample_load() {
  local pgid=$1 file=$2
  while :; do
    local load
    load=$(cut -d ' ' -f 1 /proc/loadavg)
    # Runnable threads: the benchmark's, the others' (ps itself among them).
    ps -L -e -o pgid=,stat= | awk -v g="$pgid" -v l="$load" \
      '$2 ~ /^R/ && $1 != g { all++ } END { printf "%s %d\n", l, all - 1 }'
    sleep 0.5
  done >"$file"
}
# load_text FILE: "load MIN-MAX (mean M), others MIN-MAX (mean M)".
load_text() {
  awk 'NR == 1 { lmin = lmax = $1; omin = omax = $2 }
       { if ($1 < lmin) lmin = $1; if ($1 > lmax) lmax = $1; if ($2 < omin) omin = $2; if ($2 > omax) omax = $2
         ls += $1; os += $2; n++ }
       END { if (n) printf "load %.1f-%.1f (mean %.1f), others %d-%d (mean %.1f)", lmin, lmax, ls / n, omin, omax, os / n
             else printf "load unknown" }' "$1"
}
# run NAME COMMAND...: runs one benchmark, keeps its output and takes its
# goal lines.
run() {
  local name=$1
  shift
  wanted "$name" || return 0
  printf 'bench.sh: %s ...\n' "$name" >&2
  local log="$logs/$name.log" samples="$logs/$name.load" started=$SECONDS
  "$@" </dev/null >"$log" 2>&1 &
  job=$!
  sample_load "$job" "$samples" &
  sampler=$!
  wait "$job"
  local rc=$?
  kill "$sampler" 2>/dev/null
  wait "$sampler" 2>/dev/null
  job= sampler=
  local load
  load=$(load_text "$samples")
  if ! grep -q '^goal ' "$log"; then
    lines+=("$(printf '%-42s %-24s %-8s %s' "$name" "(no figure)" "" "✘ failed with exit code $rc, see $log")")
    failed=1
    return
  fi
  while read -r _ goal figure op target; do
    local median=${figure#*/}
    median=${median%/*}
    local mark=✔
    if ! awk -v m="$median" -v t="$target" -v op="$op" \
        'BEGIN { exit !((op == ">=" && m >= t) || (op == "<=" && m <= t)) }'; then
      mark=✘
      failed=1
    fi
    [ "$rc" -eq 0 ] || { mark="✘ (exit code $rc)"; failed=1; }
    lines+=("$(printf '%-42s %-24s %-8s %s  (%d s, %s)' "$goal" "$figure" "$op $target" "$mark" \
      $((SECONDS - started)) "$load")")
  done < <(grep '^goal ' "$log")
}

run lzma "$bin/lzma_bench/lzma_bench" --contents --pairs 7 --peer-pairs 31
run lzma_sizes "$bin/lzma_bench/lzma_bench" --sizes --pairs 5
if command -v 7zz >/dev/null; then
  run lzma_7zz "$bin/lzma_bench/lzma_bench" --peer-7zz --pairs 31
  run lzma_7zz_load2 "$bin/lzma_bench/lzma_bench" --peer-7zz --pairs 31 --load 2
else
  echo "bench.sh: 7zz is not installed: the LZMA decoder's lines against 7-Zip were left out" >&2
fi
# The unpack against a bound it measures in the same run (the largest of 8
# threads decoding only, 8 threads writing the same files only, the slowest
# stream alone and the processor time of both over 8 processors; plus this
# program's start and exit as a whole process), against one-thread liblzma,
# and against `xz -T8 -dc | tar x` and `7zz x` of the same tree; 5 rounds,
# as the goals are stated.
command -v 7zz >/dev/null || echo "bench.sh: 7zz is not installed: the unpack's line against 7-Zip was left out" >&2
run bundle "$bin/bundle_bench/bundle_bench" --scale 0.25 --runs 5 --dir "$scratch/bundle"
# The full-size bundle takes minutes to pack: its tree, bundle and the peers'
# archives are kept in build/bench-cache (about 1.1 GB) for the next run.
run bundle_full "$bin/bundle_bench/bundle_bench" --scale 1 --runs 5 --dir "$root/build/bench-cache/bundle-1" \
  --keep --reuse
run squashfs "$bin/squashfs_bench/squashfs_bench" --scale 0.12 --runs 3 --dir "$scratch/squashfs"
# The build against ninja, 5 rounds each: one after the other on all
# processors, on two and beside two busy loops a processor (wall time), and
# both at once on the same processors (processor time).
run build_quiet "$bin/build_bench/build_bench" --files 200 --rounds 5 --load 0 --dir "$scratch/build"
run build_2cores taskset -c 0,1 "$bin/build_bench/build_bench" --files 200 --rounds 5 --load 0 --no-check \
  --dir "$scratch/build"
run build_load2 "$bin/build_bench/build_bench" --files 200 --rounds 5 --load 2 --no-check --dir "$scratch/build"
run build_side_by_side "$bin/build_bench/build_bench" --files 200 --rounds 5 --load 0 --no-check --side-by-side \
  --dir "$scratch/build"
# RAR5 to standard output against 7zz and bsdtar at four sizes, 31 pairs
# each (a whole process's user time varies by a quarter from run to run),
# quiet and beside two busy loops a processor; to files at 32 MiB.
run rar5 "$bin/rar5_bench/rar5_bench" --mb 16,32,64,200 --pairs 31 --mode stdout
run rar5_load2 "$bin/rar5_bench/rar5_bench" --mb 16,32,64,200 --pairs 31 --load 2 --mode stdout
run rar5_files "$bin/rar5_bench/rar5_bench" --mb 32 --pairs 7 --mode files
run rar5_files_load2 "$bin/rar5_bench/rar5_bench" --mb 32 --pairs 7 --load 2 --mode files
run batch "$bin/batch_bench/batch_bench"
if [ -n "$lavapipe" ]; then
  run start env VK_ICD_FILENAMES="$lavapipe" "$bin/start_bench/start_bench" --rounds 5
  run idle "$bin/idle_bench/idle_bench" --seconds 10
  run ui_idle env VK_ICD_FILENAMES="$lavapipe" "$bin/ui_bench/ui_bench" --idle --seconds 5 --rounds 3
  # The Windows build under wine, when it is built and wine is there. Five
  # stretches: wine's server works in bursts of 30-60 ms of its own, which
  # land in single stretches (with the launcher running or stopped) and can
  # move a median of three by a whole burst.
  windows_launcher="$root/build/windows/launcher/quillmarsh-launcher.exe"
  if command -v wine >/dev/null 2>&1 && [ -f "$windows_launcher" ]; then
    run ui_idle_wine env VK_ICD_FILENAMES="$lavapipe" "$bin/ui_bench/ui_bench" --idle --seconds 5 --rounds 5 \
      --wine "$windows_launcher"
  fi
  run ui_option_change "$bin/ui_bench/ui_bench" --option-change --frames 200
else
  echo "bench.sh: no lavapipe driver: the window's benchmarks were left out" >&2
fi

printf '\n%-42s %-24s %-8s %s\n' "goal" "min/median/max" "" "median meets it"
printf '%s\n' "${lines[@]}"
exit "$failed"
