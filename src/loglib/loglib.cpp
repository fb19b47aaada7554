// The logger: settings under a reader/writer lock, a pipeline per
// configuration, and entries that format straight into pooled buffers.
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "loglib/cleaner.h"
#include "loglib/format.h"
#include "loglib/platform.h"
#include "loglib/rotatingfile.h"
#include "loglib/settings.h"
#include "loglib/signingwriter.h"
#include "loglib/sinks.h"
#include "loglib/syslog.h"
#include "loglib/w3cformatter.h"

namespace qz::loglib {

namespace {
// Fallbacks that validateOpts puts in place of negative settings: bufferSize for every
// destination, the file count and the size limit (8 MiB, 8 * 1024 * 1024 bytes) only for DstFile.
// Zero is kept as given.
constexpr int defaultBufferSize = 5000;
constexpr int defaultMaxFilesToKeep = 365;
constexpr std::int64_t defaultMaxSizeInBytes = 8388608;

// State shared by the logger and the clean-up hooks of its files. mu guards s, plog and closed.
// The hooks hold only a weak reference, so a hook that outlives the logger finds nothing and
// returns.
struct loggerCore {
  std::shared_mutex mu;
  settings s;
  std::shared_ptr<pipeline> plog;
  bool closed = false;
  // Mirror of s.severity for the fast drop: entries below severity are
  // rejected with one atomic load, without the lock.
  std::atomic<int> sevFast{SeverityInfo};
};

// Adds a "/" only when dir lacks a trailing separator of either kind: ("logs", "a.jsonl") and
// ("logs/", "a.jsonl") both give "logs/a.jsonl", and an empty dir gives the bare name.
std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + "/" + name;
}

// The returned hook copies the logger's current retention settings and signer under the shared
// lock, then runs fileCleaner after the lock is released. Its int argument (the file's backup
// count) is ignored in favour of the live maxFilesToKeep, so a later Reconfigure also changes
// retention for files already being written.
cleanerFn makeCleaner(const std::weak_ptr<loggerCore>& weak) {
  return [weak](const std::string& basePath, int, const std::vector<familyFile>& files, backgroundTasks& tasks) {
    cleanerSettings cs;
    std::shared_ptr<signingWriter> signer;
    {
      std::shared_ptr<loggerCore> core = weak.lock();
      if (!core) return;
      std::shared_lock lock(core->mu);
      if (core->plog) signer = core->plog->signer;
      cs.logDir = core->s.logDir;
      cs.maxFilesToKeep = core->s.maxFilesToKeep;
      cs.maxTotalBytes = core->s.maxTotalBytes;
      cs.maxAge = core->s.maxAge;
      cs.gzipOnRotation = core->s.gzipOnRotation;
      cs.useLocalTime = core->s.useLocalTime;
      // The configured clock is used when set, so file ages are measured on the same time base
      // that stamps the file names.
      cs.now = core->s.clock ? core->s.clock() : std::chrono::system_clock::now();
    }
    // The signer's own lock only, never under the logger's.
    if (signer) cs.livePiece = signer->position();
    fileCleaner(cs, basePath, files, tasks);
  };
}

// Settings shared by the JSON and W3C file sinks. For logDir "var/log", logName "svc" and ext
// ".jsonl" the base path is "var/log/svc.jsonl". Mode is 0644, and the clean-up hook is bound to
// core.
rotatingFileConfig fileConfig(const settings& l2, const std::string& ext, const std::weak_ptr<loggerCore>& core) {
  rotatingFileConfig cfg;
  cfg.basePath = joinPath(l2.logDir, l2.logName + ext);
  cfg.mode = 0644;
  cfg.maxSize = l2.maxSizeInBytes;
  cfg.backups = l2.maxFilesToKeep;
  cfg.localTime = l2.useLocalTime;
  cfg.createDir = true;
  cfg.cleanup = makeCleaner(core);
  cfg.clock = l2.clock;
  return cfg;
}

std::shared_ptr<rotatingFile> getFileWriter(const settings& l2, const std::weak_ptr<loggerCore>& core) {
  return std::make_shared<rotatingFile>(fileConfig(l2, ".jsonl", core));
}

// The W3C family: the file sink with the header hook, and the formatter
// over it. file receives the sink itself (for daily rotation).
SinkPtr getW3CFileWriter(const settings& l2, const std::weak_ptr<loggerCore>& core,
                         std::shared_ptr<rotatingFile>& file) {
  rotatingFileConfig cfg = fileConfig(l2, ".log", core);
  // The closure copies the name and clock, so it stays valid without the settings. It ignores the
  // path it receives and builds a fresh header for each new file.
  cfg.header = [name = l2.logName, clock = l2.clock](const std::string&) {
    return w3cHeader(name, clock ? clock() : std::chrono::system_clock::now());
  };
  file = std::make_shared<rotatingFile>(std::move(cfg));
  return newW3CSink(file, l2.clock);
}

// A chain signer over inner for this configuration, recorded in the
// pipeline; its first SOA line is written at once.
std::shared_ptr<signingWriter> newSigner(const settings& l2, pipeline& pipe, SinkPtr inner) {
  signingWriterConfig cfg;
  cfg.inner = std::move(inner);
  // An absent secret becomes an empty string here; whether to sign at all has already been decided
  // by the caller.
  cfg.secret = l2.chainSecret.value_or(std::string());
  cfg.serviceName = l2.logName;
  cfg.useLocalTime = l2.useLocalTime;
  cfg.keyForFile = l2.chainKeyForFile;
  cfg.anchorSink = l2.chainAnchorSink;
  cfg.clock = l2.clock;
  auto signer = std::make_shared<signingWriter>(std::move(cfg));
  // pipe.signer is what ChainSignatureActive, RequestAnchor and the clean-up hook look up.
  pipe.signer = signer;
  signer->writeSOAToInner();
  return signer;
}

// Picks the destination sink, optionally wraps it in a signer, adds a fan-out for the extra
// writer, and finally puts an AsyncWriter queue of bufferSize in front. Everything built here
// belongs to the returned pipeline only; nothing is installed in core.
Expected<std::shared_ptr<pipeline>> buildPipeline(const settings& l2, const std::weak_ptr<loggerCore>& core) {
  auto pipe = std::make_shared<pipeline>();
  pipe->service = l2.logName;
  pipe->useLocalTime = l2.useLocalTime;
  pipe->clock = l2.clock;
  // Syslog and W3C never get here with chain settings (sanitizeOpts,
  // validateOpts); a single file is not signed.
  const bool signing = l2.signingRequested() && l2.dest != DstDiscard && l2.dest != DstSingleFile;
  SinkPtr inner;
  switch (l2.dest) {
    case DstDiscard: inner = newDiscardSink(); break;
    case DstStdout:
    case DstStderr:
    case DstIOWriter: {
      // For DstIOWriter the custom writer is used directly; validateOpts has already rejected a
      // missing one.
      WriterPtr target = l2.dest == DstStdout   ? borrowWriter(newStdoutWriter())
                         : l2.dest == DstStderr ? borrowWriter(newStderrWriter())
                                                : l2.customWriter;
      // Signed lines stay JSON: the console form would break every mac.
      inner = signing ? SinkPtr(newSigner(l2, *pipe, newRawSink(target))) : newConsoleSink(target, l2.colorOutput);
      break;
    }
    case DstFile: {
      std::shared_ptr<rotatingFile> file;
      SinkPtr chain;
      if (l2.formatW3C) {
        chain = getW3CFileWriter(l2, core, file);
      } else {
        file = getFileWriter(l2, core);
        chain = file;
      }
      // Only DstFile keeps the file sink and the current day key in the pipeline, so a change of
      // day can be detected by comparing keys.
      if (l2.rotateDaily) {
        pipe->rotateDaily = true;
        pipe->fileWriter = file;
        pipe->currentDay.store(dailyRotateKey(pipe->now(), l2.useLocalTime));
      }
      if (signing) {
        // The signer wraps the plain rotating file. W3C never reaches this point with signing on,
        // because sanitizeOpts or validateOpts removes or rejects it.
        std::shared_ptr<signingWriter> signer = newSigner(l2, *pipe, file);
        // The file owns the hook and the signer owns the file: a weak
        // reference breaks the cycle.
        file->setHeader([weak = std::weak_ptr<signingWriter>(signer)](const std::string&) {
          if (auto s = weak.lock()) s->markRotated();
          return std::string();
        });
        chain = signer;
      }
      // The stderr console copy gets the same entries as the file, but in console form and
      // unsigned.
      if (l2.debugToStderr) {
        inner = newFanout({chain, newConsoleSink(borrowWriter(newStderrWriter()), l2.colorOutput)});
      } else {
        inner = chain;
      }
      break;
    }
    // An empty tag falls back to the logger name.
    case DstSyslog: inner = newSyslogSink({l2.network, l2.address, l2.tag.empty() ? l2.logName : l2.tag, l2.marker}); break;
    case DstRawWriter:
      inner = signing ? SinkPtr(newSigner(l2, *pipe, newRawSink(l2.customWriter))) : newRawSink(l2.customWriter);
      break;
    // Mode 0600 and no clean-up hook: each rotation's pass then keeps only the newest file of the
    // family and removes the rest.
    case DstSingleFile: {
      rotatingFileConfig cfg;
      cfg.basePath = l2.singleFilePath;
      cfg.mode = 0600;
      cfg.createDir = true;
      cfg.clock = l2.clock;
      inner = std::make_shared<rotatingFile>(std::move(cfg));
      break;
    }
  }
  // The extra writer receives raw lines next to the destination sink, outside any signer.
  if (l2.customMultiWriter) inner = newFanout({inner, newRawSink(l2.customMultiWriter)});
  pipe->async = std::make_shared<AsyncWriter>(inner, static_cast<std::size_t>(l2.bufferSize), false);
  return pipe;
}

// The constructor only sets defaults (stderr, info). No pipeline exists until Reconfigure
// succeeds, and until then every entry is dropped.
class loggerImpl final : public Logger {
 public:
  explicit loggerImpl(std::string name) : core_(std::make_shared<loggerCore>()) {
    core_->s.logName = std::move(name);
    core_->s.dest = DstStderr;
    core_->s.severity = SeverityInfo;
  }
  ~loggerImpl() override { (void)Close(); }

  // Sets closed under the exclusive lock so new entries are refused from then on, then closes and
  // drains the queue outside the lock. plog is kept, so a second Close closes the same writer
  // again.
  qz::Error Close() override {
    std::shared_ptr<pipeline> pipe;
    {
      std::unique_lock lock(core_->mu);
      core_->closed = true;
      pipe = core_->plog;
    }
    // A logger that was never configured has nothing to close.
    if (!pipe) return {};
    qz::Error err = pipe->async->Close();
    pipe->async->Wait();
    return err;
  }

  // Waits for the queue outside the lock, so writers are not blocked meanwhile. It always reports
  // success.
  qz::Error Flush() override {
    std::shared_ptr<pipeline> pipe;
    {
      std::shared_lock lock(core_->mu);
      pipe = core_->plog;
    }
    if (pipe) pipe->async->Wait();
    return {};
  }

  LogEntry Trc() override { return newLogEntry(SeverityTrace); }
  LogEntry Dbg() override { return newLogEntry(SeverityDebug); }
  LogEntry Inf() override { return newLogEntry(SeverityInfo); }
  LogEntry Wrn() override { return newLogEntry(SeverityWarning); }
  LogEntry Err() override { return newLogEntry(SeverityError); }
  LogEntry Sev(Severity sev) override { return newLogEntry(sev); }
  // True while the live pipeline signs its lines; false after Close.
  bool ChainSignatureActive() override {
    std::shared_lock lock(core_->mu);
    return !core_->closed && core_->plog && core_->plog->signer;
  }
  // An anchor of the lines signed so far (not those still queued), when
  // there is a receiver and lines were signed since the last anchor.
  void RequestAnchor() override {
    std::shared_ptr<signingWriter> signer;
    {
      std::shared_lock lock(core_->mu);
      if (core_->closed || !core_->plog) return;
      signer = core_->plog->signer;
    }
    if (signer) signer->RequestAnchor();
  }

  // Options are applied to a copy. Any failure returns before core is touched, so the previous
  // settings and pipeline stay live.
  qz::Error Reconfigure(const std::vector<LoggerOption>& opts) override {
    std::shared_ptr<pipeline> old;  // dropped after the lock is released: it may drain
    {
      std::unique_lock lock(core_->mu);
      // Starting from the current settings means an option changes only its own field: a call with
      // OptSeverity alone keeps the previous destination.
      settings l2 = core_->s;
      // Custom sinks are given again by every reconfiguration that needs them.
      l2.customWriter.reset();
      l2.customMultiWriter.reset();
      try {
        for (const auto& opt : opts) {
          // Null options are skipped. An option that throws aborts the whole reconfiguration.
          if (opt) opt(l2);
        }
      } catch (const std::exception& e) {
        return qz::NewError(std::string("apply logger option: ") + e.what());
      }
      // Sanitizing first drops chain settings that syslog or W3C cannot carry unless chainRequired
      // is set, so validateOpts rejects them only when the chain is required.
      sanitizeOpts(l2);
      if (qz::Error err = validateOpts(l2)) return err;
      Expected<std::shared_ptr<pipeline>> pipe = [&]() -> Expected<std::shared_ptr<pipeline>> {
        try {
          // core_ converts to the weak reference held by the clean-up hooks.
          return buildPipeline(l2, core_);
        } catch (const std::exception& e) {
          return qz::NewError(std::string("build log pipeline: ") + e.what());
        }
      }();
      if (!pipe) return pipe.error();
      core_->s = std::move(l2);
      // The replaced pipeline is released when old leaves scope, after the lock; dropping it may
      // drain its queue.
      old = std::move(core_->plog);
      core_->plog = std::move(*pipe);
      // Stored last, after the new settings are in place; the release store pairs with the acquire
      // load in newLogEntry.
      core_->sevFast.store(core_->s.severity, std::memory_order_release);
    }
    return {};
  }

 private:
  // The lock-free check can see a stale threshold during a Reconfigure. The recheck against
  // s.severity under the shared lock decides.
  LogEntry newLogEntry(Severity sev) {
    if (sev < core_->sevFast.load(std::memory_order_acquire)) return LogEntry();
    std::shared_lock lock(core_->mu);
    if (sev < core_->s.severity || core_->closed || !core_->plog) return LogEntry();
    const std::shared_ptr<pipeline>& pipe = core_->plog;
    itemPtr item = newAsyncWriterItem();
    // Out-of-range severities are logged as info.
    item->level = (sev >= SeverityTrace && sev <= SeverityError) ? sev : SeverityInfo;
    std::string& b = item->buf;
    // Opens the JSON object with time, level and service, and leaves it open for LogEntry to
    // append fields. The lengths 9, 11 and 13 are the exact byte counts of the literals.
    b.append("{\"time\":\"", 9);
    appendLineTime(b, pipe->now(), pipe->useLocalTime);
    b.append("\",\"level\":\"", 11);
    b.append(levelName(item->level));
    b.append("\",\"service\":\"", 13);
    appendEscaped(b, pipe->service);
    b.push_back('"');
    // The entry holds its own reference to the pipeline, so it can still be written after a
    // reconfiguration replaces plog.
    return LogEntry(pipe, std::move(item));
  }

  std::shared_ptr<loggerCore> core_;
};
}  // namespace

// Exceptions from enqueue are printed to stdout and swallowed; enqueue's result is discarded.
void writeEntry(pipeline& pipe, itemPtr item) {
  try {
    (void)pipe.async->enqueue(std::move(item));
  } catch (const std::exception& e) {
    std::printf("Recovered in writeEntry, further defer will unlock mutex %s\n", e.what());
    std::fflush(stdout);
  }
}

// Combines the calendar date as year*10000 + month*100 + day. Keys therefore compare as integers
// in day order, and any change of day changes the key.
std::int64_t dailyRotateKey(std::chrono::system_clock::time_point t, bool useLocalTime) {
  std::tm tm{};
  civilTime(std::chrono::system_clock::to_time_t(t), useLocalTime, tm);
  return static_cast<std::int64_t>(tm.tm_year + 1900) * 10000 + static_cast<std::int64_t>(tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// When signing is wanted but not required and the destination cannot carry it (syslog or W3C), the
// secret and key hook are dropped and the logger runs unsigned.
void sanitizeOpts(settings& s) {
  if (s.signingRequested() && !s.chainRequired && (s.dest == DstSyslog || s.formatW3C)) {
    s.chainSecret.reset();
    s.chainKeyForFile = nullptr;
  }
}

Error validateOpts(settings& s) {
  // SeverityNone is tested before the range check so that it gets its own message.
  if (s.severity == SeverityNone) return NewError("severity level must be set, and cannot be set to SeverityNone");
  if (s.severity < SeverityTrace || s.severity > SeverityError) {
    return NewError("severity level must be set to one of the predefined values");
  }
  if (s.dest < DstDiscard || s.dest > DstSingleFile) {
    return NewError("destination must be set to one of the predefined values");
  }
  // Only negative values are replaced; a buffer size of 0 passes unchanged.
  if (s.bufferSize < 0) s.bufferSize = defaultBufferSize;
  if (s.dest == DstFile) {
    if (s.logDir.empty()) return NewError("log directory must be set when logging to file");
    if (s.maxFilesToKeep < 0) s.maxFilesToKeep = defaultMaxFilesToKeep;
    if (s.maxSizeInBytes < 0) s.maxSizeInBytes = defaultMaxSizeInBytes;
  }
  if (s.dest == DstSyslog) {
    if (s.network.empty()) return NewError("network must be set when logging to syslog");
    if (s.address.empty()) return NewError("address must be set when logging to syslog");
  }
  if (s.dest == DstIOWriter && !s.customWriter) {
    return NewError("the OptIOWriter setter must be used when logging to custom writer");
  }
  if (s.dest == DstRawWriter && !s.customWriter) {
    return NewError("the OptIOWriter setter must be used when logging to raw writer");
  }
  if (s.dest == DstSingleFile && s.singleFilePath.empty()) {
    return NewError("file path must be set when using DstSingleFile; use OptSingleFile");
  }
  if (s.signingRequested()) {
    if (s.dest == DstSyslog) return NewError("chain signature is not supported with DstSyslog");
    if (s.formatW3C) return NewError("chain signature is not supported with W3C format");
  }
  return {};
}

// For example, "my app!" becomes "myapp". A name left empty by the filter becomes "log".
Expected<LoggerPtr> New(std::string_view logName, const std::vector<LoggerOption>& opts) {
  std::string name = sanitizeSoftwareName(logName);
  if (name.empty()) name = "log";
  auto l = std::make_shared<loggerImpl>(std::move(name));
  if (qz::Error err = l->Reconfigure(opts)) return err;
  return LoggerPtr(std::move(l));
}

LoggerPtr NewDiscard() {
  Expected<LoggerPtr> l = New("log", {OptDestination(DstDiscard)});
  // Yields nullptr only if New fails.
  return l ? *l : nullptr;
}

}  // namespace qz::loglib
