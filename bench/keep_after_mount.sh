#!/usr/bin/env bash
# How soon the agent keeps a file trashed on a stick just plugged in: a protected ext4 stick is
# mounted while the agent runs, a file is trashed on it 0.2 s later with trash-cli, and the time
# from the mount to the file's entry in the stick's "Trashed" (its link and its record) is taken;
# then the stick is unmounted, and again. Prints the median and the 95th percentile, and the
# delay from the trashing too. Needs root (loop mounts, in a mount namespace of its own).
#
#   bench/keep_after_mount.sh [build-dir]
#   ROUNDS=5 bench/keep_after_mount.sh      (fewer mounts; default 20)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "mounting a stick needs root" >&2; exit 1; }
# Mounts made here vanish with the benchmark.
[ -n "${KEEP_AFTER_MOUNT_NS:-}" ] || exec env KEEP_AFTER_MOUNT_NS=1 unshare -m --propagation private bash "$0" "$@"

source "$(dirname "$0")/agent_support.sh"
start_scratch
trap 'umount -l "$work/stick" 2>/dev/null || true; for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT

export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$work/stick"
settings > "$HOME/.TrovemarkSettings.plist"
truncate -s 32M "$work/stick.img"
mkfs.ext4 -q -m 0 "$work/stick.img"
mount -o loop "$work/stick.img" "$work/stick"
mkdir -p "$work/stick/.Trovemark" "$work/stick/work"
settings > "$work/stick/.Trovemark/$(id -u).plist"
umount "$work/stick"

start_bus "$work"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
pids+=($!)
for _ in $(seq 200); do [ -d "$HOME/.TrovemarkItems/Trashed" ] && break; sleep 0.1; done
[ -d "$HOME/.TrovemarkItems/Trashed" ] || { echo "the agent did not start protecting the home Trash" >&2; exit 1; }

ROUNDS=${ROUNDS:-20} STICK=$work/stick IMAGE=$work/stick.img python3 - <<'PY'
import os, statistics, subprocess, time

stick, image = os.environ["STICK"], os.environ["IMAGE"]
trashed = os.path.join(stick, ".Trovemark", str(os.getuid()), "Trashed")

def kept(name):
    try:
        entries = os.listdir(trashed)
    except OSError:
        return False
    return any(os.path.exists(os.path.join(trashed, e, e + ".plist")) and
               os.path.lexists(os.path.join(trashed, e, name)) for e in entries)

def p95(values):
    return values[max(0, int(round(0.95 * len(values))) - 1)]

after_mount, after_trash = [], []
for i in range(int(os.environ["ROUNDS"])):
    name = "item%03d.txt" % i
    subprocess.run(["mount", "-o", "loop", image, stick], check=True)
    mounted = time.monotonic()
    path = os.path.join(stick, "work", name)
    with open(path, "w") as f:
        f.write("contents of %s\n" % name)
    time.sleep(max(0, mounted + 0.2 - time.monotonic()))
    subprocess.run(["trash-put", path], check=True)
    trashed_at = time.monotonic()
    while not kept(name):
        if time.monotonic() - trashed_at > 60:
            raise SystemExit("%s was not kept within 60 s of its trashing" % name)
        time.sleep(0.005)
    after_mount.append(time.monotonic() - mounted)
    after_trash.append(time.monotonic() - trashed_at)
    # The agent lets the stick go once it sees it unmounted; a lazy unmount does not wait for
    # that, and the image is mounted again once its loop device is let go.
    subprocess.run(["umount", "-l", stick], check=True)
    while subprocess.run(["losetup", "-j", image], capture_output=True, text=True).stdout.strip():
        time.sleep(0.05)

print("keep of a file trashed 0.2 s after its stick's mount, over %d mounts (%d cores):"
      % (len(after_mount), os.cpu_count()))
for what, values in (("after the mount", sorted(after_mount)), ("after the trashing", sorted(after_trash))):
    print("  %-18s median %.3f s   95th percentile %.3f s   max %.3f s"
          % (what, statistics.median(values), p95(values), values[-1]))
PY
