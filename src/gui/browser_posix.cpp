#include <sys/wait.h>
#include <cerrno>
#include <unistd.h>

#include <string>

#include "gui/browser.h"

namespace qz::gui {

std::vector<std::string> browserCommand(const std::string& url) { return {"xdg-open", url}; }

void openBrowser(const std::string& url) {
  const std::vector<std::string> args = browserCommand(url);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Fork twice so the opener is adopted by init and never waits on us nor
  // lingers as a zombie; the middle child ends at once.
  const pid_t mid = fork();
  if (mid < 0) return;
  if (mid == 0) {
    if (fork() == 0) {
      execvp(argv[0], argv.data());
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace qz::gui
