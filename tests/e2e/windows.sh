#!/usr/bin/env bash
# The end-to-end suite under Wine: the real qz-setup.exe installs and removes
# the stand-in Connector as a real service, from a signed local package and
# from a signed repository served on loopback. It checks what a Windows
# administrator would: exit codes and printed lines, the files under Program
# Files and ProgramData, the service, the uninstall entry, the log and the
# temporary directory.
#
#   tests/e2e/windows.sh            (after both presets are built)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/wine_env.sh"

work=$(mktemp -d)

cleanup() {
  end_prefix
  [[ -n ${REPO_PID:-} ]] && kill "$REPO_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# No download or staged executable may stay in the temporary directory.
temp_is_clean() {
  [[ -z $(find "$TEMP_DIR" -maxdepth 1 -name 'qz-conn*' 2>/dev/null) ]]
}

log_has() {  # log_has JQ_FILTER: some line of the installer's log matches
  cat "$LOG_DIR"/*.jsonl 2>/dev/null | jq -e -s "map(select($1)) | length > 0" >/dev/null
}

log_lines_parse() { cat "$LOG_DIR"/*.jsonl | jq -e . >/dev/null; }

# --- scenarios --------------------------------------------------------------

make_fixtures "$work"
start_repo_server "$REPO"
export QZ_SETUP_RELEASE_PUBKEY=$PUBKEY

scenario "install from a local package, uninstall, then uninstall with --purge"
new_prefix
setup install -S --package "$PKG_142"
expect_eq "install exits 0" "$RC" 0
expect_contains "progress lines" "$OUT" "[4/8] Installing the Storage Connector binary"
expect_contains "installed line" "$OUT" "The Quillora Storage Connector 1.4.2 is installed and running."
expect_contains "data directory line" "$OUT" 'Data directory: C:\ProgramData\Brennivo\qz-conn'
expect_contains "setup address" "$OUT" "  http://127.0.0.1:8883/"
expect_not_contains "no certificate note for local access" "$OUT" "self signed"
expect_eq "the Connector answers its health route" "$(health_status)" 200
check "qz-conn.exe installed" cmp -s "$CONN_EXE" "$INSTALL_DIR/qz-conn.exe"
check "uninstaller copied" cmp -s "$DIST/qz-setup.exe" "$INSTALL_DIR/uninstall/qz-setup.exe"
check "uninstaller sidecar copied" cmp -s "$DIST/qz-setup.sig" "$INSTALL_DIR/uninstall/qz-setup.exe.sig"
check "service registered" service_registered
expect_eq "DisplayName" "$(reg_value "$UNINSTALL_KEY" DisplayName)" "Quillora Storage Connector"
expect_eq "Publisher" "$(reg_value "$UNINSTALL_KEY" Publisher)" "Brennivo, Inc."
expect_eq "DisplayVersion" "$(reg_value "$UNINSTALL_KEY" DisplayVersion)" "1.4.2"
expect_eq "InstallLocation" "$(reg_value "$UNINSTALL_KEY" InstallLocation)" 'C:\Program Files\Brennivo\qz-conn'
expect_eq "DisplayIcon" "$(reg_value "$UNINSTALL_KEY" DisplayIcon)" 'C:\Program Files\Brennivo\qz-conn\uninstall\qz-setup.exe'
expect_eq "UninstallString" "$(reg_value "$UNINSTALL_KEY" UninstallString)" \
  '"C:\Program Files\Brennivo\qz-conn\uninstall\qz-setup.exe" uninstallgui'
expect_eq "QuietUninstallString" "$(reg_value "$UNINSTALL_KEY" QuietUninstallString)" \
  '"C:\Program Files\Brennivo\qz-conn\uninstall\qz-setup.exe" uninstall --yes'
expect_eq "URLInfoAbout is a text" "$(reg_type "$UNINSTALL_KEY" URLInfoAbout)" REG_SZ
expect_eq "NoModify" "$(reg_type "$UNINSTALL_KEY" NoModify) $(reg_value "$UNINSTALL_KEY" NoModify)" "REG_DWORD 0x1"
expect_eq "NoRepair" "$(reg_type "$UNINSTALL_KEY" NoRepair) $(reg_value "$UNINSTALL_KEY" NoRepair)" "REG_DWORD 0x1"
check "log lines parse as JSON" log_lines_parse
check "log has the progress entries" log_has '.fn == "progress" and .step == "8/8"'
check "temporary directory holds no leftovers" temp_is_clean

setup_from "$INSTALL_DIR/uninstall/qz-setup.exe" uninstall --yes
expect_eq "uninstall exits 0" "$RC" 0
expect_contains "removed line" "$OUT" "The Quillora Storage Connector was removed."
expect_contains "data kept line" "$OUT" 'Your data was kept at C:\ProgramData\Brennivo\qz-conn; delete that directory'
check "service gone" bash -c "! wine reg query '$SERVICE_KEY' >/dev/null 2>&1"
check "Connector stopped" wait_health_down
check "qz-conn.exe deleted" test ! -e "$INSTALL_DIR/qz-conn.exe"
check "uninstall entry gone" bash -c "! wine reg query '$UNINSTALL_KEY' >/dev/null 2>&1"
check "uninstaller scheduled for deletion at restart" bash -c \
  "wine reg query 'HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager' /v PendingFileRenameOperations 2>/dev/null | grep -qi 'qz-setup.exe'"

mkdir -p "$DATA_DIR" && echo secret >"$DATA_DIR/identity"
setup uninstall --yes --purge
expect_eq "purging uninstall exits 0" "$RC" 0
check "data directory deleted" test ! -e "$DATA_DIR"

scenario "install by download: stable, another channel, a pinned version; then install twice"
setup install -S --base-url "$REPO_URL"
expect_eq "stable install exits 0" "$RC" 0
expect_contains "stable is 1.4.2" "$OUT" "Connector 1.4.2 is installed"
check "temporary directory holds no leftovers" temp_is_clean
setup uninstall -S
expect_eq "uninstall exits 0" "$RC" 0

setup install -S --base-url "$REPO_URL" --channel beta
expect_eq "beta install exits 0" "$RC" 0
expect_contains "beta is 1.5.0-beta.1" "$OUT" "Connector 1.5.0-beta.1 is installed"
setup uninstall -S

QZ_CONN_VERSION=1.3.0 setup install -S --base-url "$REPO_URL" --version 1.3.0
expect_eq "pinned install exits 0" "$RC" 0
expect_contains "pinned is 1.3.0" "$OUT" "Connector 1.3.0 is installed"

QZ_CONN_VERSION=1.3.0 setup install -S --base-url "$REPO_URL"
expect_eq "second install exits 1" "$RC" 1
expect_contains "already installed with the version note" "$ERR" \
  "Error: qz-conn is already installed (version 1.3.0): to update it, run \"qz-conn update apply\" or use the Admin UI; to reinstall from scratch, run \"qz-setup uninstall\" first"
expect_contains "names the log" "$ERR" 'The log is in C:\'
setup uninstall -S

scenario "the Connector's start fails"
QZ_CONN_FAIL=svc-start=3 setup install -S --package "$PKG_142"
expect_eq "install exits 1" "$RC" 1
expect_contains "names the failing step" "$ERR" "Error: run qz-conn svc start: exit status 3"
check "temporary directory holds no leftovers" temp_is_clean
setup uninstall -S
expect_eq "uninstall after a failed start exits 0" "$RC" 0
check "service gone" bash -c "! wine reg query '$SERVICE_KEY' >/dev/null 2>&1"

scenario "the Connector is deleted before the uninstall"
setup install -S --package "$PKG_142"
expect_eq "install exits 0" "$RC" 0
wine "$INSTALL_DIR/qz-conn.exe" svc start >/dev/null 2>&1
rm -f "$INSTALL_DIR/qz-conn.exe"
setup uninstall -S
expect_eq "uninstall exits 0" "$RC" 0
check "service removed through the service manager" bash -c "! wine reg query '$SERVICE_KEY' >/dev/null 2>&1"
check "Connector stopped" wait_health_down

scenario "the Connector's removal fails"
setup install -S --package "$PKG_142"
QZ_CONN_FAIL=svc-remove=4 setup uninstall -S
expect_eq "uninstall exits 0" "$RC" 0
check "service removed through the service manager" bash -c "! wine reg query '$SERVICE_KEY' >/dev/null 2>&1"
check "log has the warning entry" log_has \
  '.level == "warn" and .fn == "removeService" and .comment == "svc remove through the binary failed, cleaning up directly"'

scenario "refusals: a sidecar of another key, tampered and foreign packages"
setup_from "$DIST_OTHER/qz-setup.exe" install -S --package "$PKG_142"
expect_eq "another key's sidecar exits 1" "$RC" 1
expect_contains "refuses to run" "$ERR" \
  "Error: the signature qz-setup.sig does not match qz-setup.exe, refusing to run (invalid signature); the two files must come from the same download"

setup install -S --package "$PKG_FLIPPED"
expect_eq "flipped package exits 1" "$RC" 1
expect_contains "refuses the flipped package" "$ERR" "Error: verify package "

setup install -S --package "$PKG_OTHER_KEY"
expect_eq "package of another key exits 1" "$RC" 1
expect_contains "manifest signature refused" "$ERR" "manifest signature is not valid: invalid signature"

setup install -S --package "$PKG_LINUX"
expect_eq "foreign package exits 1" "$RC" 1
expect_contains "names both platforms" "$ERR" "is built for linux/amd64, this machine is windows/amd64"
check "nothing was installed" test ! -e "$INSTALL_DIR/qz-conn.exe"
check "temporary directory holds no leftovers" temp_is_clean

scenario "network access"
setup install -S --access network --package "$PKG_142" --datadir 'C:\QData'
expect_eq "install exits 0" "$RC" 0
expect_contains "certificate note" "$OUT" \
  "The certificate is self signed, so the browser shows a warning on first contact; that is expected."
expect_contains "loopback address last" "$OUT" "  https://127.0.0.1:8883/"
check "config web ran with the data directory" grep -Fqx -- '--datadir=C:\QData' "$DRIVE_C/QData/standin-config-web"
check "config web listens on all interfaces" grep -Fqx -- '0.0.0.0:8883' "$DRIVE_C/QData/standin-config-web"
expect_contains "health warning (the stand-in answers no TLS)" "$OUT" \
  "Note: the service started but the Admin UI did not answer yet (no answer from https://127.0.0.1:8883/health after 1m0s"
setup uninstall -S
expect_contains "the service's data directory is found" "$OUT" 'Your data was kept at C:\QData;'
end_prefix

e2e_log ""
e2e_log "e2e windows: $E2E_PASSED passed, $E2E_FAILED failed"
((E2E_FAILED == 0))
