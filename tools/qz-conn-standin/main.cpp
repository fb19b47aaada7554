// qz-conn, the stand-in Connector.
//
//   qz-conn svc install [--datadir=D]     register the "qz-conn" service (svc run as its command line)
//   qz-conn svc start                     start it and wait until it runs
//   qz-conn svc remove                    stop it and delete it
//   qz-conn svc run [--datadir=D]         the service body: GET /health on 127.0.0.1:8883
//   qz-conn config web --bindto A --tls selfsigned [--datadir=D]
//                                         record the arguments in D/standin-config-web
//   qz-conn version [--json]              print the version ({"version":"X"} with --json)
//
// --datadir also takes its value as the next argument. --port=N on svc install
// and svc run moves the listener (0: any free port); the port in use is
// written to D/standin-port.
//
// Test switches. Environment (reaches every command that qz-setup runs):
//   QZ_CONN_FAIL=svc-start=3,config-web=2   these commands print a line and exit
//                                          with that code, doing nothing
//                                          (keys: svc-install, svc-start,
//                                          svc-remove, svc-run, config-web, version)
//   QZ_CONN_HOLD=svc-install=PATH          that command waits until the file PATH
//                                          exists, then goes on (at most 5 minutes),
//                                          so a test sees the installer mid-run
//   QZ_CONN_VERSION=X                      the version to report
//   QZ_CONN_VERSION_OUTPUT=text            version --json prints this instead
// Files in the data directory (the service reads them, also on Windows where
// services do not inherit our environment):
//   standin-health-503     empty: the health route answers 503; "N": for the
//                          first N probes; "Ns": for N seconds after the start
//   standin-health-silent  nothing listens: the health route never answers
//   standin-ignore-stop    stop requests are accepted and ignored
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "standin.h"
#include "utilz/file.h"

#ifndef QZ_CONN_STANDIN_VERSION
#define QZ_CONN_STANDIN_VERSION "0.0.0"
#endif

namespace qz::standin {
namespace {

struct parsed {
  std::vector<std::string> words;
  std::map<std::string, std::string> flags;
  std::vector<std::string> raw;  // everything after the command words, as given
};

const std::map<std::string, bool> kFlagTakesValue = {
    {"datadir", true}, {"port", true}, {"bindto", true}, {"tls", true}, {"json", false}};

int usage(const std::string& problem) {
  std::cerr << "qz-conn: " << problem << "\n"
            << "usage: qz-conn svc install|start|remove|run [--datadir=D] | config web --bindto A --tls selfsigned "
               "[--datadir=D] | version [--json]\n";
  return kExitUsage;
}

// Splits the arguments into leading command words and flags; false (with a
// message) for an unknown flag or a value that is missing.
bool parse(const std::vector<std::string>& args, parsed& out, std::string& problem) {
  size_t i = 0;
  while (i < args.size() && args[i].rfind("--", 0) != 0) out.words.push_back(args[i++]);
  out.raw.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      problem = "unexpected argument " + a;
      return false;
    }
    std::string name = a.substr(2);
    std::string value;
    bool hasValue = false;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const auto known = kFlagTakesValue.find(name);
    if (known == kFlagTakesValue.end()) {
      problem = "unknown flag --" + name;
      return false;
    }
    if (known->second && !hasValue) {
      if (i + 1 >= args.size()) {
        problem = "flag --" + name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    out.flags[name] = value;
  }
  return true;
}

// The value that a switch list such as QZ_CONN_FAIL gives this command.
std::optional<std::string> switchValue(const char* env, const std::string& key) {
  const std::string v = utilz::GetEnv(env);
  size_t start = 0;
  while (start <= v.size()) {
    size_t end = v.find(',', start);
    if (end == std::string::npos) end = v.size();
    const std::string item = v.substr(start, end - start);
    if (const size_t eq = item.find('='); eq != std::string::npos && item.substr(0, eq) == key) {
      return item.substr(eq + 1);
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The exit code that QZ_CONN_FAIL asks of this command, if any.
std::optional<int> failSwitch(const std::string& key) {
  const auto v = switchValue("QZ_CONN_FAIL", key);
  if (!v) return std::nullopt;
  return std::atoi(v->c_str());
}

// Waits while QZ_CONN_HOLD names a file for this command that does not
// exist yet.
void holdSwitch(const std::string& key) {
  const auto path = switchValue("QZ_CONN_HOLD", key);
  if (!path) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  std::error_code ec;
  while (!std::filesystem::exists(std::filesystem::u8path(*path), ec) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<int> portFlag(const parsed& p, std::string& problem) {
  const auto it = p.flags.find("port");
  if (it == p.flags.end()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  if (it->second.empty() || *end != '\0' || v < 0 || v > 65535) {
    problem = "invalid --port " + it->second;
    return std::nullopt;
  }
  return static_cast<int>(v);
}

std::string version() {
  const std::string v = utilz::GetEnv("QZ_CONN_VERSION");
  return v.empty() ? QZ_CONN_STANDIN_VERSION : v;
}

int configWeb(const parsed& p) {
  const auto bindto = p.flags.find("bindto");
  const auto tls = p.flags.find("tls");
  if (bindto == p.flags.end() || bindto->second.empty()) return usage("config web needs --bindto");
  if (tls != p.flags.end() && tls->second != "selfsigned") return usage("--tls takes only selfsigned");
  const auto dd = p.flags.find("datadir");
  const std::string dataDir = dd == p.flags.end() || dd->second.empty() ? standardDataDir() : dd->second;
  if (Error err = makeDirs(dataDir)) {
    std::cerr << "qz-conn: " << err.Message() << "\n";
    return kExitFailed;
  }
  std::string record;
  for (const std::string& a : p.raw) record += a + "\n";
  if (Error err = writeSmallFile(joinPath(dataDir, "standin-config-web"), record)) {
    std::cerr << "qz-conn: " << err.Message() << "\n";
    return kExitFailed;
  }
  std::cout << "admin UI set to listen on " << bindto->second << (tls != p.flags.end() ? " with TLS" : "") << "\n";
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  parsed p;
  std::string problem;
  if (!parse(args, p, problem)) return usage(problem);

  std::string key;
  for (const std::string& w : p.words) key += (key.empty() ? "" : "-") + w;
  if (const auto code = failSwitch(key)) {
    std::cout << "qz-conn stand-in: " << key << " fails with exit code " << *code << " as asked\n";
    std::cerr << "qz-conn: " << key << " failed (test switch)\n";
    return *code;
  }
  holdSwitch(key);

  const auto dd = p.flags.find("datadir");
  const std::string dataDir = dd == p.flags.end() ? "" : dd->second;
  const std::optional<int> port = portFlag(p, problem);
  if (!problem.empty()) return usage(problem);

  if (key == "svc-install") return svcInstall(dataDir, port);
  if (key == "svc-start") return svcStart();
  if (key == "svc-remove") return svcRemove();
  if (key == "svc-run") return svcRun(RunOptions{.dataDir = dataDir, .port = port.value_or(kDefaultPort)});
  if (key == "config-web") return configWeb(p);
  if (key == "version") {
    if (p.flags.count("json") == 0) {
      std::cout << "qz-conn " << version() << "\n";
    } else if (const std::string raw = utilz::GetEnv("QZ_CONN_VERSION_OUTPUT"); !raw.empty()) {
      std::cout << raw << "\n";
    } else {
      std::cout << nlohmann::json{{"version", version()}}.dump() << "\n";
    }
    return 0;
  }
  return usage(key.empty() ? "missing command" : "unknown command " + key);
}

}  // namespace qz::standin
