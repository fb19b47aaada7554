#include "loglib/background.h"

#include <algorithm>

namespace qz::loglib {

void backgroundTasks::Run(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // Join threads that already ended so the list does not grow forever.
  for (auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
  ++running_;
  try {
    threads_.emplace_back([this, fn = std::move(fn)] {
      fn();
      std::lock_guard l(mu_);
      --running_;
      finished_.push_back(std::this_thread::get_id());
      idle_.notify_all();
    });
  } catch (...) {
    // No thread to be had: skip this pass; the next rotation tries again.
    --running_;
  }
}

void backgroundTasks::Wait() {
  std::vector<std::thread> all;
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return running_ == 0; });
    all.swap(threads_);
    finished_.clear();
  }
  for (auto& t : all) t.join();
}

}  // namespace qz::loglib
