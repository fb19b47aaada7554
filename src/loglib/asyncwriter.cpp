#include "loglib/asyncwriter.h"

#include <utility>

namespace qz::loglib {

const qz::Error ErrWriterClosed = qz::NewError("async writer is closed");

namespace {
const qz::Error errFull = qz::NewError("async writer is full");

// The process-wide item pool. A plain vector under a mutex: the lock is
// held for a push or a pop only, never across I/O.
struct itemPool {
  std::mutex mu;
  std::vector<std::unique_ptr<asyncWriterItem>> items;
};
itemPool& pool() {
  static itemPool* p = new itemPool;  // never destroyed: items may be recycled during exit
  return *p;
}

// Each logging thread keeps a few items of its own and refills them from
// the pool in bulk, so most entries touch no shared lock to get a buffer.
constexpr std::size_t localRefill = 32;
struct localItems {
  std::vector<std::unique_ptr<asyncWriterItem>> items;
  ~localItems() {
    auto& p = pool();
    std::lock_guard lock(p.mu);
    for (auto& it : items) p.items.push_back(std::move(it));
  }
};
thread_local localItems local;

std::unique_ptr<asyncWriterItem> poolPut(std::unique_ptr<asyncWriterItem> owned) {
  if (!owned || owned->buf.capacity() > asyncWriterMaxPooledBuf) return nullptr;
  owned->buf.clear();
  owned->level = SeverityInfo;
  return owned;
}
}  // namespace

itemPtr newAsyncWriterItem() {
  if (local.items.empty()) {
    auto& p = pool();
    std::lock_guard lock(p.mu);
    const std::size_t n = p.items.size() < localRefill ? p.items.size() : localRefill;
    try {
      local.items.reserve(localRefill);
      for (std::size_t i = 0; i < n; ++i) {
        local.items.push_back(std::move(p.items.back()));
        p.items.pop_back();
      }
    } catch (...) {
      // Out of memory for the local list: fall through to a fresh item.
    }
  }
  if (!local.items.empty()) {
    asyncWriterItem* it = local.items.back().release();
    local.items.pop_back();
    return itemPtr(it);
  }
  auto it = std::make_unique<asyncWriterItem>();
  it->buf.reserve(256);
  return itemPtr(it.release());
}

void recycleAsyncWriterItem(asyncWriterItem* item) noexcept {
  std::unique_ptr<asyncWriterItem> owned = poolPut(std::unique_ptr<asyncWriterItem>(item));
  if (!owned) return;
  auto& p = pool();
  std::lock_guard lock(p.mu);
  try {
    p.items.push_back(std::move(owned));
  } catch (...) {
    // Out of memory while growing the pool: the item is simply freed.
  }
}

// Returns a whole batch under one lock.
void recycleAsyncWriterItems(std::vector<asyncWriterItem*>& batch) noexcept {
  auto& p = pool();
  std::lock_guard lock(p.mu);
  for (asyncWriterItem*& raw : batch) {
    std::unique_ptr<asyncWriterItem> owned = poolPut(std::unique_ptr<asyncWriterItem>(raw));
    raw = nullptr;
    if (!owned) continue;
    try {
      p.items.push_back(std::move(owned));
    } catch (...) {
    }
  }
}

std::size_t asyncWriterPoolSize() {
  auto& p = pool();
  std::lock_guard lock(p.mu);
  return p.items.size() + local.items.size();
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
