#include "os/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "console_output.h"

namespace os {
namespace {

// The length of the start of `text` that ends on a whole UTF-8 character: a character cut at
// the end waits for the rest of it, which the next write brings.
std::size_t WholeCharacters(std::string_view text) {
  const std::size_t size = text.size();
  // A character is at most four bytes: its lead byte is among the last four if it is cut.
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, size); ++back) {
    const unsigned char c = static_cast<unsigned char>(text[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

// A stream buffer that collects the program's UTF-8 and writes it to a console as UTF-16 when
// the stream is flushed (std::cerr after every output, std::cout at std::flush, std::endl or
// when it holds much).
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { Write(pending_.size()); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= kFlushSize) Write(WholeCharacters(pending_));
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= kFlushSize) Write(WholeCharacters(pending_));
    return count;
  }

  int sync() override {
    Write(WholeCharacters(pending_));
    return 0;
  }

 private:
  static constexpr std::size_t kFlushSize = 4096;

  // Writes the first `length` bytes that wait; a console that refuses them loses them, as a
  // terminal that went away would.
  void Write(std::size_t length) {
    if (length == 0) return;
    WriteText(console_, std::string_view(pending_).substr(0, length));
    pending_.erase(0, length);
  }

  HANDLE console_;
  std::string pending_;
};

// What one stream had before: its buffer, or the mode of its descriptor.
struct StreamState {
  std::ostream* stream;
  std::streambuf* old_buffer = nullptr;
  std::unique_ptr<ConsoleBuffer> buffer;
  int fd = -1;
  int old_mode = -1;
};

StreamState states[2];

void Take(StreamState& state, std::ostream& stream, FILE* file, DWORD which) {
  state.stream = &stream;
  HANDLE handle = ::GetStdHandle(which);
  if (IsConsole(handle)) {
    stream.flush();
    state.buffer = std::make_unique<ConsoleBuffer>(handle);
    state.old_buffer = stream.rdbuf(state.buffer.get());
    return;
  }
  // The text is the same bytes as on every other system: no "\r" before each "\n".
  std::fflush(file);
  state.fd = ::_fileno(file);
  if (state.fd >= 0) state.old_mode = ::_setmode(state.fd, _O_BINARY);
}

void Give(StreamState& state) {
  if (state.buffer) {
    state.stream->flush();
    state.stream->rdbuf(state.old_buffer);
    state.buffer.reset();
  } else if (state.old_mode != -1) {
    state.stream->flush();
    std::fflush(state.fd == ::_fileno(stdout) ? stdout : stderr);
    ::_setmode(state.fd, state.old_mode);
  }
  state = StreamState{};
}

}  // namespace

ConsoleStreams::ConsoleStreams() {
  Take(states[0], std::cout, stdout, STD_OUTPUT_HANDLE);
  Take(states[1], std::cerr, stderr, STD_ERROR_HANDLE);
}

ConsoleStreams::~ConsoleStreams() {
  Give(states[1]);
  Give(states[0]);
}

namespace {

// The caller gave the process `handle` as a standard handle: a console, a file or a pipe.
bool Given(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool JoinCallersConsole() {
  if (Given(::GetStdHandle(STD_ERROR_HANDLE))) return true;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  // The console's output for each stream that the caller did not give, for the C library's
  // streams as for ConsoleStreams, which looks at the standard handles.
  const struct {
    DWORD which;
    FILE* file;
  } streams[] = {{STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
  for (const auto& stream : streams) {
    if (Given(::GetStdHandle(stream.which))) continue;
    HANDLE output =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) continue;
    ::SetStdHandle(stream.which, output);  // the process's own to its end
    if (std::freopen("CONOUT$", "w", stream.file) == nullptr) continue;
  }
  return true;
}

}  // namespace os
