#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the command line needs of the platform's terminal: its arguments, and standard streams
// that carry the program's UTF-8 text as it is. One implementation per platform (posix/,
// windows/).

// The arguments after the program's name, as UTF-8 (on POSIX, the bytes as given).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A hint for an `argument` the system may have split otherwise than the user meant; "" when
// there is none. On Windows no name holds a '"', so one that does gets a hint about the
// backslash before a closing quote.
std::string QuotingHint(const std::string& argument);

// Makes stdout and stderr write the program's bytes unchanged (no "\r\n" for "\n") and, where
// they are a console, show its UTF-8 text correctly until the process ends.
void PrepareStandardStreams();

// Writes the text (UTF-8) to stdout and flushes it: as bytes to a pipe or a file, and to a
// console as the characters they encode. False, with errno set, when stdout could not take it
// all (a full disk, a closed pipe).
bool WriteToStdout(const std::string& text);

// Writes a message (UTF-8) to stderr in one piece: to a console as the characters it encodes,
// in one write, so that no character reaches it a byte at a time; elsewhere as its bytes.
void WriteToStderr(const std::string& text);

// The number of characters a line of stdout can hold without wrapping, when stdout is a
// terminal whose width the system tells; otherwise 0.
int StdoutColumns();

// True when stderr is a terminal that can show the progress line, which redraws itself with
// "\r" and the escape sequence "\033[K".
bool StderrIsTerminal();

// The width of the terminal stderr shows, in characters; 0 when it cannot be told.
size_t TerminalWidth();

// From now on, an interrupt (Ctrl-C), a request to end (SIGTERM, SIGHUP; on Windows also the
// console's Ctrl-Break and closing it) no longer ends the process at once: StopAsked tells of
// it, so that the run can finish the name at hand and end cleanly.
void CatchStopRequests();

// True once a stop was requested after CatchStopRequests.
bool StopAsked();
