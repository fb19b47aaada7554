#!/usr/bin/env bash
# Reads a W3C log family written by the library with GoAccess, with a log
# format taken from the files' own #Fields line, and checks that the
# request counts it reports match what was written.
set -euo pipefail
sample=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sample" "$dir"

fail() { echo "w3c_goaccess: $*" >&2; exit 1; }
command -v goaccess >/dev/null || fail "goaccess is not installed (scripts/deps)"
shopt -s nullglob
files=("$dir"/websrv.2*.log)
((${#files[@]} > 2)) || fail "expected several rotated files, got ${#files[@]}"

fields='#Fields: date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs-bytes time-taken cs(UserAgent) x-node x-session x-protocol x-sender x-latency-human x-comment'
for f in "${files[@]}"; do
  [[ $(sed -n 4p "$f" | tr -d '\r') == "$fields" ]] || fail "$f: no #Fields line as the fourth line"
  if grep -qv $'\r$' "$f"; then fail "$f: a line does not end with CR LF"; fi
done
data=$(cat "${files[@]}" | grep -cv '^#')
((data == 120)) || fail "expected 120 data lines, found $data"

# One GoAccess specifier per column of the #Fields line: date time c-ip
# cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status
# sc-bytes cs-bytes time-taken "cs(UserAgent)" x-node x-session x-protocol;
# the rest of the line is not read.
format='%d %t %h %e %^ %^ %m %U %q %s %b %^ %L "%u" %^ %^ %H %^'
goaccess "${files[@]}" --no-global-config --log-format="$format" --date-format=%Y-%m-%d \
  --time-format=%H:%M:%S -o json >"$dir/report.json" 2>"$dir/goaccess.err" ||
  fail "goaccess failed: $(cat "$dir/goaccess.err")"

check() {
  local what=$1 want=$2 got
  got=$(jq -r "$what" "$dir/report.json")
  [[ $got == "$want" ]] || fail "$what: want $want, got $got"
}
check '.general.total_requests' 120
check '.general.valid_requests' 120
check '.general.failed_requests' 0
check '.status_codes.data[] | select(.data | startswith("2xx")) | .hits.count' 90
check '.status_codes.data[] | select(.data | startswith("4xx")) | .hits.count' 30
check '.hosts.data | length' 7
check '.general.bandwidth' 19140
check '.remote_user.data[] | select(.data == "ann") | .hits.count' 60
# The stem and the query arrive decoded: "+" stays in the stem, %3D and %26 become = and &.
check '[.static_requests.data[], .not_found.data[] | select(.data | startswith("/files/a+b.txt?")) | .hits.count] | add' 24
check '[.requests.data[] | select(.data == "/p1?x=1&y=2") | .hits.count] | add' 24
echo "w3c_goaccess: ${#files[@]} files, $data requests ok"
