#!/usr/bin/env bash
# Rebuilds the GNU tar fixtures: the same package tree in the ustar, pax and
# gnu formats, with "./" names, a directory, an extra file and long names
# (split into the ustar prefix, a pax path record, a GNU long-name entry).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/docs" "$tree/a-directory-with-a-rather-long-name-for-the-prefix-field-of-ustar-headers"
printf 'fixture binary\n' >"$tree/qz-conn"
printf '{"name":"qz-conn","version":"9.9.9","goos":"windows","goarch":"amd64","sha512":"x"}' >"$tree/manifest.json"
head -c 64 /dev/zero | tr '\0' 's' >"$tree/manifest.sig"
printf 'read me\n' >"$tree/docs/README.txt"
printf 'split name\n' >"$tree/a-directory-with-a-rather-long-name-for-the-prefix-field-of-ustar-headers/binary-under-a-long-path-name-01"
long=$(printf 'L%.0s' {1..110})
opts=(--sort=name --owner=0 --group=0 --numeric-owner --mtime=@0)
(cd "$tree" && tar "${opts[@]}" --format=ustar -czf "$OLDPWD/gnutar-ustar.tar.gz" .)
printf 'long name\n' >"$tree/$long"
(cd "$tree" && tar "${opts[@]}" --format=pax -czf "$OLDPWD/gnutar-pax.tar.gz" .)
(cd "$tree" && tar "${opts[@]}" --format=gnu -czf "$OLDPWD/gnutar-gnu.tar.gz" .)
