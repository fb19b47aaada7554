# What every suite under Wine shares: the helpers, the built programs and
# the Windows state they inspect.
# shellcheck shell=bash
# Needs: root (the checkout) and here (tests/e2e).
source "$here/lib.sh"
source "$here/fixtures.sh"
source "$root/scripts/lib.sh"
source "$here/wineprefix.sh"

export WINEDEBUG=-all
SETUP_EXE=$root/build/windows/src/qz-setup.exe
CONN_EXE=$root/build/windows/tools/qz-conn-standin/qz-conn.exe
QZ_RELEASE=$root/build/native/tools/qz-release/qz-release

UNINSTALL_KEY='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\qz-conn'
SERVICE_KEY='HKLM\SYSTEM\CurrentControlSet\Services\qz-conn'

reg_value() {  # reg_value KEY NAME: the data of one registry value
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

reg_type() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { print $2 }'
}

service_registered() { wine reg query "$SERVICE_KEY" >/dev/null 2>&1; }
entry_written() { wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1; }
