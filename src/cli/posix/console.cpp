#include "cli/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// Set by the signal handler, read by the run's thread.
std::atomic<bool> stopAsked = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void AskToStop(int) {
  stopAsked = true;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// The shell has split the command line: what it gives is what the user wrote.
std::string QuotingHint(const std::string&) {
  return "";
}

void PrepareStandardStreams() {}

bool WriteToStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void WriteToStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int StdoutColumns() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  // The system calls the signal breaks off go on by themselves.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored from the start stays so: nohup keeps a run going after its terminal
    // closes, and a shell's background job is not one Ctrl-C is meant for.
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool StopAsked() {
  return stopAsked;
}

size_t TerminalWidth() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
