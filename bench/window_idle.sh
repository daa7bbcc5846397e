#!/usr/bin/env bash
# The main window at rest: its CPU time and its context switches (each one a wakeup of one of
# its threads) over 60 idle seconds, under an X server of its own (Xvfb, no window manager), on
# a private session bus, in a temporary HOME. First with the Protect page shown and the agent
# running in the window's session, then with the agent gone (the window looks at the process
# list every few seconds for an agent of another session), then with the Recover page shown,
# where the status is not.
#
#   bench/window_idle.sh [build-dir]
#   IDLE_SECONDS=10 bench/window_idle.sh    (a shorter run)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
program=$build/Trovemark.app/Contents/MacOS/Trovemark
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
seconds=${IDLE_SECONDS:-60}
[ -x "$program" ] || { echo "no program at $program: build first" >&2; exit 1; }

source "$(dirname "$0")/agent_support.sh"
start_scratch
start_window_session

env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
agent_pid=$!
pids+=("$agent_pid")
env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" &
program_pid=$!
pids+=("$program_pid")
window=
for _ in $(seq 100); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Trovemark$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no main window" >&2; exit 1; }
sleep 3  # the first search and the status re-checks are over

# Context switches of every thread of the process, those that ended meanwhile too.
switches() { perf stat -e context-switches -x, -o "$1" -p "$program_pid" sleep "$seconds" > /dev/null; }
measure() {
  switches "$work/switches" &
  local perf=$! cpu
  cpu=$(cpu_ms "$program_pid" "$seconds")
  wait "$perf"
  printf '  %-28s CPU time %7s ms   context switches %6s\n' "$1" "$cpu" \
    "$(awk -F, '$3 == "context-switches" { print $1 }' "$work/switches")"
}

echo "main window idle for $seconds s each, Xvfb, $(nproc) cores, CPU by $(cpu_method "$program_pid"):"
measure "Protect page, agent running"
kill "$agent_pid"
wait "$agent_pid" || true
sleep 3
measure "Protect page, no agent"
# The Recover page: the second button of the toolbar.
DISPLAY=$display xdotool mousemove --window "$window" 96 50 click 1
sleep 3
measure "Recover page, no agent"
