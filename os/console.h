// The standard output streams as a person at a console reads them.
//
// The program writes UTF-8 everywhere. A file or a pipe gets those bytes; a Windows console,
// which shows text in its own code page, gets the text as UTF-16 (WriteConsoleW), so that every
// character shows as written. On POSIX systems a terminal reads UTF-8 itself, and nothing
// changes.
#pragma once

namespace os {

// While it lives, std::cout and std::cerr write as above: on Windows, each of them that is a
// console gets a buffer of its own that converts; their old buffers come back when it goes. Made
// once, on the main thread, before anything is written. Never throws but for memory.
class ConsoleStreams {
 public:
  ConsoleStreams();
  ConsoleStreams(const ConsoleStreams&) = delete;
  ConsoleStreams& operator=(const ConsoleStreams&) = delete;
  // Not trivial on Windows, whose destructor puts the old buffers back.
  ~ConsoleStreams();  // NOLINT(performance-trivially-destructible)
};

// Whether somebody reads what the program writes on stderr, for a program that may have started
// without a console of its own (the Windows program is one of the window subsystem, so that none
// flashes up when it starts from Explorer or a setup): true when stderr was given (a console, a
// file or a pipe) or when the process that started the program has a console, which the program
// then joins: stdout and stderr that were not given write there. False when the program is on
// its own. On POSIX systems a program always starts with what its caller gave it: true when
// stderr is open. Called once, on the main thread, before ConsoleStreams is made. Never throws.
bool JoinCallersConsole();

}  // namespace os
