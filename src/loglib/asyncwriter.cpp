#include "loglib/asyncwriter.h"

#include <atomic>
#include <utility>

namespace qz::loglib {

const qz::Error ErrWriterClosed = qz::NewError("async writer is closed");

namespace {
const qz::Error errFull = qz::NewError("async writer is full");

// The process-wide item pool, split into shards so that logging threads
// rarely meet on one lock. A thread takes items from its own shard and
// every item goes back to the shard it came from. (No thread_local object
// with a destructor: MinGW runs those after the thread's storage is gone.)
constexpr std::size_t poolShards = 8;
struct alignas(64) poolShard {
  std::mutex mu;
  std::vector<std::unique_ptr<asyncWriterItem>> items;
};
poolShard* shards() {
  static poolShard* s = new poolShard[poolShards];  // never destroyed: items may be recycled during exit
  return s;
}
std::atomic<unsigned> nextShard{0};
thread_local int myShard = -1;

unsigned shardOfThisThread() {
  if (myShard < 0) myShard = static_cast<int>(nextShard.fetch_add(1) % poolShards);
  return static_cast<unsigned>(myShard);
}

bool reusable(asyncWriterItem& it) {
  if (it.buf.capacity() > asyncWriterMaxPooledBuf) return false;
  it.buf.clear();
  it.level = SeverityInfo;
  return true;
}
}  // namespace

itemPtr newAsyncWriterItem() {
  const unsigned home = shardOfThisThread();
  poolShard& sh = shards()[home];
  {
    std::lock_guard lock(sh.mu);
    if (!sh.items.empty()) {
      asyncWriterItem* it = sh.items.back().release();
      sh.items.pop_back();
      return itemPtr(it);
    }
  }
  auto it = std::make_unique<asyncWriterItem>();
  it->home = home;
  it->buf.reserve(256);
  return itemPtr(it.release());
}

void recycleAsyncWriterItem(asyncWriterItem* item) noexcept {
  std::unique_ptr<asyncWriterItem> owned(item);
  if (!owned || !reusable(*owned)) return;
  poolShard& sh = shards()[owned->home % poolShards];
  std::lock_guard lock(sh.mu);
  try {
    sh.items.push_back(std::move(owned));
  } catch (...) {
    // Out of memory while growing the pool: the item is simply freed.
  }
}

// Returns a whole batch, taking each shard's lock once.
void recycleAsyncWriterItems(std::vector<asyncWriterItem*>& batch) noexcept {
  for (std::size_t s = 0; s < poolShards; ++s) {
    bool any = false;
    for (asyncWriterItem* raw : batch) {
      if (raw != nullptr && raw->home % poolShards == s) {
        any = true;
        break;
      }
    }
    if (!any) continue;
    poolShard& sh = shards()[s];
    std::lock_guard lock(sh.mu);
    for (asyncWriterItem*& raw : batch) {
      if (raw == nullptr || raw->home % poolShards != s) continue;
      std::unique_ptr<asyncWriterItem> owned(raw);
      raw = nullptr;
      if (!reusable(*owned)) continue;
      try {
        sh.items.push_back(std::move(owned));
      } catch (...) {
      }
    }
  }
}

std::size_t asyncWriterPoolSize() {
  std::size_t n = 0;
  for (std::size_t s = 0; s < poolShards; ++s) {
    std::lock_guard lock(shards()[s].mu);
    n += shards()[s].items.size();
  }
  return n;
}

void itemRecycler::operator()(asyncWriterItem* item) const noexcept { recycleAsyncWriterItem(item); }

AsyncWriter::AsyncWriter(SinkPtr writer, std::size_t channelSize, bool discardOnFull)
    : Writer(std::move(writer)), ChannelSize(channelSize), DiscardOnFull(discardOnFull) {}

AsyncWriter::~AsyncWriter() {
  // A pipeline that nobody closed still delivers what it queued; the
  // thread must end before its members go away.
  (void)Close();
}

void AsyncWriter::init() {
  std::call_once(once_, [this] {
    ring_.assign(ChannelSize == 0 ? 1 : ChannelSize, nullptr);
    thread_ = std::thread([this] { writeLoop(); });
  });
}

WriteResult AsyncWriter::WriteEntry(Severity level, std::string_view line) {
  itemPtr it = newAsyncWriterItem();
  it->level = level;
  it->buf.assign(line.data(), line.size());
  return enqueue(std::move(it));
}

WriteResult AsyncWriter::Write(std::string_view bytes) { return WriteEntry(SeverityInfo, bytes); }

WriteResult AsyncWriter::enqueue(itemPtr item) {
  init();
  const std::size_t n = item->buf.size();
  std::unique_lock lock(mu_);
  if (closed_) return {0, ErrWriterClosed};
  if (count_ == ring_.size()) {
    if (DiscardOnFull) return {0, errFull};  // item recycled by its owner
    ++producersWaiting_;
    notFull_.wait(lock, [this] { return closed_ || count_ < ring_.size(); });
    --producersWaiting_;
    if (closed_) return {0, ErrWriterClosed};
  }
  ring_[(head_ + count_) % ring_.size()] = item.release();
  ++count_;
  const std::uint64_t ticket = ++pushed_;
  if (writerWaiting_) {
    // One wake-up per sleep: later producers see the flag cleared.
    writerWaiting_ = false;
    notEmpty_.notify_one();
  }
  if (ChannelSize == 0) {
    // Hand-over: return only once the writer thread has taken this line.
    ++producersWaiting_;
    notFull_.wait(lock, [this, ticket] { return taken_ >= ticket; });
    --producersWaiting_;
  }
  return {n, {}};
}

void AsyncWriter::writeLoop() {
  std::vector<asyncWriterItem*> batch;
  batch.reserve(ring_.size());
  std::unique_lock lock(mu_);
  for (;;) {
    while (count_ == 0 && !closed_) {
      writerWaiting_ = true;
      notEmpty_.wait(lock);
    }
    writerWaiting_ = false;
    if (count_ == 0 && closed_) break;
    while (count_ > 0) {
      batch.push_back(ring_[head_]);
      ring_[head_] = nullptr;
      head_ = (head_ + 1) % ring_.size();
      --count_;
    }
    taken_ += batch.size();
    if (producersWaiting_ > 0) notFull_.notify_all();
    lock.unlock();
    qz::Error last;
    for (asyncWriterItem* it : batch) {
      last = Writer ? Writer->WriteLine(it->level, it->buf) : qz::Error();
    }
    recycleAsyncWriterItems(batch);
    if (Writer) {
      if (qz::Error err = Writer->EndBatch()) last = err;
    }
    lock.lock();
    lastErr_ = last;
    written_ += batch.size();
    batch.clear();
    if (producersWaiting_ > 0) notFull_.notify_all();
  }
}

qz::Error AsyncWriter::Close() {
  init();
  std::call_once(closeOnce_, [this] {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      notEmpty_.notify_one();
      notFull_.notify_all();
    }
    thread_.join();
    qz::Error result;
    {
      std::lock_guard lock(mu_);
      result = lastErr_;
    }
    if (Writer) {
      if (qz::Error err = Writer->Close()) result = err;
    }
    closeErr_ = result;
  });
  return closeErr_;
}

void AsyncWriter::Wait() {
  {
    std::unique_lock lock(mu_);
    const std::uint64_t target = pushed_;
    if (written_ < target) {
      ++producersWaiting_;
      notFull_.wait(lock, [this, target] { return written_ >= target || (closed_ && count_ == 0 && written_ == taken_); });
      --producersWaiting_;
    }
  }
  if (Writer) Writer->Wait();
}

}  // namespace qz::loglib
