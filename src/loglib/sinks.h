// The small sinks a pipeline is built from.
#pragma once

#include <vector>

#include "loglib/logger.h"
#include "loglib/sink.h"

namespace qz::loglib {

// Drops every line (after it was formatted).
SinkPtr newDiscardSink();
// Writes each JSON line unchanged to w.
SinkPtr newRawSink(WriterPtr w);
// Passes each line to every sink in order; the first error is the result.
SinkPtr newFanout(std::vector<SinkPtr> sinks);
// One readable line per entry (time, level, fields; comment last) on w.
SinkPtr newConsoleSink(WriterPtr w, bool color);

// A writer over the process's standard output or error.
WriterPtr newStdoutWriter();
WriterPtr newStderrWriter();
// Wraps w so that closing the pipeline never closes w (standard streams).
WriterPtr borrowWriter(WriterPtr w);

// Renders one of our JSON lines in the console form.
std::string consoleLine(std::string_view jsonLine, bool color);

}  // namespace qz::loglib
