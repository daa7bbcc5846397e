# What the benchmark scripts share (sourced): a scratch folder, the settings file that protects
# a place, and a private session bus for the agent.

# Makes the scratch folder $work (in $TMPDIR, else /tmp) and the list pids; on exit the processes
# in pids are ended and the folder is removed.
start_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/trovemark-bench.XXXXXX")
  pids=()
  trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
}

# The settings file's text, as the main application writes it.
settings() {
  cat <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>defaultseconds</key><real>86400</real>
	<key>enabled</key><true/>
	<key>largeseconds</key><real>1800</real>
	<key>largesize</key><real>1073741824</real>
	<key>version</key><string>1.0.2</string>
</dict>
</plist>
PLIST
}

# Starts a dbus-daemon with its socket in the folder, adds its pid to pids and exports its address.
start_bus() {
  dbus-daemon --session --nofork --address="unix:path=$1/bus" --print-address=1 > "$1/address" 2>/dev/null &
  pids+=($!)
  until [ -s "$1/address" ]; do sleep 0.05; done
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$1/address")
  export DBUS_SESSION_BUS_ADDRESS
}

# How cpu_ms measures the process: perf's task-clock (every thread to the microsecond, threads
# that start and end meanwhile too) when perf may watch it, else whole clock ticks from /proc.
cpu_method() {
  if command -v perf > /dev/null && perf stat -e task-clock -p "$1" -o /dev/null true 2> /dev/null; then
    echo "perf task-clock"
  else
    echo "clock ticks of 1/$(getconf CLK_TCK) s"
  fi
}

# The CPU time in ms that the process takes over the next $2 seconds.
cpu_ms() {
  local pid=$1 seconds=$2 out ticks before
  if [ "$(cpu_method "$pid")" = "perf task-clock" ]; then
    out=$(mktemp)
    perf stat -e task-clock -x, -o "$out" -p "$pid" sleep "$seconds"
    awk -F, '$3 == "task-clock" { printf "%.1f\n", $1 }' "$out"
    rm -f "$out"
  else
    ticks=$(getconf CLK_TCK)
    before=$(awk -v t="$ticks" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$pid/stat")
    sleep "$seconds"
    awk -v t="$ticks" -v b="$before" '{ print int(($14 + $15) * 1000 / t) - b }' "/proc/$pid/stat"
  fi
}
