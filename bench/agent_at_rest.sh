#!/usr/bin/env bash
# The agent at rest with a large Trash, with its home on two kinds of ext4: the scratch folder's
# in /tmp (the usual home) and an image made with 128-byte inodes, which keep no birth time.
# The preserved files are node_modules-like trees (packages of five folders with ten small files
# each), trashed together as four folders of a quarter each. For 0, 10,000 and 100,000 preserved
# files in the usual home, and 100,000 in the image's, it prints:
#   - the agent's CPU time over an idle minute (its idle rescans run every 11 s meanwhile,
#     once the trees have been found settled),
#   - how many inodes in the Trash and the items folder changed over that minute,
#   - the agent's CPU time for a scan request as the main window sends it, until the agent
#     says it is ready (least, median and most of five; the window's bus name is held
#     meanwhile, as it is while the window is open),
# and for 100,000 files also
#   - the time from trashing the four folders until their records are written (the agent waits
#     for one quiet second first) and the agent's CPU time for it, against `cp -al` of them,
# and in the usual home
#   - the agent's CPU time for one mount and unmount of an unrelated file system (measured
#     with nothing preserved, where the idle rate is steady).
# Then sticks, one after the other with an agent of their own and a home with nothing trashed:
# exFAT (exfat-fuse), NTFS (ntfs-3g), ext4 and ext4 made with 128-byte inodes, each with 10,000
# and 100,000 preserved files trashed on it as four folders, a line each with, per idle minute
# (least / median / most of three idle windows one after the other): the agent's CPU time, its
# FUSE server's and the two together, the writes that reached the stick's loop device; then the
# walks of the kept trees (traced apart, up to 20 s) and the time a scan request takes, from
# sending it until the agent says it is ready (least, median and most of five). The idle windows
# begin once the agent has come to rest after the preservation (or three minutes later where it
# does not).
#
#   bench/agent_at_rest.sh [build-dir]        (root: it mounts in a namespace of its own)
#   IDLE_SECONDS=15 bench/agent_at_rest.sh    (a shorter idle window)
#   IDLE_WINDOWS=1 bench/agent_at_rest.sh     (one idle window on each stick)
#   PARTS=sticks STICKS="exfat ntfs" STICK_FILES=10000 bench/agent_at_rest.sh   (some of it)
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
agent=$build/Trovemark.app/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent
seconds=${IDLE_SECONDS:-60}
idle_windows=${IDLE_WINDOWS:-3}  # on each stick, one after the other
mounts=${MOUNT_CYCLES:-20}
[ -x "$agent" ] || { echo "no agent at $agent: build first" >&2; exit 1; }

if [ -z "${TM_BENCH_ISOLATED:-}" ]; then
  exec env TM_BENCH_ISOLATED=1 unshare --mount --propagation private "$0" "$build"
fi

work=$(mktemp -d /tmp/trovemark-bench.XXXXXX)
pids=()
sticks=()  # the mount points of the sticks mounted now
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for stick in "${sticks[@]}"; do umount "$stick" 2>/dev/null || true; done
  umount "$work/unrelated" "$work/narrow" 2>/dev/null || true
  losetup -j "$work/stick.img" -O NAME -n 2>/dev/null | xargs -r -n1 losetup -d 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/agent_support.sh"
start_bus "$work"
# The agent's events to the main window, where a scan request's end shows.
dbus-monitor --session "interface='com.quorvex.Events',member='Event'" > "$work/events" 2> /dev/null &
pids+=($!)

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

# The file system of the folder, and whether it keeps birth times.
file_system() {
  local kept="no birth times"
  [ "$(stat -c %W "$1")" != 0 ] && kept="birth times kept"
  echo "$(findmnt -no FSTYPE -T "$1"), $kept"
}

# Holds the main window's bus name, as the open window does, until it is ended.
hold_window_name() {
  python3 -c '
import ctypes, signal
dbus = ctypes.CDLL("libdbus-1.so.3")
dbus.dbus_bus_get.restype = ctypes.c_void_p
connection = ctypes.c_void_p(dbus.dbus_bus_get(0, None))
dbus.dbus_bus_request_name(connection, b"com.quorvex.Trovemark", 0, None)
signal.pause()' &
  holder=$!
  pids+=("$holder")
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.quorvex.Trovemark | grep -q true; do sleep 0.05; done
}

# A scan request as the main window sends it, waiting until the agent says it is ready.
scan_request='
    seen=$(grep -c "\"redy\"" "$1")
    gdbus call --session --dest com.quorvex.TrovemarkAgent --object-path /com/quorvex/Events \
      --method com.quorvex.Events.Event scan scan > /dev/null
    for _ in $(seq 6000); do
      [ "$(grep -c "\"redy\"" "$1")" -gt "$seen" ] && exit 0
      sleep 0.01
    done
    echo "the agent did not answer a scan request within a minute" >&2
    exit 1'
# The agent's CPU time for one scan request, from sending it until the agent says it is ready.
scan_cpu_ms() { cpu_ms_while "$agent_pid" sh -c "$scan_request" - "$work/events"; }
# The time a scan request takes.
scan_ms() {
  local start
  start=$(now)
  sh -c "$scan_request" - "$work/events"
  elapsed_ms "$start" "$(now)"
}

# The agent with $2 preserved files in a new home at $1, at rest and asked to scan.
home_run() {
  local home=$1 files=$2 trees=() i
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
  mkdir -p "$XDG_DATA_HOME/Trash/files" "$XDG_DATA_HOME/Trash/info" "$XDG_CONFIG_HOME" "$home/work"
  settings > "$home/.TrovemarkSettings.plist"
  items=$home/.TrovemarkItems
  if [ "$files" -gt 0 ]; then
    for i in 1 2 3 4; do
      trees+=("$home/work/node_modules-$i")
      make_tree "$home/work/node_modules-$i" $((files / 4))
    done
  fi

  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
  agent_pid=$!
  pids+=("$agent_pid")
  for _ in $(seq 200); do [ -d "$items/Trashed" ] && break; sleep 0.1; done
  [ -d "$items/Trashed" ] || { echo "the agent did not start protecting the home Trash" >&2; exit 1; }

  if [ "$files" -gt 0 ]; then
    records() { find "$items/Trashed" -mindepth 2 -maxdepth 2 -name '*.plist' | wc -l; }
    ticks0=$(cpu_ticks_ms "$agent_pid")
    start=$(now)
    trash-put "${trees[@]}"
    until [ "$(records)" -ge 4 ]; do sleep 0.01; done
    preserve_ms=$(elapsed_ms "$start" "$(now)")
    preserve_cpu=$(( $(cpu_ticks_ms "$agent_pid") - ticks0 ))
    start=$(now)
    cp -al "$XDG_DATA_HOME/Trash/files" "$home/copy"
    cp_ms=$(elapsed_ms "$start" "$(now)")
    rm -rf "$home/copy"
    [ "$files" -eq 100000 ] &&
      printf '  preserve %6d files: agent %6s ms from trashing to records (1000 of them the quiet wait), %s ms CPU; cp -al %6s ms\n' \
        "$files" "$preserve_ms" "$preserve_cpu" "$cp_ms"
  fi

  sleep 3  # the preservation's own changes grow older than a clock tick
  # and the next idle rescan finds the trees settled (and watched): rest begins after it.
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

  hold_window_name
  local scans=()
  for i in 1 2 3 4 5; do scans+=("$(scan_cpu_ms)"); sleep 1; done
  kill "$holder"; wait "$holder" 2>/dev/null || true
  printf '%s\n' "${scans[@]}" | sort -n | awk -v f="$files" '{ a[NR] = $1 }
    END { printf "  %6d preserved files: scan request %s / %s / %s ms CPU (least / median / most of 5)\n", f, a[1], a[3], a[5] }'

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
}

# How many times the agent's walks over $2 seconds entered a folder of the Trash's trees, each
# of the four trees once a walk: its first package's folder opened from the tree's top. Traced
# apart from the CPU window, which tracing would slow.
walks_in() {
  timeout -s INT "$2" strace -f -qq -yy -e trace=openat -p "$1" -o "$work/trace" 2> /dev/null || true
  grep -cE '/files/node_modules-[0-9]+>, "package0"' "$work/trace" || true
}

# The write requests that reached the block device so far.
device_writes() { awk '{ print $5 }' "/sys/block/$(basename "$1")/stat"; }

# The FUSE server that serves the folder, if any.
fuse_server() {
  local pid
  for pid in $(pgrep -x mount.exfat-fus) $(pgrep -x ntfs-3g); do
    tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null | grep -qF " $1" && { echo "$pid"; return; }
  done
  return 0
}

# Waits until the process takes less than 50 ms of CPU over 5 s (the work that follows a
# preservation done: the walk that checks it once, a volume's first listing), three minutes at
# most; says how long it took.
await_rest() {
  local before waited=0
  while [ "$waited" -lt 180 ]; do
    before=$(cpu_ticks_ms "$1")
    sleep 5
    waited=$((waited + 5))
    [ $(( $(cpu_ticks_ms "$1") - before )) -lt 50 ] && break
  done
  echo "$waited" > "$work/rest-wait"
}

# One idle window of $seconds over the agent $1, its FUSE server $2 (none if empty) and the
# stick at $3 on the device $4: "agent-ms fuse-ms writes", CPU to the microsecond where perf may
# watch. A sync of a volume with nothing to write still writes (ext4 its superblock), so what a
# second sync at once writes is taken off.
idle_window() {
  local agent=$1 fuse=$2 top=$3 device=$4 writes0 synced fuse_ms=0
  sync -f "$top"
  writes0=$(device_writes "$device")
  [ -n "$fuse" ] && { cpu_ms "$fuse" "$seconds" > "$work/fuse-ms" & }
  local agent_ms
  agent_ms=$(cpu_ms "$agent" "$seconds")
  wait
  [ -n "$fuse" ] && fuse_ms=$(cat "$work/fuse-ms")
  sync -f "$top"
  synced=$(device_writes "$device")
  sync -f "$top"
  echo "$agent_ms $fuse_ms $(( 2 * synced - writes0 - $(device_writes "$device") ))"
}

# Makes and mounts a stick of kind $1 at $2 from the image $3, protected, on the loop device
# it puts in $device.
mount_stick() {
  local kind=$1 top=$2 image=$3
  rm -f "$image"
  truncate -s 3G "$image"
  case $kind in
    exfat) mkfs.exfat -c 4K "$image" > /dev/null ;;
    ntfs) mkntfs -q -F -f "$image" > /dev/null 2>&1 ;;
    # Its inode tables and journal written whole now: no kernel thread writes them while idle.
    ext4) mkfs.ext4 -q -F -N 400000 -E lazy_itable_init=0,lazy_journal_init=0 "$image" 2> /dev/null ;;
    ext4-128) mkfs.ext4 -q -F -I 128 -N 400000 -E lazy_itable_init=0,lazy_journal_init=0 "$image" 2> /dev/null ;;
  esac
  device=$(losetup -f --show "$image")
  mkdir -p "$top"
  case $kind in
    exfat) mount.exfat-fuse "$device" "$top" >&2 ;;
    ntfs) ntfs-3g "$device" "$top" >&2 ;;
    *) mount "$device" "$top" ;;
  esac
  sticks+=("$top")
  mkdir -p "$top/.Trovemark" "$top/work"
  chmod 1777 "$top/.Trovemark" 2> /dev/null || true
  settings > "$top/.Trovemark/$(id -u).plist"
}

# The agent of a new home at $2, with a stick of kind $1 holding $3 preserved files, at rest and
# asked to scan.
stick_run() {
  local kind=$1 home=$2 files=$3 top=$work/stick-$1 trees=() i fuse
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
  mkdir -p "$XDG_DATA_HOME/Trash/files" "$XDG_DATA_HOME/Trash/info" "$XDG_CONFIG_HOME"
  settings > "$home/.TrovemarkSettings.plist"
  mount_stick "$kind" "$top" "$work/stick.img"
  fuse=$(fuse_server "$top")
  for i in 1 2 3 4; do
    trees+=("$top/work/node_modules-$i")
    make_tree "$top/work/node_modules-$i" $((files / 4))
  done
  items=$top/.Trovemark/$(id -u)

  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$agent" &
  agent_pid=$!
  pids+=("$agent_pid")
  for _ in $(seq 600); do [ -d "$items/Trashed" ] && break; sleep 0.1; done
  [ -d "$items/Trashed" ] || { echo "the agent did not start protecting the $kind stick" >&2; exit 1; }
  records() { find "$items/Trashed" -mindepth 2 -maxdepth 2 -name '*.plist' | wc -l; }
  start=$(now)
  trash-put "${trees[@]}"
  until [ "$(records)" -ge 4 ]; do sleep 0.1; done
  preserve_ms=$(elapsed_ms "$start" "$(now)")
  sleep 3  # as for a home: the preservation's changes grow older than a clock tick,
  sleep 9  # and the next idle rescan finds the trees settled
  for _ in $(seq 600); do [ -d "$items/Deleted" ] && break; sleep 0.1; done
  await_rest "$agent_pid"
  # The next refresh's check walks the new entries' trees once, to prove what they hold (and
  # reading their folders the first time sets their access times, even under relatime).
  sleep 31
  await_rest "$agent_pid"

  local windows=() window
  for window in $(seq "$idle_windows"); do windows+=("$(idle_window "$agent_pid" "$fuse" "$top" "$device")"); done
  local walks traced=$(( seconds < 20 ? seconds : 20 ))
  walks=$(walks_in "$agent_pid" "$traced")

  hold_window_name
  local scans=()
  for i in 1 2 3 4 5; do scans+=("$(scan_ms)"); sleep 1; done
  kill "$holder"; wait "$holder" 2>/dev/null || true
  { printf 'window %s\n' "${windows[@]}"; printf 'scan %s\n' "${scans[@]}"; } |
    awk -v k="$kind" -v f="$files" -v s="$seconds" -v p="$preserve_ms" -v o="$walks" -v traced="$traced" \
      -v fuse="${fuse:+yes}" -v r="$(cat "$work/rest-wait")" '
    function spread(list,   n, v, i, j, x) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
      return n == 1 ? v[1] : v[1] " / " v[int((n + 1) / 2)] " / " v[n]
    }
    $1 == "window" { a = a " " sprintf("%.0f", $2 * 60 / s); u = u " " sprintf("%.0f", $3 * 60 / s)
                     b = b " " sprintf("%.0f", ($2 + $3) * 60 / s); w = w " " sprintf("%.0f", $4 * 60 / s) }
    $1 == "scan" { t = t " " $2 }
    END { printf "  %-8s %6d files, per idle minute: agent %s ms, FUSE %s ms, together %s ms CPU; %.1f walks; %s writes; scan request %s ms; preserved in %.1f s, at rest %s s later\n",
                 k, f, spread(a), fuse ? spread(u) : "-", spread(b), o / 4 * 60 / traced, spread(w), spread(t), p / 1000, r }'

  kill "$agent_pid"; wait "$agent_pid" 2>/dev/null || true
  umount "$top"
  # The device stays busy until the FUSE server that had it has ended.
  for _ in $(seq 100); do losetup -d "$device" 2> /dev/null && break; sleep 0.1; done
  rm -rf "$home" "$work/stick.img"
}

echo "TrovemarkAgent at rest, $(nproc) cores; idle window $seconds s"
if [ "${PARTS:-homes sticks}" != sticks ]; then
  echo "home in $work ($(file_system "$work")):"
  for files in 0 10000 100000; do home_run "$work/home-$files" "$files"; done

  # Room for the trees, their copies and the items folder's folders in inodes too.
  truncate -s 2G "$work/narrow.img"
  mkfs.ext4 -q -F -I 128 -N 400000 "$work/narrow.img" 2> /dev/null
  mkdir "$work/narrow"
  mount -o loop "$work/narrow.img" "$work/narrow"
  echo "home on an image made with 128-byte inodes ($(file_system "$work/narrow")):"
  home_run "$work/narrow/home" 100000
  umount "$work/narrow"
fi
if [ "${PARTS:-homes sticks}" != homes ]; then
  echo "sticks (loop devices, mounted as root; idle figures scaled to a minute):"
  for files in ${STICK_FILES:-10000 100000}; do
    for kind in ${STICKS:-exfat ntfs ext4 ext4-128}; do stick_run "$kind" "$work/stick-home" "$files"; done
  done
fi
