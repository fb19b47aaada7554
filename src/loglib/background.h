// Background work of a file sink (clean-up passes, compressions). The
// owner waits for all of it before it goes away, so no pass outlives the
// directory, the settings or the process state it reads.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qz::loglib {

class backgroundTasks {
 public:
  backgroundTasks() = default;
  ~backgroundTasks() { Wait(); }
  backgroundTasks(const backgroundTasks&) = delete;
  backgroundTasks& operator=(const backgroundTasks&) = delete;

  // Runs fn on a thread of its own.
  void Run(std::function<void()> fn);
  // Returns once every task, including tasks started by tasks, has ended.
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
  std::vector<std::thread::id> finished_;
  std::vector<std::thread> threads_;
};

}  // namespace qz::loglib
