#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: its own D-Bus session bus, an Xvfb display
# without a window manager, an unlocked gnome-keyring, the accessibility bus, and a temporary HOME
# with its own XDG folders (turning accessibility on is saved in the user's desktop settings, and
# the keyring writes into HOME, so nothing may touch the real ones).
#   tests/session/run-in-session.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${QORVEL_IN_SESSION:-}" != "1" ]; then
  session_root=$(mktemp -d /tmp/qorvel-session.XXXXXX)
  trap 'rm -rf "$session_root"' EXIT
  mkdir -p "$session_root/home" "$session_root/config" "$session_root/data" "$session_root/cache" \
           "$session_root/runtime"
  chmod 700 "$session_root/runtime"
  export HOME="$session_root/home" XDG_CONFIG_HOME="$session_root/config" \
         XDG_DATA_HOME="$session_root/data" XDG_CACHE_HOME="$session_root/cache" \
         XDG_RUNTIME_DIR="$session_root/runtime" QORVEL_IN_SESSION=1
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export XDG_SESSION_TYPE=x11
  # Sessions may start side by side (the test suites run two at a time), and xvfb-run's own choice of
  # a free display is not atomic: each takes its number by creating its directory here, which only one
  # can, and gives it back at the end.
  display=
  for number in $(seq 99 599); do
    [ -e "/tmp/.X$number-lock" ] && continue
    if mkdir "/tmp/.qorvel-session-display-$number" 2>/dev/null; then
      display=$number
      break
    fi
  done
  if [ -z "$display" ]; then
    echo "run-in-session: no free display number" >&2
    exit 1
  fi
  trap 'rm -rf "$session_root"; rmdir "/tmp/.qorvel-session-display-$display"' EXIT
  status=0
  # -noreset: a desktop session always has a client connected, but a suite may close the last one
  # (its key monitor stopped); Xvfb then resets and refuses the next connection while it does.
  dbus-run-session -- xvfb-run -n "$display" -s "-screen 0 1280x800x24 -nolisten tcp -noreset" "$0" "$@" \
    || status=$?
  exit $status
fi

# Inside the session.
eval "$(printf 'session' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
# Activates the accessibility bus launcher, so applications started from now on register with it.
dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 || true

"$@"
