#include "os/process.h"

#include <io.h>
#include <stdlib.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "wide.h"

// windows.h names SetEnvironmentVariableW so, which would rename the function below.
#undef SetEnvironmentVariable

namespace os {
namespace {

// Calls `get(buffer, size)`, a Windows call that returns the length it wrote or, when the buffer
// is too small, the size it needs or the size it was given (GetModuleFileNameW cuts and returns
// that); grows the buffer until the whole text fits. Returns nullopt when `get` returns 0.
template <class Get>
std::optional<std::wstring> WholeText(Get get) {
  std::wstring text(260, L'\0');
  for (;;) {
    const DWORD length = get(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) return std::nullopt;
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(std::max<std::size_t>(length + 1, text.size() * 2));
  }
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return {};
  std::vector<std::string> arguments;
  for (int index = 1; index < count; ++index) arguments.push_back(Narrow(words[index]));
  ::LocalFree(words);
  return arguments;
}

std::string ExecutablePath() {
  std::optional<std::wstring> path = WholeText(
      [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
  if (!path) {
    throw base::EInOutError(
        "Cannot read the path of this program: " + SystemErrorText(::GetLastError()),
        ErrnoOf(::GetLastError()));
  }
  // A path longer than MAX_PATH comes with the prefix that let the system load it.
  if (path->starts_with(L"\\\\?\\UNC\\")) return Narrow(L"\\" + path->substr(7));
  if (path->starts_with(L"\\\\?\\")) return Narrow(path->substr(4));
  return Narrow(*path);
}

// The process's own block (GetEnvironmentVariableW) is the one read, since children inherit it;
// a write goes to the C run time's copy too, for the libraries that read getenv.
std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const std::wstring wide_name = Widen(name);
  ::SetLastError(ERROR_SUCCESS);
  std::optional<std::wstring> value = WholeText([&](wchar_t* buffer, DWORD size) {
    return ::GetEnvironmentVariableW(wide_name.c_str(), buffer, size);
  });
  if (value) return Narrow(*value);
  // A variable set to the empty text also gives 0, but leaves the last error alone.
  if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::string();
}

void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  if (name.empty() || name.find('=') != std::string::npos) {
    base::ThrowSystemError("Cannot set the environment variable %s", name, EINVAL);
  }
  const std::wstring wide_name = Widen(name);
  const std::wstring wide_value = value ? Widen(*value) : std::wstring();
  // The run time's copy cannot hold an empty value: it removes the variable then. Its
  // _wputenv_s writes the process's block as well, so that one is written last.
  ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  if (!::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr)) {
    const DWORD error = ::GetLastError();
    if (value || error != ERROR_ENVVAR_NOT_FOUND) {
      ThrowWindowsError("Cannot set the environment variable %s", name, error);
    }
  }
}

std::string HostName() {
  std::optional<std::string> name = EnvironmentVariable("ComputerName");
  if (name && !name->empty()) return *name;
  std::optional<std::wstring> wide = WholeText([](wchar_t* buffer, DWORD size) -> DWORD {
    DWORD length = size;
    if (::GetComputerNameExW(ComputerNameNetBIOS, buffer, &length)) return length;
    // Too small: `length` is the size needed, terminator included.
    return ::GetLastError() == ERROR_MORE_DATA ? length : 0;
  });
  if (!wide) {
    const DWORD error = ::GetLastError();
    throw base::EInOutError("Cannot read the host name: " + SystemErrorText(error), ErrnoOf(error));
  }
  return Narrow(*wide);
}

std::string AccountName() {
  std::optional<std::string> name = EnvironmentVariable("USERNAME");
  if (name && !name->empty()) return *name;
  std::optional<std::wstring> wide = WholeText([](wchar_t* buffer, DWORD size) -> DWORD {
    DWORD length = size;
    // On success `length` counts the terminator; when too small it is the size needed.
    if (::GetUserNameW(buffer, &length)) return length - 1;
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? length : 0;
  });
  return wide ? Narrow(*wide) : std::string();
}

std::optional<std::string> GroupName(unsigned) { return std::nullopt; }

bool IsInGroup(unsigned) { return false; }

bool IsTerminal(int fd) {
  static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  // The run time's table answers for other descriptors; asked for one that is not open, it may
  // end the process, so only descriptors it can have are asked about.
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (fd >= 0 && fd < 3) {
    handle = ::GetStdHandle(kStandard[fd]);
  } else if (fd >= 3 && fd < 2048) {
    handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  }
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace os
