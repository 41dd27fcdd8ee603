#!/usr/bin/env bash
# Under a window manager with a panel (jwm on a 1280 x 1024 Xvfb), the window fits the usable area
# (_NET_WORKAREA) with its frame (_NET_FRAME_EXTENTS): the largest scale at which the framed window
# fits, the frame centred there and wholly inside it, so the title bar is on the screen and the
# panel covers none of the picture. Portrait: 3x (720 x 960 plus the title bar fits the 999 rows
# above the panel). Turned (--screen 320x240): 4x would be the screen's full width, wider than
# the screen with the borders, so 3x; a --scale 4 asked for says so. Skipped where Xvfb,
# xdotool, xprop or jwm are missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
need_tools Xvfb xdotool xwininfo xprop jwm
scratch
start_xvfb 1280x1024
HOME=$S jwm >"$S/jwm.log" 2>&1 &
pids+=($!)
t=$(deadline 60)
until xprop -root _NET_WORKAREA 2>/dev/null | grep -q '= '; do
  before "$t" || fail "jwm gave no work area within 60 s: $(cat "$S/jwm.log")"
  sleep 0.05
done
read -r ax ay aw ah < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4)
[ "$ah" -lt 1024 ] || fail "jwm's work area leaves no room for its panel: $ax $ay $aw $ah"

# Waits until the window manager has framed window $win and the program has fitted it (its place
# stays the same for half a second); prints "x y w h left right top bottom" of the window and its
# frame.
framed() {
  local last="" now t
  t=$(deadline 30)
  while before "$t"; do
    now=$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left [XY]: *//p; s/.*Width: //p; s/.*Height: //p' | xargs)
    now="$now $(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)"
    [ "$now" = "$last" ] && [ "$(echo "$now" | wc -w)" = 8 ] && { echo "$now"; return; }
    last=$now
    sleep 0.5
  done
  fail "the window ($*) did not settle: $last"
}
# left, right, top, bottom in _NET_FRAME_EXTENTS' order.
check_fit() {
  local want_w=$1 want_h=$2 x y w h l r t b
  shift 2
  "$TILTSANDBOX" --fresh --dir "$S/scenes" "$@" >"$S/app.log" 2>&1 &
  app=$!
  pids+=($app)
  win=$(findwindow "$app") || fail "no window appeared ($*): $(cat "$S/app.log")"
  read -r x y w h l r t b < <(framed "$@")
  echo "${*:-portrait}: ${w}x$h at $x,$y, frame $l $r $t $b, work area $ax,$ay ${aw}x$ah"
  [ "$w" = "$want_w" ] && [ "$h" = "$want_h" ] || fail "$*: the window is ${w}x$h, expected ${want_w}x$want_h"
  [ $((x - l)) -ge "$ax" ] && [ $((y - t)) -ge "$ay" ] && [ $((x + w + r)) -le $((ax + aw)) ] &&
    [ $((y + h + b)) -le $((ay + ah)) ] || fail "$*: the framed window leaves the work area"
  # centred: the room left and right (and above and below) differs by a pixel at most
  local dx=$(( (x - l - ax) - (ax + aw - x - w - r) )) dy=$(( (y - t - ay) - (ay + ah - y - h - b) ))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || fail "$*: the framed window is not centred in the work area ($dx, $dy)"
  kill -TERM "$app"
  waitexit "$app" 10 || fail "$*: SIGTERM did not end the program"
}
check_fit 720 960
check_fit 960 720 --screen 320x240
check_fit 960 720 --screen 320x240 --scale 4
grep -qx 'tiltsandbox: --scale 4 does not fit the screen: using 3, the largest that does' "$S/app.log" ||
  fail "--scale 4 with the frame said: $(cat "$S/app.log")"
check_fit 480 640 --scale 2
