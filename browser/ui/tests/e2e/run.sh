#!/usr/bin/env bash
# Runs one real-shell check (a node test file using harness.mjs) on the X
# display it is given (ctest wraps it in xvfb-run) inside a session bus of its
# own, with a throwaway home and, when gnome-keyring is installed, an unlocked
# throwaway keyring (so the browser keeps its database key there instead of
# starting a prompter or touching the user's keyrings).
#
#   run.sh TEST_FILE.mjs     (NODE names the node program; default: node on the PATH)
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
status=0
dbus-run-session -- bash -euo pipefail -c '
  if command -v gnome-keyring-daemon >/dev/null; then
    eval "$(printf "%s" "$(od -An -N8 -tx8 /dev/urandom | tr -d " ")" | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
  fi
  exec "${NODE:-node}" --test --test-reporter=spec "$1"
' _ "$1" || status=$?
exit $status
