#!/bin/sh
# A headless desktop session in FOLDER, as the user this runs as: a session bus, fcitx5 with
# pinyin serving the clients' Qt module over D-Bus (its own Wayland and X front ends left out,
# as on a GNOME session), and
#   wayland  sway on its headless backend (one output, 1600x1000, XWayland beside it), headless
#            as the environment says (WLR_BACKENDS=headless and the rest, as
#            TDesktopSession::CompositorEnvironment gives them);
#   x11      an X server (Xvfb, 1600x1000) with a window manager (openbox).
# With "accessibility", AT-SPI's bus and registry too, as a desktop starts them for a screen
# reader (Orca turns ScreenReaderEnabled on when it starts; the test does).
# Writes FOLDER/session.env once all is up, then waits; TERM ends everything.
#   session.sh FOLDER wayland|x11 [accessibility]
set -eu
dir=$1
kind=$2
extra=${3:-}
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/fcitx5"
chmod 700 "$XDG_RUNTIME_DIR"
cat > "$XDG_CONFIG_HOME/fcitx5/profile" <<PROFILE
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
PROFILE
pids=""
trap 'kill $pids 2>/dev/null; exit 0' TERM INT
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -n 1)
pids="$(echo "$bus" | tail -n 1)"
if [ "$kind" = wayland ]; then
  cat > "$dir/sway.conf" <<CONFIG
output HEADLESS-1 resolution 1600x1000
xwayland enable
exec sh -c 'echo "\$WAYLAND_DISPLAY \$DISPLAY" > "$dir/displays"'
CONFIG
  sway -c "$dir/sway.conf" > "$dir/sway.log" 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do [ -s "$dir/displays" ] && break; sleep 0.1; done
  read -r wayland x11 < "$dir/displays"
  export WAYLAND_DISPLAY=$wayland
  session="XDG_SESSION_TYPE=wayland
WAYLAND_DISPLAY=$wayland
DISPLAY=$x11
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)"
else
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$dir/displays" > "$dir/xvfb.log" 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do [ -s "$dir/displays" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$dir/displays")"
  openbox > "$dir/openbox.log" 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  session="XDG_SESSION_TYPE=x11
DISPLAY=$DISPLAY"
fi
if [ "$extra" = accessibility ]; then
  GSETTINGS_BACKEND=memory /usr/libexec/at-spi-bus-launcher --launch-immediately > "$dir/at-spi.log" 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null 2>&1 && break
    sleep 0.1
  done
fi
fcitx5 --disable=all --enable=dbus,dbusfrontend,keyboard,pinyin,punctuation > "$dir/fcitx5.log" 2>&1 &
pids="$pids $!"
for _ in $(seq 100); do fcitx5-remote > /dev/null 2>&1 && break; sleep 0.2; done
cat > "$dir/session.env.new" <<ENV
HOME=$HOME
XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR
DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
$session
ENV
mv "$dir/session.env.new" "$dir/session.env"
while :; do sleep 1; done
