/*
 * HTTP answers and the service body of the connector tool. runServiceBody picks the data
 * directory, then either idles until stop when the silent switch is set or serves HTTP, writing
 * the bound port to standin-port before signalling that it runs. HealthResponder reads marker
 * files in the data directory on each request, so tests can change its answers while it runs.
 */
#include <cstdlib>
#include <string_view>
#include <thread>

#include "standin.h"

namespace qz::standin {
namespace {

std::string response(int status, std::string_view reason, std::string_view contentType, std::string_view body) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  r += "Content-Type: " + std::string(contentType) + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  r += body;
  return r;
}

// The 503 switch: an empty file means always, "N" the first N probes and
// "Ns" the first N seconds after the service started.
bool unavailable(const std::optional<std::string>& sw, long long probe, std::chrono::steady_clock::duration up) {
  if (!sw) return false;
  std::string_view v(*sw);
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
  if (v.empty()) return true;
  const bool seconds = v.back() == 's';
  if (seconds) v.remove_suffix(1);
  // atoll reads the leading digits and gives 0 when there are none, and as probes count from 1,
  // "0", "0s" or "abc" never report unavailable.
  const long long n = std::atoll(std::string(v).c_str());
  if (seconds) return up < std::chrono::seconds(n);
  // With "2", probes 1 and 2 get 503 and the third gets 200.
  return probe <= n;
}

}  // namespace

HealthResponder::HealthResponder(std::string dataDir) : dataDir_(std::move(dataDir)) {}

std::optional<std::string> HealthResponder::Respond(const std::string& request) {
  // Checked on every request, so creating the marker mid-run makes the server close connections
  // without any reply.
  if (fileExists(joinPath(dataDir_, "standin-health-silent"))) return std::nullopt;

  const size_t lineEnd = request.find("\r\n");
  const std::string_view line = std::string_view(request).substr(0, lineEnd);
  const size_t sp1 = line.find(' ');
  // A request line without two spaces gives 400; the query string is cut from the target before
  // matching.
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return response(400, "Bad Request", "text/plain", "bad request\n");
  const std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (const size_t q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);

  if (method != "GET") {
    return response(405, "Method Not Allowed", "text/plain", "method not allowed\n");
  }
  if (target == "/health") {
    // Only /health probes count towards the N-probe limit.
    ++healthProbes_;
    if (unavailable(readSmallFile(joinPath(dataDir_, "standin-health-503")), healthProbes_,
                    std::chrono::steady_clock::now() - started_)) {
      return response(503, "Service Unavailable", "application/json", "{\"status\":\"starting\"}\n");
    }
    return response(200, "OK", "application/json", "{\"status\":\"ok\"}\n");
  }
  if (target == "/") {
    return response(200, "OK", "text/html; charset=utf-8",
                    "<!doctype html><title>Quillora Storage Connector</title>"
                    "<h1>Quillora Storage Connector setup</h1><p>Stand-in Connector for tests.</p>\n");
  }
  return response(404, "Not Found", "text/plain", "not found\n");
}

Error runServiceBody(const RunOptions& opts, const ServiceSwitches& sw, const std::atomic<bool>& stop,
                     const std::function<void()>& onRunning) {
  const std::string dataDir = opts.dataDir.empty() ? standardDataDir() : opts.dataDir;
  if (Error err = makeDirs(dataDir)) return err;
  const std::string portFile = joinPath(dataDir, "standin-port");
  // In silent mode no port is opened and no port file is written; the body only waits for stop,
  // polling every 50 ms.
  if (sw.healthSilent) {
    onRunning();
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {};
  }
  HealthResponder responder(dataDir);
  return serveHTTP(opts.port, responder, stop, [&](int port) {
    (void)writeSmallFile(portFile, std::to_string(port) + "\n");
    onRunning();
  });
}

}  // namespace qz::standin
