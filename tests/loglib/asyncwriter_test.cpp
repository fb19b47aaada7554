/*
 * Tests AsyncWriter, which passes lines through a queue to a writer thread that calls a Sink. The
 * second constructor argument is the queue size, where 0 makes each Write wait until the writer
 * thread takes the line; the third makes Write discard lines when the queue is full. Sink errors
 * never reach Write and surface only from Close, which reports just the last line's result. Line
 * buffers come from a shared pool whose size the tests observe.
 */
#include "loglib/asyncwriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace qz::loglib {
namespace {

// A sink that records lines, can hold the writer thread inside WriteLine,
// and fails the lines a test marks.
class gateSink final : public Sink {
 public:
  // Counts the entry before waiting, so waitEntered can tell the writer thread is inside. Waiting
  // on cv_ releases mu_ so that release() can open the gate.
  qz::Error WriteLine(Severity, std::string_view line) override {
    std::unique_lock lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
    lines_.emplace_back(line);
    // Lines are recorded before failing, so failed lines still appear in lines().
    if (line.find("fail") != std::string_view::npos) return NewError("line failed");
    return {};
  }
  qz::Error Close() override {
    std::lock_guard lock(mu_);
    ++closes_;
    return closeErr_;
  }
  void hold() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  void release() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void waitEntered(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_ >= n; });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  int closes() {
    std::lock_guard lock(mu_);
    return closes_;
  }
  void setCloseErr(qz::Error e) { closeErr_ = std::move(e); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  // Open by default, so lines pass straight through unless a test calls hold().
  bool open_ = true;
  int entered_ = 0;
  int closes_ = 0;
  std::vector<std::string> lines_;
  qz::Error closeErr_;
};

TEST(AsyncWriter, HandOverWaitsForTheWriterThread) {
  auto sink = std::make_shared<gateSink>();
  // Queue size 0 with no discarding: a second Write must wait for the writer thread.
  AsyncWriter aw(sink, 0, false);
  sink->hold();
  ASSERT_FALSE(aw.Write("one\n").err);  // taken at once by the idle writer thread
  sink->waitEntered(1);                 // which is now held inside the sink
  std::atomic<bool> returned{false};
  auto second = std::async(std::launch::async, [&] {
    WriteResult r = aw.Write("two\n");
    returned = true;
    return r;
  });
  // Nobody takes "two" while the writer thread is held.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_FALSE(returned.load());
  sink->release();
  WriteResult r = second.get();
  // n is the byte count written: "two\n" gives 4.
  EXPECT_EQ(r.n, 4u);
  EXPECT_FALSE(r.err);
  ASSERT_FALSE(aw.Close());
  EXPECT_EQ(sink->lines(), (std::vector<std::string>{"one\n", "two\n"}));
}

TEST(AsyncWriter, FullQueueDiscards) {
  auto sink = std::make_shared<gateSink>();
  // One queue slot with discarding: "one" sits in the held sink, "two" fills the slot and "three"
  // is refused with n 0.
  AsyncWriter aw(sink, 1, true);
  sink->hold();
  ASSERT_FALSE(aw.Write("one\n").err);
  sink->waitEntered(1);                  // writer thread holds "one"
  ASSERT_FALSE(aw.Write("two\n").err);   // fills the queue
  WriteResult r = aw.Write("three\n");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.Message(), "async writer is full");
  EXPECT_EQ(r.n, 0u);
  sink->release();
  ASSERT_FALSE(aw.Close());
  EXPECT_EQ(sink->lines(), (std::vector<std::string>{"one\n", "two\n"}));
}

TEST(AsyncWriter, CloseWithoutWritesReturnsInnerCloseResult) {
  auto sink = std::make_shared<gateSink>();
  const Error closeErr = NewError("close failed");
  sink->setCloseErr(closeErr);
  AsyncWriter aw(sink, 4, false);
  EXPECT_EQ(aw.Close(), closeErr);
  // A second Close returns the cached result without closing the sink again.
  EXPECT_EQ(aw.Close(), closeErr);  // same result, inner closed once
  EXPECT_EQ(sink->closes(), 1);
}

TEST(AsyncWriter, CloseReportsTheLastLineOnly) {
  struct {
    std::vector<std::string> lines;
    bool wantErr;
  } cases[] = {
      {{"fail\n", "ok\n"}, false},
      {{"ok\n", "fail\n"}, true},
      {{}, false},
  };
  for (const auto& c : cases) {
    auto sink = std::make_shared<gateSink>();
    AsyncWriter aw(sink, 0, false);  // hand-over: each line is its own batch
    for (const auto& l : c.lines) {
      WriteResult r = aw.Write(l);
      EXPECT_FALSE(r.err);  // inner errors never reach the caller
    }
    Error err = aw.Close();
    EXPECT_EQ(static_cast<bool>(err), c.wantErr);
    if (err) {
      EXPECT_EQ(err.Message(), "line failed");
    }
    EXPECT_EQ(aw.Close(), err);
  }
}

TEST(AsyncWriter, WritesAfterCloseAreRefused) {
  auto sink = std::make_shared<gateSink>();
  AsyncWriter aw(sink, 4, false);
  ASSERT_FALSE(aw.Write("a\n").err);
  ASSERT_FALSE(aw.Close());
  // After Close, a write is refused with ErrWriterClosed and never reaches the sink.
  WriteResult r = aw.WriteEntry(SeverityError, "b\n");
  EXPECT_TRUE(Is(r.err, ErrWriterClosed));
  EXPECT_EQ(sink->lines(), (std::vector<std::string>{"a\n"}));
}

TEST(AsyncWriter, CloseDrainsEverythingQueued) {
  auto sink = std::make_shared<gateSink>();
  // The queue of 1000 holds all 500 lines, so none is discarded, and Close returns only after
  // every line reached the sink in order.
  AsyncWriter aw(sink, 1000, false);
  for (int i = 0; i < 500; ++i) ASSERT_FALSE(aw.Write(std::to_string(i) + "\n").err);
  ASSERT_FALSE(aw.Close());
  auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], std::to_string(i) + "\n");
}

TEST(AsyncWriter, OversizedLineIsWrittenWholeAndNotPooled) {
  {
    // Warm the pool with at least one item.
    auto sink = std::make_shared<gateSink>();
    AsyncWriter aw(sink, 4, false);
    ASSERT_FALSE(aw.Write("warm\n").err);
    ASSERT_FALSE(aw.Close());
  }
  const std::size_t before = asyncWriterPoolSize();
  ASSERT_GT(before, 0u);
  auto sink = std::make_shared<gateSink>();
  AsyncWriter aw(sink, 4, false);
  // Larger than the pooled limit: the line is written whole, but its item is not returned to the
  // pool, so the pool shrinks by one.
  const std::string big(asyncWriterMaxPooledBuf + 1000, 'x');
  ASSERT_FALSE(aw.Write(big).err);
  ASSERT_FALSE(aw.Close());
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_EQ(sink->lines()[0], big);
  EXPECT_EQ(asyncWriterPoolSize(), before - 1);  // the item of the big line was dropped
}

TEST(AsyncWriter, PoolKeepsCapacityOfRecycledItems) {
  itemPtr it = newAsyncWriterItem();
  it->buf.assign(1000, 'y');
  asyncWriterItem* raw = it.get();
  // Resetting an itemPtr hands the item back to the pool rather than freeing it.
  it.reset();  // back to the pool
  std::vector<itemPtr> taken;
  const std::size_t n = asyncWriterPoolSize();
  bool found = false;
  // Items taken are kept in `taken` so they stay out of the pool, and each call yields a different
  // item until the recycled one turns up.
  for (std::size_t i = 0; i < n && !found; ++i) {
    taken.push_back(newAsyncWriterItem());
    if (taken.back().get() == raw) {
      found = true;
      // The recycled buffer is emptied but keeps its 1000-byte capacity.
      EXPECT_TRUE(raw->buf.empty());
      EXPECT_GE(raw->buf.capacity(), 1000u);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qz::loglib
