#!/usr/bin/env bash
# The agent at rest: its resident memory and CPU time over 60 idle seconds while it protects
# the home Trash and one loop-mounted volume, beside a reference idle watcher of the same two
# Trash folders (gio monitor, GLib's own file monitor) measured in the same run.
#
#   bench/agent_idle.sh [build-dir]        (root: it mounts a volume in a namespace of its own)
#   IDLE_SECONDS=10 bench/agent_idle.sh    (a shorter run)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
seconds=${IDLE_SECONDS:-60}
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }

# The volume is mounted in a private mount namespace, so nothing outside sees it.
if [ -z "${TM_BENCH_ISOLATED:-}" ]; then
  exec env TM_BENCH_ISOLATED=1 unshare --mount --propagation private "$0" "$build"
fi

work=$(mktemp -d /tmp/trovemark-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  umount "$work/volume" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/agent_support.sh"

uid=$(id -u)
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
settings > "$HOME/.TrovemarkSettings.plist"

truncate -s 64M "$work/volume.img"
mkfs.ext4 -q -F "$work/volume.img"
mkdir "$work/volume"
mount -o loop "$work/volume.img" "$work/volume"
mkdir -m 1777 "$work/volume/.Trovemark"
settings > "$work/volume/.Trovemark/$uid.plist"

start_bus "$work"

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
agent_pid=$!
pids+=("$agent_pid")
ready() { [ -d "$HOME/.TrovemarkItems/Trashed" ] && [ -d "$work/volume/.Trovemark/$uid/Trashed" ]; }
for _ in $(seq 200); do ready && break; sleep 0.1; done
ready || { echo "the agent did not start protecting both places" >&2; exit 1; }

gio monitor "$XDG_DATA_HOME/Trash/files" "$work/volume/.Trash-$uid/files" > /dev/null &
reference_pid=$!
pids+=("$reference_pid")
sleep 1

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
ticks=$(getconf CLK_TCK)
tick_ms() { awk -v t="$ticks" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$1/stat"; }
task_clock_ms() { awk -F, '$3 == "task-clock" { printf "%.1f", $1 }' "$1"; }

agent_rss0=$(rss_kb "$agent_pid"); reference_rss0=$(rss_kb "$reference_pid")
# perf counts every thread's CPU time to the microsecond, threads that start and end meanwhile
# too; without it /proc has only whole clock ticks (10 ms each), too coarse for a few ms.
if command -v perf > /dev/null && perf stat -e task-clock -p "$agent_pid" -o /dev/null true 2> /dev/null; then
  precision="perf task-clock"
  perf stat -e task-clock -x, -o "$work/cpu.agent" -p "$agent_pid" sleep "$seconds" &
  perf_agent=$!
  perf stat -e task-clock -x, -o "$work/cpu.reference" -p "$reference_pid" sleep "$seconds" &
  perf_reference=$!
  wait "$perf_agent" "$perf_reference"
  agent_cpu=$(task_clock_ms "$work/cpu.agent"); reference_cpu=$(task_clock_ms "$work/cpu.reference")
else
  precision="clock ticks of 1/$ticks s"
  agent_cpu0=$(tick_ms "$agent_pid"); reference_cpu0=$(tick_ms "$reference_pid")
  sleep "$seconds"
  agent_cpu=$(( $(tick_ms "$agent_pid") - agent_cpu0 )); reference_cpu=$(( $(tick_ms "$reference_pid") - reference_cpu0 ))
fi
agent_rss=$(rss_kb "$agent_pid"); reference_rss=$(rss_kb "$reference_pid")

echo "idle for $seconds s, home Trash and one volume protected (Qt offscreen), $(nproc) cores, CPU by $precision:"
printf '  %-28s RSS %6s kB -> %6s kB   CPU time %7s ms\n' \
  "TrovemarkAgent" "$agent_rss0" "$agent_rss" "$agent_cpu" \
  "gio monitor (reference)" "$reference_rss0" "$reference_rss" "$reference_cpu"
