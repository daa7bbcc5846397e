#!/usr/bin/env bash
# The agent at rest with a large Trash. For 0, 10,000 and 100,000 preserved files (a
# node_modules-like tree: packages of five folders with ten small files each) it prints:
#   - the agent's CPU time over an idle minute (its idle rescans run every 11 s meanwhile,
#     once a tree has been found settled),
#   - how many inodes in the Trash and the items folder changed over that minute,
# and for 100,000 files also
#   - the time from trashing the tree until its record is written (the agent waits for one
#     quiet second first) and the agent's CPU time for it, against `cp -al` of the same tree,
#   - the agent's CPU time for one mount and unmount of an unrelated file system (measured
#     with nothing preserved, where the idle rate is steady).
#
#   bench/agent_at_rest.sh [build-dir]        (root: it mounts in a namespace of its own)
#   IDLE_SECONDS=15 bench/agent_at_rest.sh    (a shorter idle window)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
seconds=${IDLE_SECONDS:-60}
mounts=${MOUNT_CYCLES:-20}
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }

if [ -z "${TM_BENCH_ISOLATED:-}" ]; then
  exec env TM_BENCH_ISOLATED=1 unshare --mount --propagation private "$0" "$build"
fi

work=$(mktemp -d /tmp/trovemark-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  umount "$work/unrelated" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/agent_support.sh"
start_bus "$work"

# The tree of $2 files at $1.
make_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
made = package = 0
while made < count:
    for sub in ("", "lib", "lib/util", "dist", "dist/esm"):
        folder = os.path.join(root, f"package{package}", sub)
        os.makedirs(folder, exist_ok=True)
        for i in range(min(10, count - made)):
            with open(os.path.join(folder, f"file{i}.js"), "w") as f:
                f.write("module.exports = 1;\n")
            made += 1
    package += 1
PY
}

# Every item below the folders with its inode, status-change and modification times.
inode_times() { find "$@" -printf '%i %C@ %T@ %p\n' 2> /dev/null | sort -u; }

now() { date +%s.%N; }
# The process's CPU time so far in whole clock ticks, all its threads, ended ones too.
cpu_ticks_ms() { awk -v t="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$1/stat"; }
elapsed_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

echo "TrovemarkAgent at rest, $(nproc) cores; idle window $seconds s"
for files in 0 10000 100000; do
  home=$work/home-$files
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
  mkdir -p "$XDG_DATA_HOME/Trash/files" "$XDG_DATA_HOME/Trash/info" "$XDG_CONFIG_HOME" "$home/work"
  settings > "$home/.TrovemarkSettings.plist"
  items=$home/.TrovemarkItems
  [ "$files" -gt 0 ] && make_tree "$home/work/node_modules" "$files"

  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
  agent_pid=$!
  pids+=("$agent_pid")
  for _ in $(seq 200); do [ -d "$items/Trashed" ] && break; sleep 0.1; done
  [ -d "$items/Trashed" ] || { echo "the agent did not start protecting the home Trash" >&2; exit 1; }

  if [ "$files" -gt 0 ]; then
    recorded() { find "$items/Trashed" -mindepth 2 -maxdepth 2 -name '*.plist' | grep -q .; }
    ticks0=$(cpu_ticks_ms "$agent_pid")
    start=$(now)
    trash-put "$home/work/node_modules"
    until recorded; do sleep 0.01; done
    preserve_ms=$(elapsed_ms "$start" "$(now)")
    preserve_cpu=$(( $(cpu_ticks_ms "$agent_pid") - ticks0 ))
    start=$(now)
    cp -al "$XDG_DATA_HOME/Trash/files/node_modules" "$work/copy"
    cp_ms=$(elapsed_ms "$start" "$(now)")
    rm -rf "$work/copy"
    [ "$files" -eq 100000 ] &&
      printf '  preserve %6d files: agent %6s ms from trashing to record (1000 of them the quiet wait), %s ms CPU; cp -al %6s ms\n' \
        "$files" "$preserve_ms" "$preserve_cpu" "$cp_ms"
  fi

  sleep 3  # the preservation's own changes grow older than a clock tick
  # and the next idle rescan finds the tree settled (and watched): rest begins after it.
  [ "$files" -gt 0 ] && sleep 9
  # The first check makes "Deleted", once in the agent's life: rest begins after it.
  for _ in $(seq 400); do [ -d "$items/Deleted" ] && break; sleep 0.1; done
  before=$(inode_times "$XDG_DATA_HOME/Trash" "$items")
  cpu=$(cpu_ms "$agent_pid" "$seconds")
  after=$(inode_times "$XDG_DATA_HOME/Trash" "$items")
  changed=$(comm -13 <(echo "$before") <(echo "$after") | cut -d' ' -f1 | sort -u | wc -l)
  comm -13 <(echo "$before") <(echo "$after") | head -5 | sed 's/^/    changed: /'
  printf '  %6d preserved files: CPU %7s ms per %s s idle (%s), inodes changed at rest: %s\n' \
    "$files" "$cpu" "$seconds" "$(cpu_method "$agent_pid")" "$changed"

  # With nothing preserved the idle rate is steady enough to take off a short window.
  if [ "$files" -eq 0 ]; then
    mkdir -p "$work/unrelated"
    window=$((mounts * 2 / 10 + 2))
    cpu_file=$(mktemp)
    ( cpu_ms "$agent_pid" "$window" > "$cpu_file" ) &
    cpu_job=$!
    for _ in $(seq "$mounts"); do
      mount -t tmpfs -o size=1M none "$work/unrelated"; sleep 0.1
      umount "$work/unrelated"; sleep 0.1
    done
    wait "$cpu_job"
    busy=$(cat "$cpu_file"); rm -f "$cpu_file"
    awk -v b="$busy" -v i="$cpu" -v n="$mounts" -v w="$window" -v s="$seconds" \
      'BEGIN { printf "  mount and unmount of an unrelated tmpfs: %.2f ms of agent CPU each (%d cycles, idle rate taken off)\n", (b - i * w / s) / n, n }'
  fi

  kill "$agent_pid"; wait "$agent_pid" 2>/dev/null || true
  rm -rf "$home"
done
