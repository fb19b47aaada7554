/*
 * Implements the release tool's commands. Run prints usage for help or no arguments, parses the
 * words into flags, switches and positionals, then dispatches on the first positional to one cmd
 * function. Each command reads its inputs through flag (with a default) or required (where empty
 * counts as missing), loads the Ed25519 private key or the key list from files, and calls into
 * relz and utilz for hashing, signing, packing, publishing and checking. A command reports failure
 * as an Error, which Run prints to stderr and turns into exit code 1, while usage and parse errors
 * give 2. The decoded key bytes in loadKey and the encoded key text in keygen are overwritten with
 * zeros after use.
 */
#include "release.h"

#include <cstdio>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/strings.h"
#include "relz/documents.h"
#include "relz/fetch.h"
#include "relz/keys.h"
#include "relz/pack.h"
#include "relz/package.h"
#include "relz/publish.h"
#include "utilz/crypto.h"
#include "utilz/encoding.h"
#include "utilz/file.h"
#include "utilz/sign.h"

namespace qz::release {
namespace {

// Goes to stdout for help and to stderr for no arguments or an unknown command; the defaults
// listed here match the defaults the cmd functions pass to flag.
constexpr const char* kUsage = R"(usage: qz-release <command> [flags] [arguments]

commands:
  keygen -o KEYFILE [--force]
      make a key pair: the private key goes to KEYFILE (readable by its
      owner only), the public key is printed in the key-list format
  pubkey -k KEYFILE
      print the public key of a private key file
  sign -k KEYFILE [-o SIGFILE] FILE
      write the detached signature of FILE (default FILE.sig): the raw
      Ed25519 signature over the file's SHA-512 digest
  pack -k KEYFILE --binary PATH --version V [--name qz-conn] [--goos windows]
       [--goarch amd64] -o PACKAGE
      make a signed release package
  publish -k KEYFILE --repo DIR [--channel stable] [--name qz-conn]
          [--object-key KEY] [--published-on RFC3339] PACKAGE
      copy PACKAGE into the repository, put its entry first in the channel,
      rewrite and sign NAME/channels.json
  verify package --keys KEYLIST [--name qz-conn] PACKAGE
  verify index --keys KEYLIST INDEX SIGNATURE
  verify sidecar --keys KEYLIST FILE SIGFILE
  verify release --keys KEYLIST --base URL [--name qz-conn] [--channel stable]
                 [--goos windows] [--goarch amd64] [--pin VERSION]
      check with the same functions the setup program uses; KEYLIST is a
      file in the key-list format
)";

// positional keeps the command word at index 0, so a command's first operand is positional[1];
// flags and switches are keyed by long name, with -o and -k already turned into --out and
// --key-file.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> flags;
  std::map<std::string, bool> switches;
};

// Flags take a value ("--name x" or "--name=x"); the few switches do not.
Expected<Args> parse(const std::vector<std::string>& in) {
  static const std::map<std::string, std::string> kShort = {{"-o", "--out"}, {"-k", "--key-file"}};
  Args a;
  for (size_t i = 0; i < in.size(); ++i) {
    std::string s = in[i];
    // Short forms are mapped only as whole words, so -o x becomes --out x but -o=x is kept as a
    // positional.
    if (auto it = kShort.find(s); it != kShort.end()) s = it->second;
    // --force is the only switch; it never takes a value, so a word after it is parsed on its own.
    if (s == "--force") {
      a.switches[s] = true;
      continue;
    }
    // Any other word that starts with -- and is longer than two characters is a flag; a bare --
    // and single-dash words other than -o and -k fall through to positional.
    if (s.rfind("--", 0) == 0 && s.size() > 2) {
      const size_t eq = s.find('=');
      if (eq != std::string::npos) {
        // The name is the part before the first '=' and the value is everything after it, so
        // --name=a=b stores a=b and --name= stores an empty value.
        a.flags[s.substr(0, eq)] = s.substr(eq + 1);
        continue;
      }
      // Without '=' the next word is taken as the value whatever it looks like, so --out --force
      // sets --out to --force; a flag in last place is a parse error.
      if (i + 1 >= in.size()) return NewError("flag " + s + " needs a value");
      // A repeated flag overwrites the earlier value, so the last one wins.
      a.flags[s] = in[++i];
      continue;
    }
    a.positional.push_back(s);
  }
  return a;
}

// Returns the value as given, even an empty one from --name=, and returns def only when the flag
// is absent.
std::string flag(const Args& a, const std::string& name, const std::string& def = "") {
  auto it = a.flags.find(name);
  return it == a.flags.end() ? def : it->second;
}

// Unlike flag, treats an empty value the same as a missing flag, so --out= fails with missing
// --out.
Expected<std::string> required(const Args& a, const std::string& name) {
  auto it = a.flags.find(name);
  if (it == a.flags.end() || it->second.empty()) return NewError("missing " + name);
  return it->second;
}

// Reads the file named by --key-file, trims surrounding whitespace, base64-decodes it and builds
// the key from the decoded bytes.
Expected<utilz::Ed25519PrivateKey> loadKey(const Args& a) {
  auto path = required(a, "--key-file");
  if (!path) return path.error();
  auto text = utilz::ReadFile(*path);
  if (!text) return text.error();
  auto raw = utilz::DecodeBase64(std::string(TrimSpace(*text)));
  if (!raw) return Wrap(raw.error(), "read private key " + *path);
  auto key = utilz::Ed25519PrivateKey::FromBytes(*raw);
  // The volatile pointer keeps the zeroing from being dropped as a dead store; it runs before the
  // FromBytes result is checked, so the bytes of a rejected key are wiped too.
  volatile char* p = raw->data();
  for (size_t i = 0; i < raw->size(); ++i) p[i] = 0;
  if (!key) return Wrap(key.error(), "read private key " + *path);
  return key;
}

// The whole file text goes to ParseKeyList; a missing or empty --keys fails before any file is
// read.
Expected<relz::KeySet> loadKeys(const Args& a) {
  auto path = required(a, "--keys");
  if (!path) return path.error();
  auto text = utilz::ReadFile(*path);
  if (!text) return text.error();
  return relz::ParseKeyList(*text);
}

// The form printed by keygen and pubkey is a comment line and then the base64 public key, each
// ending in a newline.
std::string publicKeyText(const utilz::Ed25519PrivateKey& key) {
  return "# qz-release public key (Ed25519, base64)\n" + utilz::EncodeBase64(key.Public()) + "\n";
}

// Refuses an existing KEYFILE unless --force is given, and prints the public key only after the
// private key file has been written.
Error cmdKeygen(const Args& a) {
  auto out = required(a, "--out");
  if (!out) return out.error();
  if (utilz::FileExists(*out) && !a.switches.count("--force")) {
    return NewError(*out + " exists; refusing to replace a key (use --force)");
  }
  auto key = utilz::Ed25519PrivateKey::Generate();
  if (!key) return key.error();
  std::string text = utilz::EncodeBase64(key->Bytes()) + "\n";
  // Replace any old file first so the new one is created with owner-only bits.
  if (Error e = utilz::RemoveFile(*out)) return e;
  // The encoded key text is zeroed before the write result is checked, so it is wiped even when
  // the write fails.
  Error e = utilz::WriteFile(*out, text, 0600);
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  if (e) return e;
  std::fputs(publicKeyText(*key).c_str(), stdout);
  return Error();
}

Error cmdPubkey(const Args& a) {
  auto key = loadKey(a);
  if (!key) return key.error();
  std::fputs(publicKeyText(*key).c_str(), stdout);
  return Error();
}

// positional[0] is sign itself, so exactly one FILE must follow, and this is checked before any
// key is read. The raw signature over the file's SHA-512 digest is written with mode 0644 to --out
// or to FILE.sig, so app.exe gives app.exe.sig.
Error cmdSign(const Args& a) {
  if (a.positional.size() != 2) return NewError("sign takes one FILE");
  const std::string file = a.positional[1];
  auto key = loadKey(a);
  if (!key) return key.error();
  auto digest = utilz::FileSHA512(file);
  if (!digest) return digest.error();
  auto sig = key->Sign(*digest);
  if (!sig) return sig.error();
  return utilz::WriteFile(flag(a, "--out", file + ".sig"), *sig, 0644);
}

// The manifest holds name, version, OS, architecture and the lowercase hex SHA-512 of the binary;
// the encoded manifest bytes are what gets signed. The key is loaded first, so a bad key is
// reported before a missing --binary, --version or --out.
Error cmdPack(const Args& a) {
  auto key = loadKey(a);
  if (!key) return key.error();
  auto binary = required(a, "--binary");
  if (!binary) return binary.error();
  auto version = required(a, "--version");
  if (!version) return version.error();
  auto out = required(a, "--out");
  if (!out) return out.error();
  auto digest = utilz::FileSHA512(*binary);
  if (!digest) return digest.error();
  const relz::Manifest m{flag(a, "--name", "qz-conn"), *version, flag(a, "--goos", "windows"),
                         flag(a, "--goarch", "amd64"), utilz::HexLower(*digest)};
  const std::string bytes = relz::EncodeManifest(m);
  auto sig = key->Sign(bytes);
  if (!sig) return sig.error();
  return relz::WritePackage(*out, bytes, *sig, m.Name, *binary);
}

// Only the repository and the package path are required; --object-key and --published-on default
// to empty strings.
Error cmdPublish(const Args& a) {
  if (a.positional.size() != 2) return NewError("publish takes one PACKAGE");
  auto key = loadKey(a);
  if (!key) return key.error();
  auto repo = required(a, "--repo");
  if (!repo) return repo.error();
  relz::PublishOptions o{*repo,
                         a.positional[1],
                         flag(a, "--name", "qz-conn"),
                         flag(a, "--channel", "stable"),
                         flag(a, "--object-key"),
                         flag(a, "--published-on")};
  auto rel = relz::Publish(o, *key);
  if (!rel) return rel.error();
  // The name, version, platform and key come from the release Publish returns, while the channel
  // is the one that was asked for.
  std::printf("published %s %s %s/%s as %s in channel %s\n", rel->Name.c_str(), rel->Version.c_str(),
              rel->GOOS.c_str(), rel->GOARCH.c_str(), rel->Key.c_str(), o.channel.c_str());
  return Error();
}

// The key list is loaded before the form is checked, so every form, even an unknown one, needs a
// readable --keys. Each form matches only with its exact positional count including verify, so
// verify index INDEX SIG has four.
Error cmdVerify(const Args& a) {
  if (a.positional.size() < 2) return NewError("verify needs what to check: package, index, sidecar or release");
  auto keys = loadKeys(a);
  if (!keys) return keys.error();
  const std::string what = a.positional[1];
  if (what == "package" && a.positional.size() == 3) {
    auto m = relz::VerifyPackageFile(a.positional[2], flag(a, "--name", "qz-conn"), *keys);
    if (!m) return m.error();
    std::printf("ok: %s %s %s/%s\n", m->Name.c_str(), m->Version.c_str(), m->GOOS.c_str(), m->GOARCH.c_str());
    return Error();
  }
  if (what == "index" && a.positional.size() == 4) {
    auto index = utilz::ReadFile(a.positional[2]);
    if (!index) return index.error();
    auto sig = utilz::ReadFile(a.positional[3]);
    if (!sig) return sig.error();
    auto ci = relz::VerifyIndex(*keys, *index, *sig);
    if (!ci) return ci.error();
    std::printf("ok: %zu channels\n", ci->Channels.size());
    return Error();
  }
  if (what == "sidecar" && a.positional.size() == 4) {
    // An empty key list is rejected; otherwise each key is tried in order, and the first that
    // verifies the file against the signature file ends the check.
    if (keys->empty()) return NewError("no release public key configured; refusing to verify");
    Error last;
    for (const auto& k : *keys) {
      auto v = utilz::NewEd25519Verifier(k);
      // A key that cannot be made into a verifier counts as a failure just like a bad signature;
      // when every key fails, the error from the last key is returned.
      last = v ? (*v)->VerifyFile(a.positional[2], a.positional[3]) : v.error();
      if (!last) {
        std::printf("ok\n");
        return Error();
      }
    }
    return last;
  }
  if (what == "release" && a.positional.size() == 2) {
    auto base = required(a, "--base");
    if (!base) return base.error();
    auto r = relz::FetchRelease(*base, flag(a, "--name", "qz-conn"), flag(a, "--channel", "stable"),
                                flag(a, "--goos", "windows"), flag(a, "--goarch", "amd64"), flag(a, "--pin"), *keys,
                                268435456);
    if (!r) return r.error();
    std::printf("ok: %s %s %s/%s from %s\n", r->rel.Name.c_str(), r->rel.Version.c_str(), r->rel.GOOS.c_str(),
                r->rel.GOARCH.c_str(), r->rel.Key.c_str());
    // cleanup runs only on success, after the result line is printed.
    r->cleanup();
    return Error();
  }
  return NewError("verify: unknown form; see qz-release help");
}

}  // namespace

// No arguments sends usage to stderr with exit 2, and help, -h or --help send it to stdout with
// exit 0; these are checked on the raw words, so help must come first.
int Run(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "help" || args[0] == "-h" || args[0] == "--help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  auto a = parse(args);
  if (!a) {
    std::fprintf(stderr, "qz-release: %s\n", a.error().Message().c_str());
    return 2;
  }
  static const std::map<std::string, Error (*)(const Args&)> kCommands = {
      {"keygen", cmdKeygen}, {"pubkey", cmdPubkey},   {"sign", cmdSign},
      {"pack", cmdPack},     {"publish", cmdPublish}, {"verify", cmdVerify}};
  // The command is the first positional after parsing, so flags may come before it (qz-release -k
  // KEY pubkey works), but the unknown-command message names args[0], the first raw word.
  auto it = kCommands.find(a->positional.empty() ? "" : a->positional[0]);
  if (it == kCommands.end()) {
    std::fprintf(stderr, "qz-release: unknown command %s\n%s", args[0].c_str(), kUsage);
    return 2;
  }
  if (Error e = it->second(*a)) {
    // stdout is flushed first so anything a command already printed appears before the error
    // message.
    std::fflush(stdout);
    std::fprintf(stderr, "qz-release: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace qz::release
