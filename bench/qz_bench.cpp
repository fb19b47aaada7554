// One operation per run, for timing against openssl and tar with hyperfine
// and for peak-memory readings with /usr/bin/time:
//   qz-bench sha512 FILE            FileSHA512
//   qz-bench open PACKAGE           OpenPackage (gunzip, untar, stage the binary)
//   qz-bench verify PACKAGE KEYLIST VerifyPackageFile
#include <cstdio>
#include <string>

#include "relz/package.h"
#include "utilz/encoding.h"
#include "utilz/file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: qz-bench sha512|open|verify FILE [KEYLIST]\n", stderr);
    return 2;
  }
  const std::string op = argv[1], file = argv[2];
  if (op == "sha512") {
    auto d = qz::utilz::FileSHA512(file);
    if (!d) return std::fprintf(stderr, "%s\n", d.error().Message().c_str()), 1;
    std::printf("%s\n", qz::utilz::HexLower(*d).c_str());
  } else if (op == "open") {
    auto p = qz::relz::OpenPackage(file, "qz-conn");
    if (!p) return std::fprintf(stderr, "%s\n", p.error().Message().c_str()), 1;
  } else if (op == "verify" && argc > 3) {
    auto keys = qz::utilz::ReadFile(argv[3]);
    if (!keys) return std::fprintf(stderr, "%s\n", keys.error().Message().c_str()), 1;
    auto m = qz::relz::VerifyPackageFile(file, "qz-conn", qz::relz::ParseKeyList(*keys));
    if (!m) return std::fprintf(stderr, "%s\n", m.error().Message().c_str()), 1;
  } else {
    return 2;
  }
  return 0;
}
