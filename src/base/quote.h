// Quote renders a text the way the program's messages show a value in
// double quotes: backslash escapes for the quote, the backslash and control
// characters, and \xNN for every byte that is not part of valid UTF-8.
// Printable non-ASCII characters stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace qz {

std::string Quote(std::string_view s);

}  // namespace qz
