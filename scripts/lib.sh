# Shared by the scripts: the repository root and a throw-away Wine prefix.
# shellcheck shell=bash
QZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all}

# Creates a private Wine prefix with one persistent wineserver, so that every
# Wine process of the run shares it, and stops exactly that server on exit.
qz_wine_prefix() {
  QZ_WINE_TMP=$(mktemp -d)
  export WINEPREFIX=$QZ_WINE_TMP/wine
  qz_boot_prefix || return 1
  trap qz_wine_cleanup EXIT
}

# qz_boot_prefix: creates and settles $WINEPREFIX, leaving one persistent
# wineserver. A boot that left no system files behind (seen once on a busy
# machine) is retried from scratch.
qz_boot_prefix() {
  local attempt
  for attempt in 1 2 3; do
    wineboot -i >/dev/null 2>&1 || true
    # wineboot returns while the new prefix is still being set up in the
    # background; a service started before that ends never gets its status
    # handle (StartService times out). Wait for the server to wind down first.
    wineserver -w 2>/dev/null || true
    if [[ -f $WINEPREFIX/drive_c/windows/system32/kernel32.dll ]]; then
      wineserver -p
      # Start the system processes (services.exe and its drivers) now, with
      # their output on /dev/null: whichever program starts them first lends
      # them its output handles, and a test runner reading that program's pipe
      # would wait for them to close. The persistent server keeps them running.
      wineboot >/dev/null 2>&1 || true
      return 0
    fi
    echo "wine prefix boot $attempt left no system files; trying again" >&2
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  done
  echo "could not boot a Wine prefix at $WINEPREFIX" >&2
  return 1
}

qz_wine_cleanup() {
  if [[ -n ${WINEPREFIX:-} ]]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  [[ -n ${QZ_WINE_TMP:-} ]] && rm -rf "$QZ_WINE_TMP"
  unset WINEPREFIX QZ_WINE_TMP
  return 0
}

qz_build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}
