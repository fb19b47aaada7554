/*
 * Each Opt function returns a LoggerOption closure that keeps a copy of its argument and writes it
 * into settings when Reconfigure applies it. Options run in order, so a later option overrides an
 * earlier one on the same field, and fields no option touches keep their previous values.
 * sanitizeSoftwareName filters the name given to New.
 */
#include <utility>

#include "loglib/logger.h"
#include "loglib/settings.h"

namespace qz::loglib {

LoggerOption OptDestination(Destination dst) {
  return [dst](settings& s) { s.dest = dst; };
}
LoggerOption OptSeverity(Severity sev) {
  return [sev](settings& s) { s.severity = sev; };
}
// All nine file fields are overwritten at once, even those left at their defaults. Negative counts
// and sizes become defaults in validateOpts, but only for DstFile.
LoggerOption OptFileOptions(FileOptions fo) {
  return [fo = std::move(fo)](settings& s) {
    s.logDir = fo.LogDir;
    s.maxFilesToKeep = fo.MaxFilesToKeep;
    s.maxSizeInBytes = fo.MaxSizeInBytes;
    s.maxTotalBytes = fo.MaxTotalBytes;
    s.maxAge = fo.MaxAge;
    s.gzipOnRotation = fo.GzipOnRotation;
    s.useLocalTime = fo.UseLocalTime;
    s.debugToStderr = fo.DebugToStderr;
    s.rotateDaily = fo.RotateDaily;
  };
}
// Reconfigure clears the custom writer before applying options, so this option must be given again
// with every call that needs it.
LoggerOption OptIOWriter(WriterPtr w) {
  return [w = std::move(w)](settings& s) { s.customWriter = w; };
}
LoggerOption OptSingleFile(std::string path) {
  return [path = std::move(path)](settings& s) { s.singleFilePath = path; };
}
LoggerOption OptBufferSize(int size) {
  return [size](settings& s) { s.bufferSize = size; };
}
LoggerOption OptColor(bool on) {
  return [on](settings& s) { s.colorOutput = on; };
}
LoggerOption OptW3C(bool on) {
  return [on](settings& s) { s.formatW3C = on; };
}
LoggerOption OptSyslog(std::string network, std::string address, std::string tag, std::string marker) {
  return [network = std::move(network), address = std::move(address), tag = std::move(tag),
          marker = std::move(marker)](settings& s) {
    s.network = network;
    s.address = address;
    s.tag = tag;
    s.marker = marker;
  };
}
LoggerOption OptMultiWriter(WriterPtr w) {
  return [w = std::move(w)](settings& s) { s.customMultiWriter = w; };
}
// Passing std::nullopt removes a secret set earlier.
LoggerOption OptChainSecret(std::optional<std::string> secret) {
  return [secret = std::move(secret)](settings& s) { s.chainSecret = secret; };
}
LoggerOption OptChainRequired(bool on) {
  return [on](settings& s) { s.chainRequired = on; };
}
LoggerOption OptChainKeyForFile(std::function<std::string(const std::string&, std::uint64_t)> fn) {
  return [fn = std::move(fn)](settings& s) { s.chainKeyForFile = fn; };
}
LoggerOption OptChainAnchorSink(std::function<void(const ChainAnchor&)> fn) {
  return [fn = std::move(fn)](settings& s) { s.chainAnchorSink = fn; };
}
LoggerOption OptClock(Clock clock) {
  return [clock = std::move(clock)](settings& s) { s.clock = clock; };
}

// Keeps only ASCII letters, digits, '-', '_' and '.', in order: "my app/v2" gives "myappv2".
std::string sanitizeSoftwareName(std::string_view swName) {
  std::string out;
  out.reserve(swName.size());
  for (char c : swName) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace qz::loglib
