# Fixtures of the end-to-end suite, all made with qz-release: two throw-away
# key pairs, the signed setup program, packages and a release repository.
# shellcheck shell=bash

# make_fixtures DIR: needs QZ_RELEASE, SETUP_EXE and CONN_EXE; sets PUBKEY,
# DIST, DIST_OTHER, REPO and the PKG_* paths.
make_fixtures() {
  local d=$1
  "$QZ_RELEASE" keygen -o "$d/release.key" >"$d/release.pub" || return 1
  "$QZ_RELEASE" keygen -o "$d/other.key" >"$d/other.pub" || return 1
  PUBKEY=$(grep -v '^#' "$d/release.pub" | tr -d '[:space:]')

  # The archive a user extracts: the program and its sidecar side by side.
  DIST=$d/dist
  DIST_OTHER=$d/dist-other
  mkdir -p "$DIST" "$DIST_OTHER"
  cp "$SETUP_EXE" "$DIST/qz-setup.exe"
  cp "$SETUP_EXE" "$DIST_OTHER/qz-setup.exe"
  "$QZ_RELEASE" sign -k "$d/release.key" -o "$DIST/qz-setup.sig" "$DIST/qz-setup.exe" >/dev/null || return 1
  "$QZ_RELEASE" sign -k "$d/other.key" -o "$DIST_OTHER/qz-setup.sig" "$DIST_OTHER/qz-setup.exe" >/dev/null || return 1

  local v
  for v in 1.3.0 1.4.2 1.5.0-beta.1; do
    "$QZ_RELEASE" pack -k "$d/release.key" --binary "$CONN_EXE" --version "$v" -o "$d/qz-conn-$v.tar.gz" >/dev/null ||
      return 1
  done
  PKG_142=$d/qz-conn-1.4.2.tar.gz
  PKG_OTHER_KEY=$d/qz-conn-other-key.tar.gz
  "$QZ_RELEASE" pack -k "$d/other.key" --binary "$CONN_EXE" --version 1.4.2 -o "$PKG_OTHER_KEY" >/dev/null || return 1
  PKG_LINUX=$d/qz-conn-linux.tar.gz
  "$QZ_RELEASE" pack -k "$d/release.key" --binary "$CONN_EXE" --version 1.4.2 --goos linux -o "$PKG_LINUX" >/dev/null ||
    return 1
  # One byte flipped in the middle of a good package.
  PKG_FLIPPED=$d/qz-conn-flipped.tar.gz
  cp "$PKG_142" "$PKG_FLIPPED"
  local size
  size=$(stat -c %s "$PKG_FLIPPED")
  python3 -c "
import sys
p, off = sys.argv[1], int(sys.argv[2])
with open(p, 'r+b') as f:
    f.seek(off); b = f.read(1); f.seek(off); f.write(bytes([b[0] ^ 0x40]))
" "$PKG_FLIPPED" $((size / 2))

  REPO=$d/repo
  "$QZ_RELEASE" publish -k "$d/release.key" --repo "$REPO" "$d/qz-conn-1.3.0.tar.gz" >/dev/null || return 1
  "$QZ_RELEASE" publish -k "$d/release.key" --repo "$REPO" "$PKG_142" >/dev/null || return 1
  "$QZ_RELEASE" publish -k "$d/release.key" --repo "$REPO" --channel beta "$d/qz-conn-1.5.0-beta.1.tar.gz" >/dev/null ||
    return 1
}
