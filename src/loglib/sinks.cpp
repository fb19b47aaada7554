/*
 * Provides the small sinks and writers a pipeline is assembled from, and the console rendering of
 * a JSON line. Sinks take finished lines; the writers underneath take raw bytes, and consoleSink
 * converts each line with consoleLine before its writer sees it. consoleLine splits the line into
 * members and prints time, level tag and service first, the other members as key=value pairs, and
 * the comment last.
 */
#include "loglib/sinks.h"

#include <cstdio>
#include <utility>

#include "loglib/format.h"

namespace qz::loglib {

namespace {
class discardSink final : public Sink {
 public:
  qz::Error WriteLine(Severity, std::string_view) override { return {}; }
};

class rawSink final : public Sink {
 public:
  explicit rawSink(WriterPtr w) : w_(std::move(w)) {}
  qz::Error WriteLine(Severity, std::string_view line) override { return w_->Write(line); }
  qz::Error Close() override { return w_->Close(); }

 private:
  WriterPtr w_;
};

class fanout final : public Sink {
 public:
  explicit fanout(std::vector<SinkPtr> sinks) : sinks_(std::move(sinks)) {}
  qz::Error WriteLine(Severity level, std::string_view line) override {
    qz::Error first;
    // Every sink gets the line even after an earlier one failed; only the first error is kept.
    for (auto& s : sinks_) {
      qz::Error err = s->WriteLine(level, line);
      if (err && !first) first = err;
    }
    return first;
  }
  qz::Error Close() override {
    qz::Error first;
    for (auto& s : sinks_) {
      qz::Error err = s->Close();
      if (err && !first) first = err;
    }
    return first;
  }
  qz::Error EndBatch() override {
    qz::Error first;
    for (auto& s : sinks_) {
      qz::Error err = s->EndBatch();
      if (err && !first) first = err;
    }
    return first;
  }
  void Wait() override {
    for (auto& s : sinks_) s->Wait();
  }

 private:
  std::vector<SinkPtr> sinks_;
};

class consoleSink final : public Sink {
 public:
  consoleSink(WriterPtr w, bool color) : w_(std::move(w)), color_(color) {}
  qz::Error WriteLine(Severity, std::string_view line) override { return w_->Write(consoleLine(line, color_)); }
  qz::Error Close() override { return w_->Close(); }

 private:
  WriterPtr w_;
  bool color_;
};

class stdWriter final : public Writer {
 public:
  explicit stdWriter(std::FILE* f) : f_(f) {}
  qz::Error Write(std::string_view bytes) override {
    // Flushes after every write so each line reaches the stream at once; a short write or a failed
    // flush is an error.
    if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size() || std::fflush(f_) != 0) {
      return qz::NewError("write to standard stream failed");
    }
    return {};
  }

 private:
  std::FILE* f_;
};

class borrowedWriter final : public Writer {
 public:
  // Forwards Write only and does not forward Close, so closing the pipeline never reaches w.
  explicit borrowedWriter(WriterPtr w) : w_(std::move(w)) {}
  qz::Error Write(std::string_view bytes) override { return w_->Write(bytes); }

 private:
  WriterPtr w_;
};

std::string_view levelTag(std::string_view level) {
  // Unknown or missing levels print as INF.
  if (level == "trace") return "TRC";
  if (level == "debug") return "DBG";
  if (level == "warn") return "WRN";
  if (level == "error") return "ERR";
  return "INF";
}

std::string_view levelColor(std::string_view level) {
  // Terminal colour escapes; anything unrecognized gets the info colour.
  if (level == "trace") return "\x1b[35m";
  if (level == "debug") return "\x1b[33m";
  if (level == "warn") return "\x1b[31m";
  if (level == "error") return "\x1b[1;31m";
  return "\x1b[32m";
}

bool needsQuotes(std::string_view v) {
  if (v.empty()) return true;
  for (unsigned char c : v) {
    // Blanks, control bytes, quotes, "=", backslash and DEL force quoting, as does an empty value;
    // bytes from 0x80 up do not, so UTF-8 text stays bare.
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

void appendValue(std::string& out, std::string_view v) {
  if (!needsQuotes(v)) {
    out.append(v);
    return;
  }
  out.push_back('"');
  for (unsigned char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes appear as \x escapes, e.g. byte 0x01 as \x01; buf holds those four
        // characters and the terminator.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}
}  // namespace

std::string consoleLine(std::string_view jsonLine, bool color) {
  // Only the first time, level, service and comment members become the header; a repeated key is
  // printed later as an ordinary field.
  const auto members = parseLine(jsonLine);
  std::string time, level, service, comment;
  bool hasComment = false;
  for (const auto& [k, v] : members) {
    if (k == "time" && time.empty()) time = v;
    else if (k == "level" && level.empty()) level = v;
    else if (k == "service" && service.empty()) service = v;
    else if (k == "comment" && !hasComment) {
      comment = v;
      hasComment = true;
    }
  }
  // Example: {"time":"T","level":"warn","service":"app","fn":"x","comment":"a b"} renders as T WRN
  // [app] fn=x comment="a b".
  std::string out;
  if (color) out += "\x1b[90m";
  out += time;
  if (color) out += "\x1b[0m";
  out.push_back(' ');
  if (color) out += levelColor(level);
  out += levelTag(level);
  if (color) out += "\x1b[0m";
  // An empty or missing service leaves out the brackets entirely.
  if (!service.empty()) {
    out += " [";
    out += service;
    out += "]";
  }
  bool seenTime = false, seenLevel = false, seenService = false, seenComment = false;
  for (const auto& [k, v] : members) {
    if (k == "time" && !seenTime) { seenTime = true; continue; }
    if (k == "level" && !seenLevel) { seenLevel = true; continue; }
    if (k == "service" && !seenService) { seenService = true; continue; }
    if (k == "comment" && !seenComment) { seenComment = true; continue; }
    out.push_back(' ');
    if (color) out += "\x1b[36m";
    out += k;
    if (color) out += "\x1b[0m";
    out.push_back('=');
    appendValue(out, v);
  }
  // The comment goes last whatever its place in the line.
  if (hasComment) {
    out += " comment=";
    appendValue(out, comment);
  }
  out.push_back('\n');
  return out;
}

SinkPtr newDiscardSink() { return std::make_shared<discardSink>(); }
SinkPtr newRawSink(WriterPtr w) { return std::make_shared<rawSink>(std::move(w)); }
SinkPtr newFanout(std::vector<SinkPtr> sinks) { return std::make_shared<fanout>(std::move(sinks)); }
SinkPtr newConsoleSink(WriterPtr w, bool color) { return std::make_shared<consoleSink>(std::move(w), color); }
WriterPtr newStdoutWriter() { return std::make_shared<stdWriter>(stdout); }
WriterPtr newStderrWriter() { return std::make_shared<stdWriter>(stderr); }
WriterPtr borrowWriter(WriterPtr w) { return std::make_shared<borrowedWriter>(std::move(w)); }

std::string_view levelName(Severity sev) {
  switch (sev) {
    case SeverityTrace: return "trace";
    case SeverityDebug: return "debug";
    case SeverityWarning: return "warn";
    case SeverityError: return "error";
    default: return "info";
  }
}

}  // namespace qz::loglib
