// The chain signer: sits between the writer thread and the final sink and
// appends to every line an HMAC-SHA-256 over the line and the HMAC of the
// line before it. Each piece of the chain (one per log file) opens with a
// start-of-chain (SOA) line that names the chain, the piece's sequence
// number and, from the second piece on, the previous piece's last HMAC:
//
//   {"time":"...","level":"info","service":"app","chain_init":"1","chain_v":"2",
//    "chain_id":"<32 hex>","chain_seq":"1","prev_mac":"<64 hex>","mac":"<64 hex>"}
//   {"time":"...","level":"info","service":"app","fn":"x","mac":"<64 hex>"}
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "loglib/logger.h"
#include "loglib/sink.h"
#include "utilz/crypto.h"

namespace qz::loglib {

using keyForFileFn = std::function<std::string(const std::string& chainID, std::uint64_t seq)>;
using anchorSinkFn = std::function<void(const ChainAnchor&)>;

// The format version written as chain_v.
inline constexpr std::string_view chainFormatVersion = "2";

struct signingWriterConfig {
  SinkPtr inner;
  std::string secret;
  std::string serviceName;
  bool useLocalTime = false;
  keyForFileFn keyForFile;
  anchorSinkFn anchorSink;
  Clock clock;
  // Fills the bytes of a new chain id; false when the source failed.
  std::function<bool(void*, std::size_t)> random;
};

class signingWriter final : public Sink {
 public:
  explicit signingWriter(signingWriterConfig cfg);

  // Signs one line and writes it to the inner sink in one call; the
  // anchor of a finished piece is delivered afterwards, outside the lock.
  qz::Error WriteLine(Severity level, std::string_view line) override;
  // Delivers the final anchor once, then closes the inner sink.
  qz::Error Close() override;
  qz::Error EndBatch() override { return inner_->EndBatch(); }
  void Wait() override { inner_->Wait(); }

  // Starts the first piece: resets it and writes its SOA line. A write
  // error is not reported.
  void writeSOAToInner();
  // The chain id and the sequence of the piece being signed now.
  std::pair<std::string, std::uint64_t> position();
  // Set by the file sink when it began a new file; the next line starts a
  // new piece. Safe from any thread, takes no lock.
  void markRotated() { rotated_.store(true, std::memory_order_release); }
  // Delivers a non-final anchor when lines were signed since the last one.
  void RequestAnchor();
  const std::string& chainID() const { return chainID_; }

 private:
  struct writeResult {
    std::optional<ChainAnchor> anchor;
    qz::Error err;
  };
  writeResult writeLocked(Severity level, std::string_view p);
  std::string buildSOALine();
  std::optional<ChainAnchor> anchorLocked(bool final);
  void resetChain();
  void setSecretLocked(std::string secret);
  std::string computeHMAC(std::string_view signable);
  std::chrono::system_clock::time_point now() const;

  const SinkPtr inner_;
  const anchorSinkFn anchorSink_;
  const keyForFileFn keyForFile_;
  const std::string serviceName_;
  const bool useLocalTime_;
  const Clock clock_;
  const std::string chainID_;

  std::mutex mu_;
  std::string secret_;
  std::unique_ptr<qz::utilz::HMACSHA256> mac_;  // keyed with secret_
  std::string prevSig_;
  std::atomic<bool> rotated_{false};
  std::uint64_t chainSeq_ = 0;
  std::string prevFileSig_;
  std::uint64_t lineCount_ = 0;
  std::chrono::system_clock::time_point first_{};
  std::chrono::system_clock::time_point last_{};
  std::uint64_t anchoredThrough_ = 0;
  bool closed_ = false;
};

// 32 lowercase hexadecimal digits from 16 random bytes; without random
// bytes, from the SHA-256 of serviceName and the nanoseconds since 1970.
std::string newChainID(const std::string& serviceName, const std::function<bool(void*, std::size_t)>& random,
                       std::chrono::system_clock::time_point now);

}  // namespace qz::loglib
