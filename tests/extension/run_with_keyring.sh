#!/bin/sh
# Runs a command on a private D-Bus session bus, where the bus starts the
# desktop keychain (gnome-keyring-daemon's Secret Service) on demand. The
# daemon keeps its "session" collection in memory, so nothing needs a prompt,
# a display or a login keyring, and HOME and XDG_RUNTIME_DIR point into a
# throwaway directory so that nothing of the user's own keyring is touched.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/keyring-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/home" "$dir/run"
HOME="$dir/home"
XDG_RUNTIME_DIR="$dir/run"
export HOME XDG_RUNTIME_DIR
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
