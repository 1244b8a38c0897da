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

}  // namespace os
