#!/usr/bin/env bash
# The end-to-end scenarios that make sense on the Linux development build:
# the native qz-setup over posixSys installs and removes the native stand-in
# Connector (a background process recorded in a private state directory).
#
#   tests/e2e/native.sh            (after the native preset is built; needs root,
#                                   since posixSys takes elevation from uid 0)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
source "$here/fixtures.sh"

SETUP_EXE=$root/build/native/src/qz-setup
CONN_EXE=$root/build/native/tools/qz-conn-standin/qz-conn
QZ_RELEASE=$root/build/native/tools/qz-release/qz-release

work=$(mktemp -d)
cleanup() {
  # Never leave the stand-in service running.
  [[ -x ${INSTALL_DIR:-/nonexistent}/qz-conn.exe ]] && "$INSTALL_DIR/qz-conn.exe" svc remove >/dev/null 2>&1
  [[ -n ${REPO_PID:-} ]] && kill "$REPO_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if [[ $(id -u) -ne 0 ]]; then
  e2e_log "e2e native: 0 passed, 0 failed (skipped: needs root)"
  exit 0
fi

# Everything the development build touches lives under $work.
export QZ_DEV_STATE_DIR=$work/state
export ProgramFiles=$work/ProgramFiles
export ProgramData=$work/ProgramData
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
INSTALL_DIR=$ProgramFiles/Brennivo/qz-conn
DATA_DIR=$ProgramData/Brennivo/qz-conn

setup() {
  setup_from "$DIST/qz-setup.exe" "$@"
}
setup_from() {
  local exe=$1
  shift
  printf '' | (cd "$work" && "$exe" "$@") >"$work/out" 2>"$work/err"
  RC=$?
  OUT=$(cat "$work/out")
  ERR=$(cat "$work/err")
  [[ -n ${E2E_VERBOSE:-} ]] && printf '    $ qz-setup %s -> %s\n%s\n%s\n' "$*" "$RC" "$OUT" "$ERR"
  return 0
}
service_registered() { [[ -e $QZ_DEV_STATE_DIR/services/qz-conn/ImagePath ]]; }
temp_is_clean() { [[ -z $(find "$TMPDIR" -maxdepth 1 -name 'qz-conn*' 2>/dev/null) ]]; }
log_has() { cat "$TMPDIR"/qz-setup-logs/*.jsonl 2>/dev/null | jq -e -s "map(select($1)) | length > 0" >/dev/null; }

make_fixtures "$work"
export QZ_SETUP_RELEASE_PUBKEY=$PUBKEY
start_repo_server "$REPO"

scenario "native: install from a local package, then uninstall with --purge"
setup install -S --package "$PKG_142"
expect_eq "install exits 0" "$RC" 0
expect_contains "installed line" "$OUT" "The Quillora Storage Connector 1.4.2 is installed and running."
expect_eq "the Connector answers its health route" "$(health_status)" 200
check "qz-conn installed" cmp -s "$CONN_EXE" "$INSTALL_DIR/qz-conn.exe"
check "uninstaller and sidecar copied" cmp -s "$DIST/qz-setup.sig" "$INSTALL_DIR/uninstall/qz-setup.exe.sig"
check "service registered" service_registered
check "uninstall entry written" jq -e '.DisplayVersion == "1.4.2" and .NoModify == 1' \
  "$QZ_DEV_STATE_DIR/uninstall/qz-conn.json"
check "log has the progress entries" log_has '.fn == "progress" and .step == "8/8"'
check "temporary directory holds no leftovers" temp_is_clean
setup_from "$INSTALL_DIR/uninstall/qz-setup.exe" uninstall --yes --purge
expect_eq "uninstall exits 0" "$RC" 0
check "service gone" bash -c "! test -e '$QZ_DEV_STATE_DIR/services/qz-conn/ImagePath'"
check "Connector stopped" wait_health_down
check "data directory deleted" test ! -e "$DATA_DIR"
check "uninstall entry gone" test ! -e "$QZ_DEV_STATE_DIR/uninstall/qz-conn.json"

scenario "native: install by download, then twice"
setup install -S --base-url "$REPO_URL" --access local
expect_eq "download install exits 0" "$RC" 0
expect_contains "stable is 1.4.2" "$OUT" "Connector 1.4.2 is installed"
QZ_CONN_VERSION=1.4.2 setup install -S --base-url "$REPO_URL"
expect_eq "second install exits 1" "$RC" 1
expect_contains "already installed with the version note" "$ERR" "Error: qz-conn is already installed (version 1.4.2):"
setup uninstall -S
expect_eq "uninstall exits 0" "$RC" 0
check "Connector stopped" wait_health_down

scenario "native: refusals"
setup_from "$DIST_OTHER/qz-setup.exe" install -S --package "$PKG_142"
expect_contains "another key's sidecar" "$ERR" "refusing to run (invalid signature)"
setup install -S --package "$PKG_LINUX"
expect_contains "foreign package" "$ERR" "is built for linux/amd64, this machine is windows/amd64"
QZ_CONN_FAIL=svc-start=3 setup install -S --package "$PKG_142"
expect_contains "failing start" "$ERR" "Error: run qz-conn svc start: exit status 3"
setup uninstall -S
expect_eq "uninstall after a failed start exits 0" "$RC" 0
check "temporary directory holds no leftovers" temp_is_clean

e2e_log ""
e2e_log "e2e native: $E2E_PASSED passed, $E2E_FAILED failed"
((E2E_FAILED == 0))
