#!/usr/bin/env bash
# Reads log files written by the library back with jq: every line parses,
# the members come in the documented order and values survive the trip.
set -euo pipefail
sample=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sample" "$dir"

fail() { echo "jq_readback: $*" >&2; exit 1; }
shopt -s nullglob
files=("$dir"/sample.*.jsonl)
((${#files[@]} > 2)) || fail "expected several rotated files, got ${#files[@]}"

for f in "${files[@]}"; do
  # jq stops with an error on the first line that does not parse.
  jq -e -c 'keys_unsorted[0:3] == ["time", "level", "service"]
            and (.time | test("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}$"))
            and .service == "sample"' "$f" >"$dir/check" || fail "$f: a line does not parse or has the wrong head"
  if grep -qv '^true$' "$dir/check"; then fail "$f: a line has the wrong head"; fi
done

total=$(cat "${files[@]}" | jq -c . | wc -l)
((total == 601)) || fail "expected 601 lines, read $total"

tricky=$(cat "${files[@]}" | jq -c 'select(.fn == "tricky")')
keys=$(jq -c 'keys_unsorted' <<<"$tricky")
[[ $keys == '["time","level","service","subsystem","fn","value","z","a","comment"]' ]] || fail "member order: $keys"
jq -e '.value == "q\"b\\s/<tag>'"'"'it'"'"'\n\r\t\f\b\u0000\u0001\u001f\u007f grüß €" and .level == "warn"' \
  <<<"$tricky" >/dev/null || fail "value did not survive: $tricky"
jq -s -e '[.[] | select(.fn == "fill" and .i == "7")] | length == 1 and .[0].error == "e \"7\""' \
  <(cat "${files[@]}") >/dev/null ||
  fail "error member"
echo "jq_readback: ${#files[@]} files, $total lines ok"
