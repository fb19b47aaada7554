/*
 * Implements HTTPClient with libcurl. Each Get builds a fresh easy handle attached to one share
 * handle owned by the client, so idle connections, DNS answers and TLS sessions carry over between
 * calls. The body streams through onBody into the caller's sink; the Transfer record links the
 * callback to the sink and keeps the sink's error, which Get returns in preference to libcurl's
 * own failure.
 */
#include <curl/curl.h>

#include <array>
#include <mutex>

#include "base/quote.h"
#include "relz/http.h"

namespace qz::relz {
namespace {

void globalInit() {
  static std::once_flag once;
  // call_once runs libcurl's process-wide setup a single time even when clients are built on
  // several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDel {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ShareDel {
  void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};

struct Transfer {
  BodySink* sink;
  CURL* easy;
  bool started = false;
  Error err;  // the sink's refusal, which ends the transfer
};

// The status is taken from CURLINFO_RESPONSE_CODE when the first body chunk arrives, so the sink
// hears it just before any body bytes.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->started) {
    t->started = true;
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // Returning 0 instead of the chunk size makes libcurl abort the transfer with a write error.
    if ((t->err = t->sink->Status(static_cast<int>(code)))) return 0;
  }
  if ((t->err = t->sink->Write(std::string_view(data, size * n)))) return 0;
  return size * n;
}

// Idle connections, DNS answers and TLS sessions are shared between the
// transfers of one client; libcurl asks us to lock them.
class curlClient final : public HTTPClient {
 public:
  explicit curlClient(const HTTPOptions& opts) : opts_(opts) {
    globalInit();
    share_.reset(curl_share_init());
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &curlClient::lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &curlClient::unlock);
    // The lock callbacks receive this client as user data to reach its mutexes.
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  Error Get(const std::string& url, BodySink& sink) override {
    std::unique_ptr<CURL, EasyDel> easy(curl_easy_init());
    if (!easy) return NewError("Get " + Quote(url) + ": cannot start a transfer");
    CURL* c = easy.get();
    Transfer t{&sink, c};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_SHARE, share_.get());
    // Keeps libcurl from using signals, which multithreaded use of libcurl requires.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Both the first URL and every redirect target are limited to http and https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(opts_.maxRedirects));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts_.timeout.count()));
    // libcurl sends Accept-Encoding: gzip and decodes the reply itself, so the sink receives plain
    // bytes.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // The proxy is chosen by our own rules (see ProxyFromEnvironment), the
    // same on both platforms; "" switches libcurl's own lookup off.
    const std::string proxy = opts_.useProxy ? ProxyFromEnvironment(url) : "";
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (!opts_.verifyTLS) {
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc: when the sink refuses, libcurl reports a write error, but the caller gets
    // the sink's own error.
    if (t.err) return t.err;
    if (rc != CURLE_OK) {
      // errbuf, when filled, holds a more specific message than the generic text for rc.
      std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      return NewError("Get " + Quote(url) + ": " + why);
    }
    if (!t.started) {  // no body at all: the status is still the caller's to judge
      long code = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
      return sink.Status(static_cast<int>(code));
    }
    return Error();
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Each lock kind maps to one of 16 mutexes by its number modulo 16; the access mode is
    // ignored, so shared access locks exclusively too.
    static_cast<curlClient*>(user)->locks_[static_cast<size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<curlClient*>(user)->locks_[static_cast<size_t>(data) % kLocks].unlock();
  }
  static constexpr size_t kLocks = 16;
  HTTPOptions opts_;
  std::array<std::mutex, kLocks> locks_;
  // Declared last, share_ is destroyed first, so curl_share_cleanup runs while the mutexes it may
  // lock still exist.
  std::unique_ptr<CURLSH, ShareDel> share_;
};

}  // namespace

std::shared_ptr<HTTPClient> NewHTTPClient(const HTTPOptions& opts) { return std::make_shared<curlClient>(opts); }

}  // namespace qz::relz
