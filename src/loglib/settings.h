// The logger's settings (the working copy that options change) and the
// pipeline that one configuration builds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "loglib/asyncwriter.h"
#include "loglib/logger.h"

namespace qz::loglib {

class rotatingFile;
class signingWriter;

struct settings {
  std::string logName;
  int bufferSize = 0;
  Severity severity = SeverityInfo;
  Destination dest = DstStderr;
  bool colorOutput = false;
  std::string logDir;
  int maxFilesToKeep = 0;
  std::int64_t maxSizeInBytes = 0;
  std::int64_t maxTotalBytes = 0;
  std::chrono::milliseconds maxAge{0};
  bool gzipOnRotation = false;
  bool useLocalTime = false;
  bool debugToStderr = false;
  bool formatW3C = false;
  bool rotateDaily = false;
  std::string network, address, tag, marker;
  WriterPtr customWriter;
  WriterPtr customMultiWriter;
  std::string singleFilePath;
  std::optional<std::string> chainSecret;
  bool chainRequired = false;
  std::function<std::string(const std::string&, std::uint64_t)> chainKeyForFile;
  std::function<void(const ChainAnchor&)> chainAnchorSink;
  Clock clock;

  bool signingRequested() const { return chainSecret.has_value() || static_cast<bool>(chainKeyForFile); }
};

// What entries are written through. Entries keep the pipeline they were
// opened on, so a reconfiguration never pulls a sink from under them.
struct pipeline {
  std::shared_ptr<AsyncWriter> async;
  std::string service;
  bool useLocalTime = false;
  Clock clock;
  // Daily rotation: the file sink to rotate and the day key of its file.
  bool rotateDaily = false;
  std::shared_ptr<rotatingFile> fileWriter;
  std::atomic<std::int64_t> currentDay{0};
  // The chain signer of this pipeline, when lines are signed.
  std::shared_ptr<signingWriter> signer;

  std::chrono::system_clock::time_point now() const {
    return clock ? clock() : std::chrono::system_clock::now();
  }
};

// Year*10000 + month*100 + day of t, in local time or UTC.
std::int64_t dailyRotateKey(std::chrono::system_clock::time_point t, bool useLocalTime);

// Hands a finished line to the pipeline. A fault on the way (out of
// memory in the queue) is reported on standard output and never reaches
// the caller of Write.
void writeEntry(pipeline& pipe, itemPtr item);

// Checks s and fills in defaults (queue size, file limits); the first
// failure is returned.
Error validateOpts(settings& s);
void sanitizeOpts(settings& s);
std::string sanitizeSoftwareName(std::string_view swName);

}  // namespace qz::loglib
