#!/usr/bin/env bash
# Drives the real window under a private Xvfb: waits for it, compares a
# screenshot with the frame the program drew headless, clicks Install with
# xdotool and expects the click tracker to see it.
#
#   window_test.sh WINDOW_CHECK [RUNNER...]     (RUNNER: e.g. wine)
set -uo pipefail
check=$1
shift
runner=("$@")

tmp=$(mktemp -d)
xvfb_pid=""
app_pid=""
wine_prefix=""
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
  if [[ -n $wine_prefix ]]; then
    WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null
    WINEPREFIX=$wine_prefix wineserver -w 2>/dev/null
  fi
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "window_test: $*" >&2
  [[ -f $tmp/out.txt ]] && sed 's/^/  program: /' "$tmp/out.txt" >&2
  exit 1
}

# A display number nobody uses.
for n in $(seq 91 199); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
[[ -n ${display:-} ]] || fail "no free display number"
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
export DISPLAY=:$display

# Wine's desktop belongs to the prefix and to the display it was started
# on: a prefix that came up without this display cannot open windows, so a
# Windows run gets a private prefix, booted here by the shared boot (which
# waits until the prefix is complete and retries a boot that left no system
# files).
if ((${#runner[@]})); then
  wine_prefix=$tmp/wine
  export WINEPREFIX=$wine_prefix WINEDEBUG=${WINEDEBUG:--all}
  source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
  qz_boot_prefix || fail "could not boot a Wine prefix"
fi

"${runner[@]}" "$check" "$tmp/headless.png" "$tmp/rect.txt" >"$tmp/out.txt" 2>&1 &
app_pid=$!
for _ in $(seq 600); do
  [[ -s $tmp/rect.txt ]] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before showing its window"
  sleep 0.1
done
[[ -s $tmp/rect.txt ]] || fail "no frame shown within 60 s"
read -r bx by bw bh scale <"$tmp/rect.txt"

wid=$(timeout 20 xdotool search --sync --onlyvisible --name "qz-setup window check" | head -n 1)
[[ -n $wid ]] || fail "window not found"
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "window $wid: ${WIDTH}x${HEIGHT} at ${X},${Y}, ${scale} px per dp"

# The client area must show exactly the headless frame. The frame reaches
# the screen asynchronously, so look a few times before giving up.
differ=""
for _ in $(seq 20); do
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$tmp/shot.png" 2>/dev/null
  differ=$(compare -metric AE -fuzz 1% "$tmp/headless.png" "$tmp/shot.png" "$tmp/diff.png" 2>&1 >/dev/null)
  [[ $differ == 0 ]] && break
  sleep 0.25
done
[[ $differ == 0 ]] || fail "screenshot differs from the headless frame in $differ pixels"
echo "screenshot matches the headless frame"

# Click the middle of Install; the program prints and closes.
xdotool mousemove --window "$wid" $((bx + bw / 2)) $((by + bh / 2)) click 1
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not close after the click"
wait "$app_pid"
rc=$?
app_pid=""
grep -q "clicked Install" "$tmp/out.txt" || fail "the click did not reach the Install button's tracker"
[[ $rc == 0 ]] || fail "the program exited with $rc"
echo "click on Install seen by its tracker; window closed"
