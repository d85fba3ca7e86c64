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
# Each part is waited for until it answers, up to PART_WAIT seconds each (90 unless set: a
# loaded machine starts them slowly); a part that is not up by then, or that ends, is named in
# FOLDER/session.failed with the end of its log, and the session ends.
# Writes FOLDER/session.env once all is up, then waits; TERM ends everything it started, and so
# does the end of the program that started it.
#   session.sh FOLDER wayland|x11 [accessibility]
set -eu
dir=$1
kind=$2
extra=${3:-}
limit=${PART_WAIT:-90}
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
parent=$PPID
trap 'kill $pids 2> /dev/null; wait; exit 0' TERM INT

# up PART PID LOG COMMAND...: waits until COMMAND succeeds (each try cut at 30 s); fails the
# session when PART's process (PID) ends first or the wait passes its limit.
up() {
  part=$1 pid=$2 log=$3
  shift 3
  deadline=$(($(date +%s) + limit))
  until timeout --foreground 30 "$@" > /dev/null 2>&1; do
    reason=""
    if ! kill -0 "$pid" 2> /dev/null; then
      status=0
      wait "$pid" || status=$?
      reason="ended (status $status)"
      [ $status -gt 128 ] && reason="ended (signal $((status - 128)))"
    fi
    [ "$(date +%s)" -ge $deadline ] && reason="was not up after $limit s"
    if [ -n "$reason" ]; then
      { echo "$part $reason; the end of $log:"; tail -n 30 "$dir/$log" 2> /dev/null; } > "$dir/session.failed"
      kill $pids 2> /dev/null
      exit 1
    fi
    sleep 0.1
  done
}

# The session bus, in the foreground of its own (no --fork: it ends with the session). It starts
# the desktop's services when asked (AT-SPI's bus launcher, dconf), as a desktop's does, but
# never fcitx5, which is the session's own: a call to fcitx5's name while ours starts or ends
# would make the bus start another, which takes the name from ours or outlives the session.
mkdir -p "$dir/services"
for service in /usr/share/dbus-1/services/*.service; do
  case $service in */org.fcitx.*) ;; *) cp "$service" "$dir/services/" ;; esac
done
cat > "$dir/bus.conf" <<CONFIG
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=3 3> "$dir/bus" > "$dir/dbus.log" 2>&1 &
pids="$!"
up "the session bus" "$!" dbus.log test -s "$dir/bus"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus")
export DBUS_SESSION_BUS_ADDRESS
if [ "$kind" = wayland ]; then
  cat > "$dir/sway.conf" <<CONFIG
output HEADLESS-1 resolution 1600x1000
xwayland enable
exec sh -c 'echo "\$WAYLAND_DISPLAY \$DISPLAY" > "$dir/displays"'
CONFIG
  sway -c "$dir/sway.conf" > "$dir/sway.log" 2>&1 &
  sway=$!
  pids="$pids $sway"
  up "sway" "$sway" sway.log test -s "$dir/displays"
  read -r wayland x11 < "$dir/displays"
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)
  export WAYLAND_DISPLAY=$wayland SWAYSOCK
  # Its output and its XWayland answer (XWayland starts on the first X client's call).
  up "sway's output" "$sway" sway.log sh -c 'swaymsg -t get_outputs | grep -q HEADLESS-1'
  up "sway's XWayland ($x11)" "$sway" sway.log xprop -display "$x11" -root _NET_SUPPORTING_WM_CHECK
  session="XDG_SESSION_TYPE=wayland
WAYLAND_DISPLAY=$wayland
DISPLAY=$x11
SWAYSOCK=$SWAYSOCK"
else
  # -noreset: an X server resets when its last client leaves, closing or refusing whoever is
  # connecting just then; the wait for openbox below is such a client, and openbox then ended
  # as it started (no display, or a quiet end on its cut connection).
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3> "$dir/displays" > "$dir/xvfb.log" 2>&1 &
  xvfb=$!
  pids="$pids $xvfb"
  up "Xvfb" "$xvfb" xvfb.log test -s "$dir/displays"
  export DISPLAY=":$(cat "$dir/displays")"
  openbox > "$dir/openbox.log" 2>&1 &
  pids="$pids $!"
  up "openbox on $DISPLAY" "$!" openbox.log sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
  session="XDG_SESSION_TYPE=x11
DISPLAY=$DISPLAY"
fi
if [ "$extra" = accessibility ]; then
  GSETTINGS_BACKEND=memory /usr/libexec/at-spi-bus-launcher --launch-immediately > "$dir/at-spi.log" 2>&1 &
  launcher=$!
  pids="$pids $launcher"
  up "AT-SPI's bus" "$launcher" at-spi.log dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
  a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
  # The registry, started on that bus when first asked, as a screen reader asks it.
  up "AT-SPI's registry" "$launcher" at-spi.log dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Properties.Get string:org.a11y.atspi.Accessible string:ChildCount
fi
fcitx5 --disable=all --enable=dbus,dbusfrontend,keyboard,pinyin,punctuation > "$dir/fcitx5.log" 2>&1 &
pids="$pids $!"
up "fcitx5" "$!" fcitx5.log fcitx5-remote

cat > "$dir/session.env.new" <<ENV
HOME=$HOME
XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR
DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
$session
ENV
mv "$dir/session.env.new" "$dir/session.env"
# Until TERM, or until the test that started the session is gone without ending it (killed at
# its time limit, say): then the whole process group ends as with TERM.
while [ -d "/proc/$parent" ]; do sleep 1; done
kill -TERM 0
