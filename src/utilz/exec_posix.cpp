/*
 * Runs a program on POSIX through posix_spawn, with its standard output on a pipe and its standard
 * input and error on /dev/null. It then reads that pipe until it closes and reaps the child, and
 * both phases share one deadline fixed on entry. A child still alive at the deadline gets SIGKILL,
 * and its exit status becomes exitCode and, through ExitStatusError, err.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utilz/exec.h"

extern char** environ;

namespace qz::utilz {
namespace {

// Owns both pipe ends; an end set back to -1 after a manual close is skipped, so nothing is closed
// twice.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

// "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/" and a bare "tool" gives ".".
std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

CommandResult ExecuteCommandEx(std::chrono::milliseconds timeout, bool /*hide*/, const std::string& command,
                               const std::vector<std::string>& arg) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  CommandResult res;

  // The child changes into the program's directory before it starts, so a
  // relative program path is made absolute first.
  std::string path = command;
  if (!path.empty() && path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  Pipe out;
  // O_CLOEXEC keeps every pipe end out of the child except the write end that dup2 installs as its
  // descriptor 1.
  if (::pipe2(out.fds, O_CLOEXEC) != 0) {
    res.err = NewError(std::string("pipe: ") + std::strerror(errno));
    return res;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.a, out.fds[1], 1);
  posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions.a, dirOf(path).c_str());

  std::vector<std::string> argvStore;
  argvStore.push_back(command);
  argvStore.insert(argvStore.end(), arg.begin(), arg.end());
  std::vector<char*> argv;
  argv.reserve(argvStore.size() + 1);
  for (auto& s : argvStore) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno, hence strerror(rc); argv[0]
  // stays the command as given.
  const int rc = posix_spawn(&pid, path.c_str(), &actions.a, nullptr, argv.data(), environ);
  if (rc != 0) {
    res.err = NewError("fork/exec " + command + ": " + std::strerror(rc));
    return res;
  }
  ::close(out.fds[1]);
  out.fds[1] = -1;

  bool killed = false;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{out.fds[0], POLLIN, 0};
    // Each poll waits at most one second and at most the time left, so the deadline is rechecked
    // at least once a second; a zero result or EINTR loops back to that check.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    const ssize_t r = ::read(out.fds[0], buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // end of output: the child closed it (normally by exiting)
    res.output.append(buf, static_cast<size_t>(r));
  }
  // The output pipe has closed; the child may still be running, so the
  // deadline keeps counting while we wait for it.
  int status = 0;
  for (;;) {
    // After SIGKILL a blocking wait suffices; otherwise WNOHANG polls every 2 ms, so a child that
    // closed its output but lingers is killed at the deadline and the next round blocks on it.
    const pid_t w = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        killed = true;
      } else {
        ::usleep(2000);
      }
    }
  }
  if (WIFEXITED(status)) {
    res.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // SIGKILL at the deadline thus gives 137.
    res.exitCode = 128 + WTERMSIG(status);
  }
  res.err = ExitStatusError(res.exitCode);
  return res;
}

}  // namespace qz::utilz
