#!/usr/bin/env bash
# The main window's start-up: the time from starting the program until its window is on the
# screen, under an X server of its own (Xvfb, no window manager), on a private session bus, in a
# temporary HOME with the home folder protected, no agent running. Several starts; it prints each
# and their median.
#
#   bench/window_startup.sh [build-dir]
#   STARTS=9 bench/window_startup.sh    (more starts)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
program=$build/Trovemark.app/Contents/MacOS/Trovemark
starts=${STARTS:-5}
[ -x "$program" ] || { echo "no program at $program: build first" >&2; exit 1; }

source "$(dirname "$0")/agent_support.sh"
start_scratch
start_window_session

now() { date +%s.%N; }
times=()
for run in $(seq "$starts"); do
  start=$(now)
  env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" &
  program_pid=$!
  pids+=("$program_pid")
  until DISPLAY=$display xdotool search --onlyvisible --name '^Trovemark$' > /dev/null 2>&1; do
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended before its window showed" >&2; exit 1; }
    sleep 0.01
  done
  ms=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.0f", (b - a) * 1000 }')
  times+=("$ms")
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
done

echo "main window start-up, Xvfb, $(nproc) cores, $starts starts: ${times[*]} ms"
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "  median %d ms\n", t[int((NR + 1) / 2)] }'
