// Opens a URL in the user's default browser.
#pragma once

#include <string>
#include <vector>

namespace qz::gui {

// Starts the system's URL opener with the URL as its own argument, without
// a shell, and does not wait for it. A failure to start is ignored: the
// wizard has nothing useful to show for it.
void openBrowser(const std::string& url);

// The program and arguments openBrowser starts for `url`.
std::vector<std::string> browserCommand(const std::string& url);

}  // namespace qz::gui
