// The inner end of a pipeline: one finished line at a time, with its level.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "loglib/logger.h"

namespace qz::loglib {

class Sink {
 public:
  virtual ~Sink() = default;
  // line is one complete JSON line ending in "\n".
  virtual qz::Error WriteLine(Severity level, std::string_view line) = 0;
  virtual qz::Error Close() { return {}; }
  // Called by the writer thread when it has written everything queued so
  // far: a sink that buffers writes its buffer out now.
  virtual qz::Error EndBatch() { return {}; }
  // Waits for background work the sink started (clean-up, compression).
  virtual void Wait() {}
};
using SinkPtr = std::shared_ptr<Sink>;

// "trace", "debug", "info", "warn", "error"; "info" for anything else.
std::string_view levelName(Severity sev);

}  // namespace qz::loglib
