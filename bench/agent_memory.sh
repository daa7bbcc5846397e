#!/usr/bin/env bash
# The agent's resident memory at scale: at rest with 0, 10,000 and 100,000 kept entries in
# "Deleted", and its growth over rounds of trashing one file and emptying the Trash. The kept
# entries are there when the agent starts, as after a log-in (KEPT_VIA=agent: trashed all at
# once, preserved by the agent, then emptied, which takes the agent long at 100,000). "At rest"
# is read after a full check (expiry included) has run over every entry. The goal: at most
# 25 MB plus 0.5 KB for every kept entry.
#
#   TMPDIR=/dev/shm bench/agent_memory.sh [build-dir]
#   KEPT="0 1000" ROUNDS=100 bench/agent_memory.sh     (smaller; defaults "0 10000 100000", 1000)
#   KEPT_VIA=agent KEPT="0 10000" ROUNDS=0 bench/agent_memory.sh
# It works in $TMPDIR: on a tmpfs the agent's record writes (each flushed to disk) cost nothing,
# which a run of 100,000 entries needs; the memory figures are the same.
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
kept_counts=${KEPT-0 10000 100000}
rounds=${ROUNDS:-1000}
kept_via=${KEPT_VIA:-disk}
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }

source "$(dirname "$0")/agent_support.sh"
start_scratch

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
# The item of that name has its copy in an entry of "Trashed" (counting the entries of both
# folders instead would count one that moves meanwhile twice).
preserved() { compgen -G "$items/Trashed/*/$1" > /dev/null; }
gone() { [ ! -e "$1" ]; }

# Makes that many small files in work/ (named by the prefix and a number) and moves them into
# the Trash, each with its .trashinfo as the freedesktop Trash has it.
trash_new() {
  "$python" -c '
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
# As trash-empty does: what the Trash holds goes, its folders stay.
empty_trash() { find "$trash/files" "$trash/info" -mindepth 1 -maxdepth 1 -exec rm -rf {} +; }
# A record-less entry in "Deleted" goes at the end of every expiry pass: once it is gone, a
# full check has run.
full_check() {
  local witness=$items/Deleted/WITNESS-$RANDOM
  mkdir -p "$witness"
  wait_for 120 gone "$witness"
  sleep 2
}

# Writes that many entries into "Deleted" as the agent leaves them: a folder named by a UUID
# holding the preserved file and its record, emptied a minute ago.
kept_on_disk() {
  "$python" -c '
import os, sys, time, uuid
deleted, n = sys.argv[1], int(sys.argv[2])
stamp = time.time() - 978307200 - 60
for i in range(n):
    entry = str(uuid.uuid4()).upper()
    name = f"kept document {i}.txt"
    os.makedirs(f"{deleted}/{entry}")
    with open(f"{deleted}/{entry}/{name}", "w") as f:
        f.write("a document of some forty bytes of text\n")
    with open(f"{deleted}/{entry}/{entry}.plist", "w") as f:
        f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
\t<key>data</key>
\t<string></string>
\t<key>id</key>
\t<integer>{1000 + i}</integer>
\t<key>name</key>
\t<string>{name}</string>
\t<key>size</key>
\t<real>39</real>
\t<key>timestamp</key>
\t<real>{stamp}</real>
</dict>
</plist>
""")
' "$1" "$2"
}

# A fresh home with the agent started and protecting it (with that many entries kept from
# before, when the entries are written rather than made by the agent); sets home, trash,
# items, agent_pid.
start_agent() {
  home=$work/home-$1
  trash=$home/.local/share/Trash
  items=$home/.TrovemarkItems
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
  mkdir -p "$XDG_CONFIG_HOME" "$trash/files" "$trash/info" "$home/work" "$items/Deleted"
  settings > "$HOME/.TrovemarkSettings.plist"
  [ "${2:-0}" -eq 0 ] || kept_on_disk "$items/Deleted" "$2"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
  agent_pid=$!
  pids+=("$agent_pid")
  wait_for 30 test -d "$items/Trashed"
}
stop_agent() { kill "$agent_pid"; wait "$agent_pid" 2>/dev/null || true; rm -rf "$home"; }

# The interpreter itself: a version manager's wrapper can take seconds to start on a busy machine.
python=$(python3 -c 'import sys; print(sys.executable)')
start_bus "$work"
echo "TrovemarkAgent resident memory (Qt offscreen, home Trash protected, kept entries made by: $kept_via), $(nproc) cores:"
printf '  %-34s %10s %14s\n' "kept entries" "RSS kB" "above 0, B/entry"
base_rss=
for n in $kept_counts; do
  start_agent "kept-$n" "$([ "$kept_via" = agent ] || echo "$n")"
  if [ "$n" -gt 0 ] && [ "$kept_via" = agent ]; then
    trash_new "kept document " "$n"
    wait_for 7200 has_entries "$items/Trashed" "$n"
    empty_trash
    wait_for 7200 has_entries "$items/Deleted" "$n"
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
# One round of trashing and emptying; the next round's file is trashed as the last one is
# emptied, so that one quiet wait of the agent serves both.
round() {
  empty_trash
  trash_new "round $1 document " 1
  wait_for 60 preserved "round $1 document 0.txt"
}
# The first rounds take what the agent allocates once (its first preservation and move); the
# growth is measured from the end of them.
warmup=20
for ((round = 1; round <= warmup; round++)); do round "$round"; done
empty_trash
wait_for 60 has_entries "$items/Deleted" "$warmup"
full_check
rss0=$(rss_kb "$agent_pid")
for ((round = warmup + 1; round <= warmup + rounds; round++)); do
  round "$round"
  [ $(((round - warmup) % 250)) -ne 0 ] || printf '  %-34s %10s\n' "  after $((round - warmup)) rounds" "$(rss_kb "$agent_pid")"
done
empty_trash
wait_for 60 has_entries "$items/Deleted" "$((warmup + rounds))"
full_check
rss=$(rss_kb "$agent_pid")
printf '  %-34s %10s -> %s kB, %s B a round (each round keeps one entry)\n' \
  "$rounds trash-and-empty rounds" "$rss0" "$rss" "$(( (rss - rss0) * 1024 / rounds ))"
stop_agent
