#!/usr/bin/env bash
# The agent's resident memory at scale: at rest with 0, 10,000 and 100,000 kept entries (items
# trashed, preserved by the agent, then emptied, so that each is kept in "Deleted" as a user's
# would be), and its growth over rounds of trashing one file and emptying the Trash. "At rest"
# is read after a full check (expiry included) has run over every entry. The goal: at most
# 25 MB plus 0.5 KB for every kept entry.
#
#   TMPDIR=/dev/shm bench/agent_memory.sh [build-dir]
#   KEPT="0 1000" ROUNDS=100 bench/agent_memory.sh     (smaller; defaults "0 10000 100000", 1000)
# It works in $TMPDIR: on a tmpfs the agent's record writes (each flushed to disk) cost nothing,
# which a run of 100,000 entries needs; the memory figures are the same.
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
kept_counts=${KEPT-0 10000 100000}
rounds=${ROUNDS:-1000}
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/trovemark-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/agent_support.sh"

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
count() { find "$1" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l; }
# Polls until the command succeeds, for at most the seconds given.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "timed out waiting for: $*" >&2; exit 1; }
    sleep 0.1
  done
}
has_entries() { [ "$(count "$1")" -ge "$2" ]; }
kept_in_all() { [ $(( $(count "$items/Trashed") + $(count "$items/Deleted") )) -ge "$1" ]; }
gone() { [ ! -e "$1" ]; }

# Makes that many small files in work/ (named by the prefix and a number) and moves them into
# the Trash, each with its .trashinfo as the freedesktop Trash has it.
trash_new() {
  python3 -c '
import os, sys
work, trash, prefix, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
for i in range(n):
    name = f"{prefix}{i}.txt"
    with open(f"{work}/{name}", "w") as f:
        f.write("a document of some forty bytes of text\n")
    with open(f"{trash}/info/{name}.trashinfo", "w") as info:
        info.write(f"[Trash Info]\nPath={work}/{name}\nDeletionDate=2026-12-13T01:00:00\n")
    os.rename(f"{work}/{name}", f"{trash}/files/{name}")
' "$home/work" "$trash" "$1" "$2"
}
empty_trash() { rm -rf "$trash/files" "$trash/info"; mkdir -p "$trash/files" "$trash/info"; }
# A record-less entry in "Deleted" goes at the end of every expiry pass: once it is gone, a
# full check has run.
full_check() {
  local witness=$items/Deleted/WITNESS-$RANDOM
  mkdir -p "$witness"
  wait_for 120 gone "$witness"
  sleep 2
}

# A fresh home with the agent started and protecting it; sets home, trash, items, agent_pid.
start_agent() {
  home=$work/home-$1
  trash=$home/.local/share/Trash
  items=$home/.TrovemarkItems
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
  mkdir -p "$XDG_CONFIG_HOME" "$trash/files" "$trash/info" "$home/work"
  settings > "$HOME/.TrovemarkSettings.plist"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
  agent_pid=$!
  pids+=("$agent_pid")
  wait_for 30 test -d "$items/Trashed"
}
stop_agent() { kill "$agent_pid"; wait "$agent_pid" 2>/dev/null || true; rm -rf "$home"; }

start_bus "$work"
echo "TrovemarkAgent resident memory (Qt offscreen, home Trash protected), $(nproc) cores:"
printf '  %-34s %10s %14s\n' "kept entries" "RSS kB" "above 0, B/entry"
base_rss=
for n in $kept_counts; do
  start_agent "kept-$n"
  if [ "$n" -gt 0 ]; then
    trash_new "kept document " "$n"
    wait_for 1800 has_entries "$items/Trashed" "$n"
    empty_trash
    wait_for 1800 has_entries "$items/Deleted" "$n"
  fi
  full_check
  rss=$(rss_kb "$agent_pid")
  [ -n "$base_rss" ] || base_rss=$rss
  per=$([ "$n" -gt 0 ] && echo $(( (rss - base_rss) * 1024 / n )) || echo "-")
  printf '  %-34s %10s %14s\n' "$n" "$rss" "$per"
  stop_agent
done

[ "$rounds" -gt 0 ] || exit 0
start_agent rounds
full_check
rss0=$(rss_kb "$agent_pid")
for ((round = 1; round <= rounds; round++)); do
  # The next round's file is trashed as the last one is emptied: one quiet wait serves both.
  empty_trash
  trash_new "round $round document " 1
  wait_for 60 kept_in_all "$round"
done
empty_trash
wait_for 60 has_entries "$items/Deleted" "$rounds"
full_check
rss=$(rss_kb "$agent_pid")
printf '  %-34s %10s -> %s kB, %s B a round (each round keeps one entry)\n' \
  "$rounds trash-and-empty rounds" "$rss0" "$rss" "$(( (rss - rss0) * 1024 / rounds ))"
stop_agent
