/*
 * Implements HTTPClient over WinHTTP. Each client holds one session opened without a system proxy;
 * each Get cracks the URL, opens a connection and a request, applies the redirect, feature, TLS,
 * proxy and time-out settings, then streams the body to the sink, through gunzipSink when the
 * response says gzip. One deadline set at the start of Get bounds the whole exchange: the
 * remaining time is applied before sending and again before each read, so many slow steps cannot
 * add up past the time-out.
 */
#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "relz/http.h"
#include "utilz/wide_windows.h"

namespace qz::relz {
namespace {

using utilz::Narrow;
using utilz::Widen;

// Owns one HINTERNET and closes it on destruction; copying is deleted so no two owners close the
// same handle.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// Common WinHTTP codes get short messages; other codes in the WinHTTP range 12000 to 12999 get
// their number, and all remaining codes get the system's message text.
std::string winhttpText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "timeout awaiting response";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "connection refused";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "connection reset";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "no such host";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "redirect failed";
    case ERROR_WINHTTP_INVALID_URL: return "invalid URL";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "unsupported protocol scheme";
    case ERROR_WINHTTP_SECURE_FAILURE: return "certificate verification failed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "malformed HTTP response";
    default: break;
  }
  if (code >= 12000 && code < 13000) return Sprintf("winhttp error %lu", static_cast<unsigned long>(code));
  return utilz::SystemMessage(code);
}

// Two-call pattern: a first call without a buffer must fail with ERROR_INSUFFICIENT_BUFFER and
// report the byte size; any other outcome, such as a missing header, yields "".
std::string queryHeader(HINTERNET req, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
  // size counts bytes; the extra wide character leaves room for the terminator.
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return "";
  }
  // After the second call size is the text's byte length without the terminator, so the string is
  // cut to the exact text.
  buf.resize(size / sizeof(wchar_t));
  return Narrow(buf);
}

// Decodes a gzip content encoding on the way to the sink.
class gunzipSink {
 public:
  // A failed zlib start is remembered here and reported by the first Write.
  explicit gunzipSink(BodySink& out) : out_(out) { ok_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~gunzipSink() {
    if (ok_) inflateEnd(&z_);
  }
  gunzipSink(const gunzipSink&) = delete;
  gunzipSink& operator=(const gunzipSink&) = delete;
  Error Write(std::string_view data) {
    if (!ok_) return NewError("gzip: cannot start decompression");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    char buf[64 * 1024];
    while (z_.avail_in > 0) {
      // A member ended earlier; the next byte must begin another gzip member, and the inflater is
      // reset to decode it, as GzipSource does.
      if (ended_) {
        if (z_.next_in[0] != 0x1f) return NewError("gzip: invalid header");
        inflateReset(&z_);
        ended_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return NewError(std::string("gzip: ") + (z_.msg ? z_.msg : "invalid compressed data"));
      }
      // Whatever was inflated into the 64 KiB stack buffer is forwarded before deciding whether to
      // loop again.
      const size_t have = sizeof buf - z_.avail_out;
      if (have > 0) {
        if (Error e = out_.Write(std::string_view(buf, have))) return e;
      }
      // zlib made no progress although output room remains, so the loop stops instead of spinning.
      if (rc == Z_BUF_ERROR && z_.avail_out != 0) break;
    }
    return Error();
  }
  // A gzip body that stopped before a member's end is reported as "unexpected EOF".
  Error Finish() { return ended_ ? Error() : NewError("unexpected EOF"); }

 private:
  BodySink& out_;
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
};

class winhttpClient final : public HTTPClient {
 public:
  explicit winhttpClient(const HTTPOptions& opts) : opts_(opts) {
    // No user agent, no proxy of the system's: proxies come from the
    // environment per request, like the Linux client.
    session_ = std::make_unique<Internet>(
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }

  Error Get(const std::string& url, BodySink& sink) override {
    // Every transport failure reads "Get <quoted url>: <text>", with the text from winhttpText.
    auto fail = [&](DWORD code) { return NewError("Get " + Quote(url) + ": " + winhttpText(code)); };
    if (!*session_) return fail(GetLastError());
    // Deadline in milliseconds of tick count: a 30000 ms time-out started at tick 1000 ends at
    // tick 31000.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(opts_.timeout.count());
    // Milliseconds left before the deadline, 0 once it has passed, clamped to 0x7fffffff to fit
    // WinHTTP's int time-outs.
    auto remaining = [&]() -> int {
      const ULONGLONG now = GetTickCount64();
      return now >= deadline ? 0 : static_cast<int>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
    };

    std::wstring wurl = Widen(url);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    // Lengths of -1 make WinHttpCrackUrl point into wurl rather than copy, so host and path are
    // read as pointer and length while wurl is alive.
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &uc)) return fail(GetLastError());
    const std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
    std::wstring path(uc.lpszUrlPath, uc.dwUrlPathLength);
    // The query string follows the path; a URL with neither gets "/".
    path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const bool secure = uc.nScheme == INTERNET_SCHEME_HTTPS;

    Internet conn(WinHttpConnect(session_->get(), host.c_str(), uc.nPort, 0));
    if (!conn) return fail(GetLastError());
    Internet req(WinHttpOpenRequest(conn.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return fail(GetLastError());

    DWORD redirects = static_cast<DWORD>(opts_.maxRedirects);
    // WinHTTP follows redirects by itself, up to maxRedirects.
    WinHttpSetOption(req.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    // Cookies and automatic authentication are switched off, so the request carries neither.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (!opts_.verifyTLS) {
      // With verification off, unknown issuers, bad dates, name mismatches and wrong key usage are
      // all ignored.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    const std::string proxy = opts_.useProxy ? ProxyFromEnvironment(url) : "";
    std::wstring wproxy;
    if (!proxy.empty()) {
      std::string hostPort = proxy.substr(proxy.find("://") + 3);
      if (const size_t slash = hostPort.find('/'); slash != std::string::npos) hostPort.resize(slash);
      wproxy = Widen(hostPort);
      // info only points into wproxy, which stays alive until the request ends.
      WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, wproxy.data(), nullptr};
      WinHttpSetOption(req.get(), WINHTTP_OPTION_PROXY, &info, sizeof info);
    }
    // Every phase gets what remains of the deadline, never less than 1 ms.
    const int t = std::max(remaining(), 1);
    WinHttpSetTimeouts(req.get(), t, t, t, t);

    // Asking for gzip and decoding it ourselves works on every Windows
    // version; the system's own decompression option is newer.
    static const wchar_t kAccept[] = L"Accept-Encoding: gzip\r\n";
    // A header length of -1 tells WinHTTP the header string is null-terminated.
    if (!WinHttpSendRequest(req.get(), kAccept, static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      return fail(GetLastError());
    }
    if (!WinHttpReceiveResponse(req.get(), nullptr)) return fail(GetLastError());

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail(GetLastError());
    }
    // The numeric status reaches the sink once, after WinHTTP has followed any redirects and
    // before any body.
    if (Error e = sink.Status(static_cast<int>(status))) return e;

    // Decoding happens only when Content-Encoding is gzip, after trimming and ignoring case.
    const bool gz = EqualFoldASCII(TrimSpace(queryHeader(req.get(), WINHTTP_QUERY_CONTENT_ENCODING)), "gzip");
    const std::string lengthText = queryHeader(req.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    // No Content-Length header gives -1, which turns the length check off.
    const long long length = lengthText.empty() ? -1 : std::atoll(lengthText.c_str());
    gunzipSink gunzip(sink);
    std::vector<char> buf(256 * 1024);
    long long received = 0;
    for (;;) {
      // The receive time-out is reset to the time left before each read, so the total stays within
      // the deadline.
      int left = remaining();
      if (left <= 0) return fail(ERROR_WINHTTP_TIMEOUT);
      WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
      DWORD n = 0;
      if (!WinHttpReadData(req.get(), buf.data(), static_cast<DWORD>(buf.size()), &n)) return fail(GetLastError());
      // A zero-byte read marks the end of the body.
      if (n == 0) break;
      // received counts raw bytes from the connection, before any decoding, matching
      // Content-Length.
      received += n;
      const std::string_view piece(buf.data(), n);
      if (Error e = gz ? gunzip.Write(piece) : sink.Write(piece)) return e;
    }
    // A connection that closes before the announced length is a failure,
    // not a shorter body.
    if (length >= 0 && received < length) return NewError("Get " + Quote(url) + ": unexpected EOF");
    // An empty body passes; a non-empty gzip body must end at the end of a member.
    if (gz && received > 0) {
      if (Error e = gunzip.Finish()) return NewError("Get " + Quote(url) + ": " + e.Message());
    }
    return Error();
  }

 private:
  HTTPOptions opts_;
  std::unique_ptr<Internet> session_;
};

}  // namespace

std::shared_ptr<HTTPClient> NewHTTPClient(const HTTPOptions& opts) { return std::make_shared<winhttpClient>(opts); }

}  // namespace qz::relz
