// AsyncWriter hands finished lines from any number of logging threads to
// one writer thread that passes them, in order, to the inner sink. Callers
// never wait on file or network I/O once the queue has room.
//
//   auto aw = std::make_shared<AsyncWriter>(fileSink, 5000, false);
//   aw->WriteEntry(SeverityInfo, line);
//   Error err = aw->Close();   // drains, closes fileSink; same result on every call
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loglib/logger.h"
#include "loglib/sink.h"

namespace qz::loglib {

// A line on its way to the writer thread. Items come from a process-wide
// pool so that a warm logger allocates nothing per line.
struct asyncWriterItem {
  Severity level = SeverityInfo;
  std::string buf;
  unsigned home = 0;  // the pool shard it returns to
};

// Buffers above this capacity are not kept in the pool.
inline constexpr std::size_t asyncWriterMaxPooledBuf = 65536;

// An empty item from the pool (a new one when the pool is empty).
itemPtr newAsyncWriterItem();
// Returns the item to the pool, or frees it when its buffer grew too large.
void recycleAsyncWriterItem(asyncWriterItem* item) noexcept;
// Items currently idle in the pool; for tests.
std::size_t asyncWriterPoolSize();

struct WriteResult {
  std::size_t n = 0;
  qz::Error err;
};

class AsyncWriter final : public Sink {
 public:
  AsyncWriter(SinkPtr writer, std::size_t channelSize, bool discardOnFull);
  ~AsyncWriter() override;
  AsyncWriter(const AsyncWriter&) = delete;
  AsyncWriter& operator=(const AsyncWriter&) = delete;

  const SinkPtr Writer;
  const std::size_t ChannelSize;
  const bool DiscardOnFull;

  WriteResult WriteEntry(Severity level, std::string_view line);
  WriteResult Write(std::string_view bytes);
  // Hands over a filled item without copying it (the entry hot path).
  WriteResult enqueue(itemPtr item);
  // Sink: a pipeline of pipelines is allowed.
  qz::Error WriteLine(Severity level, std::string_view line) override { return WriteEntry(level, line).err; }
  // Drains, then closes the inner writer once. Every call returns the
  // result of the first.
  qz::Error Close() override;
  // Blocks until every line handed over so far has been written, then
  // waits for the inner writer's background work.
  void Wait() override;

 private:
  void init();
  void writeLoop();

  std::once_flag once_;
  std::once_flag closeOnce_;
  qz::Error closeErr_;

  std::mutex mu_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;   // also: taken / written progressed
  std::vector<asyncWriterItem*> ring_;  // owned while queued
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t pushed_ = 0;   // items accepted so far
  std::uint64_t taken_ = 0;    // items the writer thread took
  std::uint64_t written_ = 0;  // items the writer thread finished
  bool closed_ = false;
  bool writerWaiting_ = false;
  int producersWaiting_ = 0;
  qz::Error lastErr_;
  std::thread thread_;
};

}  // namespace qz::loglib
