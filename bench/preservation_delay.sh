#!/usr/bin/env bash
# The delay from an item entering the home Trash to its preserved copy: single files trashed
# with trash-cli one after another, each timed from the moment trash-put has moved it into
# the Trash until its entry in "Trashed" holds the hard link and the record. Prints the median
# and the 95th percentile (the agent's one-second wait after a change included).
#
#   bench/preservation_delay.sh [build-dir]
#   ITEMS=20 bench/preservation_delay.sh      (fewer items; default 40)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
items=${ITEMS:-40}
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }

source "$(dirname "$0")/agent_support.sh"
start_scratch

export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME/work"
settings > "$HOME/.TrovemarkSettings.plist"

start_bus "$work"

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
pids+=($!)
for _ in $(seq 200); do [ -d "$HOME/.TrovemarkItems/Trashed" ] && break; sleep 0.1; done
[ -d "$HOME/.TrovemarkItems/Trashed" ] || { echo "the agent did not start protecting the home Trash" >&2; exit 1; }

ITEMS=$items PYTHONPATH=$(dirname "$0") python3 - <<'PY'
import os, statistics
from keep_delay import trash_and_time

home = os.environ["HOME"]
trashed = home + "/.TrovemarkItems/Trashed"
files = os.environ["XDG_DATA_HOME"] + "/Trash/files"

def preserved(name):
    inode = os.lstat(os.path.join(files, name)).st_ino
    for entry in os.listdir(trashed):
        copy = os.path.join(trashed, entry, name)
        if os.path.exists(os.path.join(trashed, entry, entry + ".plist")) and \
                os.path.lexists(copy) and os.lstat(copy).st_ino == inode:
            return True
    return False

delays = []
for i in range(int(os.environ["ITEMS"])):
    name = "item%03d.txt" % i
    delay = trash_and_time(os.path.join(home, "work", name), "contents of %s\n" % name, lambda: preserved(name), 30)
    if delay is None:
        raise SystemExit("%s was not preserved within 30 s" % name)
    delays.append(delay)

delays.sort()
p95 = delays[max(0, int(round(0.95 * len(delays))) - 1)]
print("preservation delay over %d items trashed one after another (%d cores):" % (len(delays), os.cpu_count()))
print("  median %.3f s   95th percentile %.3f s   min %.3f s   max %.3f s"
      % (statistics.median(delays), p95, delays[0], delays[-1]))
PY
