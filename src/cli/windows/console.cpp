#include "cli/console.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/windows/utf16.h"

namespace {

UINT consoleCodePageBefore = 0;
bool stderrShowsEscapes = false;

void RestoreConsoleCodePage() {
  SetConsoleOutputCP(consoleCodePageBefore);
}

// Set on the console's thread for its control events, read by the run's thread.
std::atomic<bool> stopAsked = false;

BOOL WINAPI AskToStop(DWORD event) {
  stopAsked = true;
  // Closing the console ends the process once this returns: wait for the run a while (the
  // system allows some seconds), so that it ends cleanly.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(4000);
  }
  return TRUE;
}

// Writes the text (UTF-8) to `console` as characters, in pieces of 4096 or the whole text where
// shorter. Given bytes through WriteFile, some consoles answer with the number of characters
// shown, which for text outside ASCII is fewer than the bytes written: the C runtime takes that
// for a failed write. And the C runtime's formatted output writes an unbuffered stream (stderr)
// a byte at a time, which a console decodes one byte at a time.
bool WriteToConsole(HANDLE console, const std::string& text) {
  const std::wstring wide = Utf16FromUtf8(text);
  for (size_t done = 0; done < wide.size();) {
    DWORD count = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 4096));
    // A piece never ends between the two halves of a surrogate pair.
    if (done + count < wide.size() && IS_HIGH_SURROGATE(wide[done + count - 1])) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + done, count, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

// The C runtime's argv is in the ANSI code page, which cannot hold every file name: the
// arguments are taken from the UTF-16 command line instead.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (arguments == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(Utf8FromUtf16(arguments[i]));
  LocalFree(arguments);
  return out;
}

// A backslash just before a quote keeps the quote in the argument: "D:\" is D:" and runs on into
// the next argument, which a user who ends a folder in a backslash seldom means.
std::string QuotingHint(const std::string& argument) {
  if (argument.find('"') == std::string::npos) return "";
  return "the argument '" + argument +
         "' holds a '\"', which no Windows name can: a backslash just before a closing quote "
         "keeps the quote, and the argument runs on into the next one (\"D:\\\" is D:\"); leave "
         "that backslash out (\"D:\") or double it (\"D:\\\\\")";
}

void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The console decodes what it is given in its output code page: make that UTF-8 while the
  // program runs, and give the console back as it was.
  consoleCodePageBefore = GetConsoleOutputCP();
  if (consoleCodePageBefore != 0 && consoleCodePageBefore != CP_UTF8 &&
      SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(RestoreConsoleCodePage);
  }
  // A console of Windows 10 or later follows the progress line's escape sequence once asked.
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  stderrShowsEscapes = GetConsoleMode(error, &mode) &&
                       SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool WriteToStdout(const std::string& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  }
  if (std::fflush(stdout) != 0) return false;
  if (!WriteToConsole(out, text)) {
    errno = EIO;
    return false;
  }
  return true;
}

void WriteToStderr(const std::string& text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) {
    WriteToConsole(error, text);
    return;
  }
  // One write of the whole text: the stream is unbuffered.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int StdoutColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // A character in the window's last column moves the cursor to the next line by itself, so a
  // line that filled the window would leave an empty line after it.
  return std::max(info.srWindow.Right - info.srWindow.Left, 0);
}

bool StderrIsTerminal() {
  return stderrShowsEscapes;
}

void CatchStopRequests() {
  SetConsoleCtrlHandler(AskToStop, TRUE);
}

bool StopAsked() {
  return stopAsked;
}

size_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}
