#include "cli/console.h"

#include <unistd.h>

#include <cstdio>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareStandardStreams() {}

bool WriteToStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}
