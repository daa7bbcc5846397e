# What the benchmark scripts share (sourced): a scratch folder, the settings file that protects
# a place, a private session bus for the agent, and the main window's session.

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

# For the main window, in $work: a HOME with the home folder protected and no update check (the
# window fetches nothing), a private session bus, and an X server of its own at $display (Xvfb,
# no window manager).
start_window_session() {
  export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
  mkdir -p "$XDG_DATA_HOME/Trovemark" "$XDG_CONFIG_HOME"
  settings > "$HOME/.TrovemarkSettings.plist"
  echo '<xmldict version="1.1"><key>checkforupdates</key><false/></xmldict>' > "$XDG_DATA_HOME/Trovemark/Trovemark.xml"
  start_bus "$work"
  display=:$((200 + $$ % 500))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do xdpyinfo -display "$display" > /dev/null 2>&1 && break; sleep 0.1; done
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

# The CPU time in ms that the process $1 takes while the command after it runs.
cpu_ms_while() {
  local pid=$1 out ticks before
  shift
  if [ "$(cpu_method "$pid")" = "perf task-clock" ]; then
    out=$(mktemp)
    perf stat -e task-clock -x, -o "$out" -p "$pid" "$@"
    awk -F, '$3 == "task-clock" { printf "%.1f\n", $1 }' "$out"
    rm -f "$out"
  else
    ticks=$(getconf CLK_TCK)
    before=$(awk -v t="$ticks" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$pid/stat")
    "$@"
    awk -v t="$ticks" -v b="$before" '{ print int(($14 + $15) * 1000 / t) - b }' "/proc/$pid/stat"
  fi
}

# The CPU time in ms that the process takes over the next $2 seconds.
cpu_ms() { cpu_ms_while "$1" sleep "$2"; }
