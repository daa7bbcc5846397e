# What the agent's benchmark scripts share (sourced): the settings file that protects a place,
# and a private session bus for the agent.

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
