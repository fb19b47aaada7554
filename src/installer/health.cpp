#include "base/strings.h"
#include "installer/installer.h"
#include "relz/http.h"

namespace qz::installer {
namespace {

// Only the status matters; the body is never read.
class statusOnly : public relz::BodySink {
 public:
  Error Status(int code) override {
    status = code;
    return stop;
  }
  Error Write(std::string_view) override { return stop; }
  int status = 0;
  const Error stop = NewError("status received");
};

}  // namespace

Error checkHealth(const std::string& url) {
  // A fresh client per probe: the Connector's certificate is self-signed and
  // a proxy must never see the loopback probe.
  auto client = relz::NewHTTPClient({.timeout = std::chrono::seconds(5), .useProxy = false, .verifyTLS = false});
  statusOnly sink;
  Error e = client->Get(url, sink);
  if (sink.status == 0) return e;
  if (sink.status != 200) return NewError(Sprintf("health route answered %d", sink.status));
  return {};
}

}  // namespace qz::installer
