// The stand-in Connector: a small real program that speaks the Connector's
// command line, registers itself as the "qz-conn" service and answers the
// health route, for the end-to-end tests and the demo.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qz::standin {

inline constexpr int kDefaultPort = 8883;

// Exit codes: 0 success, 1 a command failed, 2 a usage error; the failure
// switch picks any other.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The arguments that the service body gets from its registered command line.
struct RunOptions {
  std::string dataDir;  // empty for the standard one
  int port = kDefaultPort;
};

// What the test switches in the data directory ask of the running service.
struct ServiceSwitches {
  bool ignoreStop = false;    // standin-ignore-stop: stop requests are accepted and ignored
  bool healthSilent = false;  // standin-health-silent: nothing listens, the health route never answers
};

// The standard data directory of this platform.
std::string standardDataDir();
// This program's own path.
std::string selfPath();

// The platform's service operations; each prints its outcome and returns the
// exit code.
int svcInstall(const std::string& dataDir, std::optional<int> port);
int svcStart();
int svcRemove();
int svcRun(const RunOptions& opts);

// Creates a directory and its parents.
Error makeDirs(const std::string& dir);
// Whether a file exists; reads a small file whole.
bool fileExists(const std::string& path);
std::optional<std::string> readSmallFile(const std::string& path);
Error writeSmallFile(const std::string& path, const std::string& content);
std::string joinPath(const std::string& dir, const std::string& name);

ServiceSwitches readSwitches(const std::string& dataDir);

// Answers one HTTP request text. Health answers follow the 503 switch,
// read anew for each request, so a test can change it while the service runs.
class HealthResponder {
 public:
  explicit HealthResponder(std::string dataDir);
  // The full response, or nullopt to close the connection without one.
  std::optional<std::string> Respond(const std::string& request);

 private:
  std::string dataDir_;
  long long healthProbes_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Serves one request per connection on 127.0.0.1:port until `stop` turns
// true. Port 0 takes a free port; `onListening` gets the port in use.
Error serveHTTP(int port, HealthResponder& responder, const std::atomic<bool>& stop,
                const std::function<void(int port)>& onListening);

// The command line (see main.cpp), dispatched; returns the exit code.
int Run(const std::vector<std::string>& args);

// The service body once the platform has set up its stop signal: serves the
// health route (unless silenced), records the port, and returns at `stop`.
Error runServiceBody(const RunOptions& opts, const ServiceSwitches& sw, const std::atomic<bool>& stop,
                     const std::function<void()>& onRunning);

}  // namespace qz::standin
