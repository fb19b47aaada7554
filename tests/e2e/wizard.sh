#!/usr/bin/env bash
# The wizard end to end under Wine on a private X server: the real
# qz-setup.exe started as a double click starts it, driven with xdotool,
# photographed at each screen and compared pixel for pixel with the same
# screen drawn headless; then the uninstaller started from the uninstall
# entry, a failing install and a window closed in the middle of a run.
# Screenshots are kept in build/e2e-artifacts/wizard.
#
#   tests/e2e/wizard.sh            (after both presets are built)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/wine_env.sh"
PREVIEW=$root/build/native/tools/qz-setup-preview/qz-setup-preview
ARTIFACTS=$root/build/e2e-artifacts/wizard
rm -rf "$ARTIFACTS" && mkdir -p "$ARTIFACTS"

work=$(mktemp -d)
XVFB_PID=""
WIZ_PID=""
SERVERS=()

cleanup() {
  [[ -n $WIZ_PID ]] && kill "$WIZ_PID" 2>/dev/null
  release_hold
  end_prefix
  local p
  for p in "${SERVERS[@]}"; do kill "$p" 2>/dev/null; done
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Wine draws on the display its prefix was booted with, so the X server
# comes first.
start_xvfb() {
  local n
  for n in $(seq 91 199); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      local i
      for i in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
      export DISPLAY=:$n
      return 0
    fi
  done
  return 1
}

# --- the wizard process -----------------------------------------------------

# start_wizard EXE ARGS...: starts the program in the background; its exit
# code lands in $work/wiz.rc.
start_wizard() {
  rm -f "$work/wiz.rc" "$work/wiz.out" "$work/wiz.err"
  (
    wine "$@" >"$work/wiz.out" 2>"$work/wiz.err" </dev/null
    echo $? >"$work/wiz.rc"
  ) &
  WIZ_PID=$!
}

# wait_exit SECONDS: the program ended within that time; sets WIZ_RC.
wait_exit() {
  local i
  for i in $(seq $(($1 * 10))); do
    [[ -s $work/wiz.rc ]] && break
    sleep 0.1
  done
  [[ -s $work/wiz.rc ]] || return 1
  WIZ_RC=$(cat "$work/wiz.rc")
  wait "$WIZ_PID" 2>/dev/null
  WIZ_PID=""
}

# find_window TITLE: the window's id and client-area geometry (WID, X, Y,
# WIDTH, HEIGHT). Without a window manager the X window is the client area.
find_window() {
  WID=$(timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [[ -n $WID ]] || return 1
  eval "$(xdotool getwindowgeometry --shell "$WID")"
}

shot() {  # shot FILE: the window's client area as it is on the screen now
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1" 2>/dev/null
}

# expected NAME PREVIEW-ARGS...: the screen drawn headless, as the window
# must show it.
expected() {
  local name=$1
  shift
  "$PREVIEW" "$@" -o "$work/want-$name.png"
}

# shows NAME [SECONDS [ROWS]]: waits until the window shows exactly the
# expected screen NAME, or only its top ROWS pixels for a screen whose body
# moves (the progress bar), and keeps that screenshot as an artifact.
shows() {
  local name=$1 tries=$((${2:-30} * 4)) rows=${3:-} i differ want=$work/want-$1.png
  if [[ -n $rows ]]; then
    convert "$want" -crop "${WIDTH}x${rows}+0+0" +repage "$work/want-$name-top.png"
    want=$work/want-$name-top.png
  fi
  for i in $(seq "$tries"); do
    shot "$work/shot.png"
    if [[ -n $rows ]]; then
      convert "$work/shot.png" -crop "${WIDTH}x${rows}+0+0" +repage "$work/shot-cmp.png"
    else
      cp "$work/shot.png" "$work/shot-cmp.png"
    fi
    differ=$(compare -metric AE -fuzz 1% "$want" "$work/shot-cmp.png" "$work/diff.png" 2>&1 >/dev/null)
    if [[ $differ == 0 ]]; then
      cp "$work/shot.png" "$ARTIFACTS/$name.png"
      return 0
    fi
    sleep 0.25
  done
  cp "$work/shot.png" "$ARTIFACTS/$name.actual.png"
  echo "    $name: $differ pixels differ from the expected screen (see $name.actual.png)"
  return 1
}

# The running screen is recognised by its header (the top 80 px).
shows_running() { shows running 30 80; }

# click SCREEN TARGET [PREVIEW-ARGS...]: clicks the middle of a widget,
# located on the headless drawing of the same screen.
click() {
  local screen=$1 target=$2
  shift 2
  local x0 y0 x1 y1
  read -r _ x0 y0 x1 y1 < <("$PREVIEW" --screen "$screen" "$@" --targets | grep "^$target ")
  [[ -n ${x1:-} ]] || return 1
  xdotool mousemove --window "$WID" $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) click 1
  # Away again, so the next screenshot shows no hovered widget.
  xdotool mousemove 1000 750
}

# The window's own close control: Alt+F4, as a user would press it.
close_window() {
  xdotool windowfocus --sync "$WID" 2>/dev/null
  xdotool key --clearmodifiers alt+F4
}

# --- holding the Connector's registration ------------------------------------

HOLD_FILE=$work/hold-release
hold_install() {
  rm -f "$HOLD_FILE"
  export QZ_CONN_HOLD="svc-install=$(winepath -w "$HOLD_FILE" 2>/dev/null)"
}
release_hold() { [[ -n ${QZ_CONN_HOLD:-} ]] && touch "$HOLD_FILE"; unset QZ_CONN_HOLD; }

# --- scenarios ---------------------------------------------------------------

start_xvfb || { echo "e2e wizard: no free X display"; echo "e2e wizard: 0 passed, 1 failed"; exit 1; }
make_fixtures "$work"
start_repo_server "$REPO"
SERVERS+=("$REPO_PID")
GOOD_URL=$REPO_URL
# The same repository with the package damaged after it was published: its
# digest no longer matches the signed index.
cp -r "$REPO" "$work/repo-tampered"
pkg=$(find "$work/repo-tampered" -name '*.tar.gz' -path '*1.4.2*' | head -n 1)
printf 'x' | dd of="$pkg" bs=1 seek=100 conv=notrunc 2>/dev/null
start_repo_server "$work/repo-tampered"
SERVERS+=("$REPO_PID")
TAMPERED_URL=$REPO_URL
export QZ_SETUP_RELEASE_PUBKEY=$PUBKEY

scenario "install wizard from a double click"
new_prefix
export QZ_SETUP_BASE_URL=$GOOD_URL
hold_install
start_wizard "$DIST/qz-setup.exe"
check "the install window opens" find_window "Quillora Storage Connector Setup"
expect_eq "client area is 560 x 440" "${WIDTH:-}x${HEIGHT:-}" 560x440
expected welcome --screen welcome
check "welcome screen" shows welcome
expected welcome-network --screen welcome --network
click welcome network
check "the network choice is shown" shows welcome-network 10
click welcome local
check "back to this machine only" shows welcome 10
click welcome install
expected running --screen running
check "running screen" shows_running
release_hold
expected done --screen installdone --url http://127.0.0.1:8883/
check "done screen with the setup address" shows done 120
check "service installed" service_registered
check "uninstall entry written" entry_written
check "local access: the Admin UI's listener was left alone" test ! -e "$DATA_DIR/standin-config-web"
expect_eq "the Connector answers its health route" "$(health_status)" 200
click installdone close
check "the window closes" wait_exit 30
expect_eq "exit code after Close" "${WIZ_RC:-}" 0
expect_eq "nothing on standard error" "$(cat "$work/wiz.err")" ""

scenario "uninstall wizard from the uninstall entry, with purge"
uninstall_string=$(reg_value "$UNINSTALL_KEY" UninstallString)
expect_eq "the entry starts the uninstall wizard" "$uninstall_string" \
  '"C:\Program Files\Brennivo\qz-conn\uninstall\qz-setup.exe" uninstallgui'
uexe=${uninstall_string#\"}
uexe=${uexe%%\"*}
uargs=${uninstall_string##*\" }
mkdir -p "$DATA_DIR" && echo secret >"$DATA_DIR/identity"
# shellcheck disable=SC2086 # the entry's arguments are words
start_wizard "$uexe" $uargs
check "the uninstall window opens" find_window "Quillora Storage Connector Uninstall"
expect_eq "client area is 560 x 400" "${WIDTH:-}x${HEIGHT:-}" 560x400
expected confirm --screen uninstallconfirm
check "confirmation screen" shows confirm
click uninstallconfirm purge
expected confirm-purge --screen uninstallconfirm --purge-check
check "the purge box is ticked" shows confirm-purge 10
click uninstallconfirm uninstall
expected removed --screen uninstalldone --result --purged
check "done screen without a card" shows removed 120
click uninstalldone close
check "the window closes" wait_exit 30
expect_eq "exit code after Close" "${WIZ_RC:-}" 0
check "service gone" bash -c "! wine reg query '$SERVICE_KEY' >/dev/null 2>&1"
check "Connector stopped" wait_health_down
check "qz-conn.exe deleted" test ! -e "$INSTALL_DIR/qz-conn.exe"
check "uninstall entry gone" bash -c "! wine reg query '$UNINSTALL_KEY' >/dev/null 2>&1"
check "data directory purged" test ! -e "$DATA_DIR"

scenario "a tampered package shows the failed screen"
# The console names the same error and log directory that the screen must show.
setup install -S --base-url "$TAMPERED_URL"
expect_eq "the console install fails" "$RC" 1
message=$(sed -n '1s/^Error: //p' <<<"$ERR")
logdir=$(sed -n 's/^The log is in //p' <<<"$ERR")
expect_contains "the package is refused" "$message" "does not match the signed index entry"
export QZ_SETUP_BASE_URL=$TAMPERED_URL
start_wizard "$DIST/qz-setup.exe"
check "the install window opens" find_window "Quillora Storage Connector Setup"
expected welcome --screen welcome
check "welcome screen" shows welcome
click welcome install
expected failed --screen failed --error "$message" --log "$logdir"
check "failed screen with the message and the log directory" shows failed 120
check "nothing was installed" test ! -e "$INSTALL_DIR/qz-conn.exe"
click failed close
check "the window closes" wait_exit 30
expect_eq "exit code after a failed run" "${WIZ_RC:-}" 0

scenario "closing the window during a run"
export QZ_SETUP_BASE_URL=$GOOD_URL
hold_install
start_wizard "$DIST/qz-setup.exe"
check "the install window opens" find_window "Quillora Storage Connector Setup"
check "welcome screen" shows welcome
click welcome install
check "running screen" shows_running
close_window
check "the process ends at once" wait_exit 10
expect_eq "exit code" "${WIZ_RC:-}" 0
release_hold
end_prefix

e2e_log ""
e2e_log "e2e wizard: $E2E_PASSED passed, $E2E_FAILED failed"
((E2E_FAILED == 0))
