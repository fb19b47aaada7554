# Helpers of the end-to-end suite: fixtures made with qz-release, a loopback
# release repository, Wine prefixes, and checks that count passes and
# failures.
# shellcheck shell=bash

E2E_PASSED=0
E2E_FAILED=0
E2E_SCENARIO=""

e2e_log() { printf '%s\n' "$*"; }

# scenario NAME: starts a group of checks.
scenario() {
  E2E_SCENARIO=$1
  e2e_log ""
  e2e_log "== $1"
}

pass() {
  E2E_PASSED=$((E2E_PASSED + 1))
  e2e_log "  ok   $*"
}

fail() {
  E2E_FAILED=$((E2E_FAILED + 1))
  e2e_log "  FAIL $* (in: $E2E_SCENARIO)"
}

# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# expect_eq DESCRIPTION GOT WANT
expect_eq() {
  if [[ $2 == "$3" ]]; then
    pass "$1"
  else
    fail "$1: got [$2], want [$3]"
  fi
}

# expect_contains DESCRIPTION TEXT NEEDLE
expect_contains() {
  if [[ $2 == *"$3"* ]]; then
    pass "$1"
  else
    fail "$1: [$3] not in [$2]"
  fi
}

# expect_not_contains DESCRIPTION TEXT NEEDLE
expect_not_contains() {
  if [[ $2 != *"$3"* ]]; then
    pass "$1"
  else
    fail "$1: [$3] unexpectedly in [$2]"
  fi
}

# A static file server on a free loopback port; sets REPO_URL and REPO_PID.
start_repo_server() {
  local dir=$1 portfile
  portfile=$(mktemp)
  python3 - "$dir" "$portfile" >/dev/null 2>&1 <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
  REPO_PID=$!
  local i
  for i in $(seq 1 100); do
    [[ -s $portfile ]] && break
    sleep 0.1
  done
  REPO_URL="http://127.0.0.1:$(cat "$portfile")"
  rm -f "$portfile"
}

# health_status: the status code of the Connector's health route (000 when
# nothing answers).
health_status() {
  curl -s -o /dev/null -m 5 -w '%{http_code}' http://127.0.0.1:8883/health || true
}

# wait_health_down: the service is gone once nothing answers any more.
wait_health_down() {
  local i
  for i in $(seq 1 50); do
    [[ $(health_status) == 000 ]] && return 0
    sleep 0.2
  done
  return 1
}
