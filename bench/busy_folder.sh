#!/usr/bin/env bash
# A kept folder that a program writes in, against the same folder at rest: a folder of 1 GB
# (files of random bytes and a log) trashed on a stick and kept, then watched for a phase at rest
# and a phase while a program appends a line to the log every 0.3 s. For each phase it prints
#   - the agent's CPU time per minute (and the FUSE server's, on exFAT),
#   - the delay from trashing a small file until its entry holds it and its record (least,
#     median and most of ten, trashed one every tenth of the phase),
#   - the items folder's size at the phase's end (as du counts it, and what it holds beyond the
#     Trash: a hard link counts once), and the kept copies of the folder in "Trashed" and "Deleted",
# and for reference the CPU time that `cp` takes to copy the log once. Each kind of stick (exFAT
# through exfat-fuse, ext4) runs at once with its own agent, in a mount namespace of its own.
#
#   bench/busy_folder.sh [build-dir] [minutes]   (root: it mounts; each phase lasts `minutes`, default 10)
#   KINDS=exfat bench/busy_folder.sh             (one kind only)
#   FOLDER_MB=256 bench/busy_folder.sh           (a smaller folder)
#   REST_MINUTES=3 bench/busy_folder.sh          (a shorter phase at rest)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
minutes=${2:-10}
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }
folder_mb=${FOLDER_MB:-1024}
rest_minutes=${REST_MINUTES:-$minutes}
here=$(dirname "$(realpath "$0")")

# One kind, in a mount namespace of its own: its own stick, home, bus and agent.
if [ -n "${TM_BENCH_KIND:-}" ]; then
  kind=$TM_BENCH_KIND
  work=$(mktemp -d "/tmp/trovemark-busy-$kind.XXXXXX")
  pids=()
  top=$work/stick
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    umount "$top" 2>/dev/null || true
    [ -n "${device:-}" ] && for _ in $(seq 100); do losetup -d "$device" 2>/dev/null && break; sleep 0.1; done
    rm -rf "$work"
  }
  trap cleanup EXIT
  source "$here/agent_support.sh"
  start_bus "$work"

  # Room for the folder kept many times over, where each change may cost a copy.
  truncate -s "$(( folder_mb * 32 + 2048 ))M" "$work/stick.img"
  case $kind in
    exfat) mkfs.exfat "$work/stick.img" > /dev/null ;;
    ext4) mkfs.ext4 -q -F "$work/stick.img" 2> /dev/null ;;
  esac
  device=$(losetup -f --show "$work/stick.img")
  mkdir -p "$top"
  fuse=
  case $kind in
    exfat) mount.exfat-fuse "$device" "$top" >&2
      for pid in $(pgrep -x mount.exfat-fus); do
        tr '\0' ' ' < "/proc/$pid/cmdline" | grep -qF " $top" && fuse=$pid
      done ;;
    ext4) mount "$device" "$top" ;;
  esac
  mkdir -p "$top/.Trovemark" "$top/work/album"
  chmod 1777 "$top/.Trovemark" 2> /dev/null || true
  settings > "$top/.Trovemark/$(id -u).plist"
  items=$top/.Trovemark/$(id -u)
  trash=$top/.Trash-$(id -u)/files
  for i in $(seq -w 1 $(( folder_mb / 16 ))); do head -c 16M /dev/urandom > "$top/work/album/data$i.bin"; done
  date > "$top/work/album/log.txt"

  export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  settings > "$HOME/.TrovemarkSettings.plist"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
  agent_pid=$!
  pids+=("$agent_pid")
  for _ in $(seq 600); do [ -d "$items/Trashed" ] && break; sleep 0.1; done
  [ -d "$items/Trashed" ] || { echo "the agent did not start protecting the $kind stick" >&2; exit 1; }

  ticks_ms() { [ -z "$1" ] && { echo 0; return; }; awk -v t="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$1/stat"; }
  # Waits until the agent takes less than 50 ms of CPU over 5 s, ten minutes at most.
  await_rest() {
    local before
    for _ in $(seq 120); do
      before=$(ticks_ms "$agent_pid")
      sleep 5
      [ $(( $(ticks_ms "$agent_pid") - before )) -lt 50 ] && return
    done
  }
  trash-put "$top/work/album"
  until [ -n "$(find "$items/Trashed" -mindepth 2 -maxdepth 2 -name '*.plist' 2> /dev/null)" ]; do sleep 0.5; done
  await_rest

  # One phase of $2 minutes named $1: ten small files trashed and timed, CPU and sizes.
  phase() {
    local name=$1 seconds=$(( $2 * 60 )) agent0 fuse0
    agent0=$(ticks_ms "$agent_pid")
    fuse0=$(ticks_ms "$fuse")
    PYTHONPATH=$here python3 - "$name" "$seconds" "$top" "$trash" "$items/Trashed" > "$work/delays" <<'PY'
import os, statistics, sys, time
from keep_delay import trash_and_time
name, seconds, top, trash, trashed = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
def kept(item):
    for entry in os.listdir(trashed):
        if os.path.exists(os.path.join(trashed, entry, entry + ".plist")) and \
                os.path.exists(os.path.join(trashed, entry, item)):
            return True
    return False
start, slot, delays = time.monotonic(), seconds / 10, []
for i in range(10):
    time.sleep(max(0, start + slot * (i + 0.5) - time.monotonic()))
    item = "%s-%02d.txt" % (name, i)
    delay = trash_and_time(os.path.join(top, "work", item), "trashed while %s\n" % name, lambda: kept(item), 300, 0.01)
    delays.append(float("inf") if delay is None else delay)
time.sleep(max(0, start + seconds - time.monotonic()))
delays.sort()
print("%.2f / %.2f / %.2f" % (delays[0], statistics.median(delays), delays[-1]))
PY
    local agent_ms fuse_ms
    agent_ms=$(( $(ticks_ms "$agent_pid") - agent0 ))
    fuse_ms=$(( $(ticks_ms "$fuse") - fuse0 ))
    local du_items own copies
    du_items=$(du -s --block-size=1M "$items" | cut -f1)
    own=$(du -s --block-size=1M "$trash" "$items" | tail -n1 | cut -f1)
    copies=$(find "$items/Trashed" "$items/Deleted" -mindepth 2 -maxdepth 2 -name album 2> /dev/null | wc -l)
    local fuse_text=-
    [ -n "$fuse" ] && fuse_text=$(( fuse_ms / $2 ))
    printf '  %-6s %-5s agent %6d ms CPU/min, FUSE %6s ms CPU/min; delay %s s (least / median / most of 10); items folder %6d MB (%d MB beyond the Trash), %d copies of the folder; log %d KB\n' \
      "$kind" "$name" $(( agent_ms / $2 )) "$fuse_text" "$(cat "$work/delays")" \
      "$du_items" "$own" "$copies" $(( $(stat -c %s "$trash/album/log.txt") / 1024 ))
  }

  phase rest "$rest_minutes"
  ( while :; do echo "$(date +%s.%N) a line of the log" >> "$trash/album/log.txt"; sleep 0.3; done ) &
  pids+=($!)
  phase busy "$minutes"
  fuse0=$(ticks_ms "$fuse")
  cp_ms=$(python3 -c 'import resource, subprocess, sys
cpu = lambda r: (r.ru_utime + r.ru_stime) * 1000
before = cpu(resource.getrusage(resource.RUSAGE_CHILDREN))
subprocess.run(["cp", sys.argv[1], sys.argv[2]], check=True)
print("%.1f" % (cpu(resource.getrusage(resource.RUSAGE_CHILDREN)) - before))' "$trash/album/log.txt" "$(dirname "$trash")/log-copy")
  fuse_text=-
  [ -n "$fuse" ] && fuse_text=$(( $(ticks_ms "$fuse") - fuse0 ))
  printf '  %-6s copying the log once on the stick with cp: %s ms CPU, FUSE %s ms\n' "$kind" "$cp_ms" "$fuse_text"
  exit 0
fi

echo "A kept folder of $folder_mb MB, at rest for $rest_minutes min, then with a log appended to every 0.3 s for $minutes min ($(nproc) cores):"
runs=()
for kind in ${KINDS:-exfat ext4}; do
  out=$(mktemp)
  TM_BENCH_KIND=$kind FOLDER_MB=$folder_mb REST_MINUTES=$rest_minutes \
    unshare --mount --propagation private "$0" "$build" "$minutes" > "$out" &
  runs+=("$!:$out")
done
status=0
for run in "${runs[@]}"; do
  wait "${run%%:*}" || status=1
  cat "${run#*:}"
  rm -f "${run#*:}"
done
exit $status
