# Wine prefixes for the end-to-end suite and the demo: a fresh, settled
# prefix with one persistent wineserver and a keeper process, and a runner
# for qz-setup.exe that captures its exit code and output.
# shellcheck shell=bash
# Needs: CONN_EXE, DIST, work, and scripts/lib.sh (qz_boot_prefix).

PREFIX_ROOT=""

# new_prefix: a fresh prefix with one persistent wineserver and a keeper
# process, since Wine ends the services of a prefix with its last ordinary
# process.
new_prefix() {
  end_prefix
  PREFIX_ROOT=$(mktemp -d)
  export WINEPREFIX=$PREFIX_ROOT/wine
  qz_boot_prefix || return 1
  mkfifo "$PREFIX_ROOT/keeper"
  wine cmd /c "set /p x=" <"$PREFIX_ROOT/keeper" >/dev/null 2>&1 &
  exec 9>"$PREFIX_ROOT/keeper"
  DRIVE_C=$WINEPREFIX/drive_c
  warm_up_service_manager
  INSTALL_DIR="$DRIVE_C/Program Files/Brennivo/qz-conn"
  DATA_DIR="$DRIVE_C/ProgramData/Brennivo/qz-conn"
  TEMP_DIR=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
  LOG_DIR=$TEMP_DIR/qz-setup-logs
}

# The first service start after Wine boots a prefix fails ("service request
# timeout" or "does not exist"); later ones behave. Start and remove a
# throw-away copy of the stand-in once so the suite sees a settled manager.
warm_up_service_manager() {
  local dir="$DRIVE_C/warmup" i
  mkdir -p "$dir" && cp "$CONN_EXE" "$dir/qz-conn.exe"
  wine "$dir/qz-conn.exe" svc install >/dev/null 2>&1
  for i in 1 2 3 4 5; do
    wine "$dir/qz-conn.exe" svc start >/dev/null 2>&1 && break
  done
  for i in 1 2 3 4 5; do
    wine "$dir/qz-conn.exe" svc remove >/dev/null 2>&1
    wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\qz-conn' >/dev/null 2>&1 || break
    sleep 0.5
  done
  rm -rf "$dir"
}

end_prefix() {
  [[ -n $PREFIX_ROOT ]] || return 0
  exec 9>&- 2>/dev/null
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$PREFIX_ROOT"
  PREFIX_ROOT=""
}

# setup ARGS...: runs qz-setup.exe from the signed distribution folder with
# standard input that is no terminal; sets RC, OUT and ERR.
setup() {
  setup_from "$DIST/qz-setup.exe" "$@"
}

setup_from() {
  local exe=$1
  shift
  printf '' | wine "$exe" "$@" >"$work/out" 2>"$work/err"
  RC=$?
  OUT=$(cat "$work/out")
  ERR=$(cat "$work/err")
  [[ -n ${E2E_VERBOSE:-} ]] && printf '    $ qz-setup %s -> %s\n%s\n%s\n' "$*" "$RC" "$OUT" "$ERR"
  return 0
}

