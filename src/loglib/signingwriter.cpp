/*
 * Signs lines into a hash chain and passes them to the inner sink. The constructor fixes the chain
 * id and the first key, writeSOAToInner opens the first piece, and each WriteLine signs one line,
 * first closing the piece and opening the next when markRotated was called. All chain state
 * changes under mu_, and anchors are delivered only after it is released.
 */
#include "loglib/signingwriter.h"

#include "loglib/format.h"

namespace qz::loglib {

namespace {
constexpr std::size_t macLen = 32;
constexpr std::string_view macOpen = ",\"mac\":\"";
constexpr std::string_view macClose = "\"}\n";

// Appends in place rather than through utilz::HexLower: a signed line is
// built in one buffer, with no second allocation per line.
void appendHex(std::string& out, std::string_view raw) {
  static constexpr char digits[] = "0123456789abcdef";
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0f]);
  }
}
}  // namespace

std::string newChainID(const std::string& serviceName, const std::function<bool(void*, std::size_t)>& random,
                       std::chrono::system_clock::time_point now) {
  std::string raw(16, '\0');
  // Only the first 16 of the digest's 32 bytes are kept, so both paths give 32 hex digits.
  if (!random || !random(raw.data(), raw.size())) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    raw = qz::utilz::SHA256Bytes(serviceName + std::to_string(ns)).substr(0, 16);
  }
  std::string id;
  id.reserve(32);
  appendHex(id, raw);
  return id;
}

signingWriter::signingWriter(signingWriterConfig cfg)
    : inner_(std::move(cfg.inner)),
      anchorSink_(std::move(cfg.anchorSink)),
      keyForFile_(std::move(cfg.keyForFile)),
      serviceName_(std::move(cfg.serviceName)),
      useLocalTime_(cfg.useLocalTime),
      clock_(std::move(cfg.clock)),
      chainID_(newChainID(serviceName_, cfg.random ? cfg.random : std::function<bool(void*, std::size_t)>(qz::utilz::RandomBytes),
                          clock_ ? clock_() : std::chrono::system_clock::now())),
      prevSig_(macLen, '\0') {
  std::string secret = std::move(cfg.secret);
  // A per-file key for sequence 0 replaces cfg.secret unless the callback returns an empty string.
  if (keyForFile_) {
    std::string k = keyForFile_(chainID_, 0);
    if (!k.empty()) secret = std::move(k);
  }
  setSecretLocked(std::move(secret));
}

std::chrono::system_clock::time_point signingWriter::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

void signingWriter::setSecretLocked(std::string secret) {
  secret_ = std::move(secret);
  mac_ = std::make_unique<qz::utilz::HMACSHA256>(secret_);
}

std::string signingWriter::computeHMAC(std::string_view signable) {
  // Each MAC also covers the previous raw MAC, so editing, dropping or reordering a line changes
  // every later MAC of the piece.
  mac_->Write(signable);
  mac_->Write(prevSig_);
  return mac_->Sum();
}

void signingWriter::resetChain() {
  // MACs do not run across files; a new piece links to the old one through the prev_mac field of
  // its SOA line instead.
  prevSig_.assign(macLen, '\0');
  anchoredThrough_ = 0;
}

std::string signingWriter::buildSOALine() {
  const auto t = now();
  std::string line;
  line.reserve(256 + serviceName_.size());
  line.append("{\"time\":\"");
  appendLineTime(line, t, useLocalTime_);
  line.append("\",\"level\":\"info\",\"service\":\"");
  line.append(serviceName_);
  line.append("\",\"chain_init\":\"1\"");
  line.append(",\"chain_v\":\"").append(chainFormatVersion).push_back('"');
  line.append(",\"chain_id\":\"").append(chainID_).push_back('"');
  line.append(",\"chain_seq\":\"").append(std::to_string(chainSeq_)).push_back('"');
  if (!prevFileSig_.empty()) {
    line.append(",\"prev_mac\":\"");
    appendHex(line, prevFileSig_);
    line.push_back('"');
  }
  // The MAC covers the line without the mac member and the closing "}\n" appended below, so
  // checking a line means stripping those first.
  prevSig_ = computeHMAC(line);
  lineCount_ = 1;
  if (anchorSink_) {
    first_ = t;
    last_ = t;
  }
  line.append(macOpen);
  appendHex(line, prevSig_);
  line.append(macClose);
  return line;
}

void signingWriter::writeSOAToInner() {
  std::lock_guard lock(mu_);
  resetChain();
  (void)inner_->WriteLine(SeverityInfo, buildSOALine());
}

std::optional<ChainAnchor> signingWriter::anchorLocked(bool final) {
  // A non-final request returns nothing when no line was signed since the last anchor. Example:
  // after 5 lines and an anchor at 5, RequestAnchor yields none, while Close still yields a final
  // anchor with LineCount 5.
  if (!anchorSink_ || lineCount_ == 0 || (lineCount_ == anchoredThrough_ && !final)) return std::nullopt;
  anchoredThrough_ = lineCount_;
  ChainAnchor a;
  a.ChainID = chainID_;
  a.Seq = chainSeq_;
  a.LineCount = lineCount_;
  appendHex(a.ChainMAC, prevSig_);
  a.First = first_;
  a.Last = last_;
  a.Final = final;
  return a;
}

signingWriter::writeResult signingWriter::writeLocked(Severity level, std::string_view p) {
  writeResult r;
  bool expected = true;
  // Reads and clears the flag in one step, so a rotation is acted on once even when markRotated
  // runs concurrently.
  if (rotated_.compare_exchange_strong(expected, false, std::memory_order_acq_rel)) {
    r.anchor = anchorLocked(true);
    // The old piece's last MAC becomes the prev_mac of the new SOA line.
    prevFileSig_ = prevSig_;
    ++chainSeq_;
    if (keyForFile_) {
      std::string k = keyForFile_(chainID_, chainSeq_);
      if (!k.empty()) setSecretLocked(std::move(k));
    }
    resetChain();
    if (qz::Error err = inner_->WriteLine(SeverityInfo, buildSOALine())) {
      r.err = err;
      return r;
    }
  }
  // Too short to end in the "}\n" that signing replaces, so it is passed through unsigned.
  if (p.size() < 2) {
    r.err = inner_->WriteLine(level, p);
    return r;
  }
  const std::string_view signable = p.substr(0, p.size() - 2);
  prevSig_ = computeHMAC(signable);
  std::string line;
  // 8 bytes for the opening, 64 hex digits and 3 bytes for the closing, less the 2 bytes removed:
  // 73.
  line.reserve(p.size() + 73);
  line.append(signable);
  line.append(macOpen);
  appendHex(line, prevSig_);
  line.append(macClose);
  if (qz::Error err = inner_->WriteLine(level, line)) {
    r.err = err;
    return r;
  }
  // Counted only after the inner write succeeded, so anchors count lines the sink accepted.
  ++lineCount_;
  if (anchorSink_) last_ = now();
  return r;
}

qz::Error signingWriter::WriteLine(Severity level, std::string_view line) {
  writeResult r;
  {
    std::lock_guard lock(mu_);
    r = writeLocked(level, line);
  }
  // Outside the lock: a receiver may log, reconfigure or ask for position.
  if (r.anchor && anchorSink_) anchorSink_(*r.anchor);
  return r.err;
}

std::pair<std::string, std::uint64_t> signingWriter::position() {
  std::lock_guard lock(mu_);
  return {chainID_, chainSeq_};
}

void signingWriter::RequestAnchor() {
  std::optional<ChainAnchor> a;
  {
    std::lock_guard lock(mu_);
    if (!closed_) a = anchorLocked(false);
  }
  if (a && anchorSink_) anchorSink_(*a);
}

qz::Error signingWriter::Close() {
  std::optional<ChainAnchor> a;
  bool first = false;
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      closed_ = true;
      first = true;
      a = anchorLocked(true);
    }
  }
  if (a && anchorSink_) anchorSink_(*a);
  // A repeated Close sends nothing and does not close the inner sink again.
  if (!first) return {};
  return inner_->Close();
}

}  // namespace qz::loglib
