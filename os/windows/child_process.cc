#include "os/child_process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "base/quote.h"
#include "command_line.h"
#include "stop_event.h"
#include "wide.h"

namespace os {
namespace {

// The exit code that Kill gives the child, which Wait reports as SIGKILL. The customer bit of
// an NTSTATUS (0x20000000) is never set by the system itself, so no child ends with it unless
// it chose to.
constexpr DWORD kKilledExitCode = 0xE0000009;
constexpr int kSigKill = 9;

// The signal that stands for an exit code with which the system ends a process: a crash, or
// the default handler of a console event (Ctrl-C and Ctrl-Break alike); 0 for an exit code
// that a program gave.
int SignalOfExitCode(DWORD code) {
  switch (code) {
    case kKilledExitCode:
      return kSigKill;
    case STATUS_CONTROL_C_EXIT:
      return SIGINT;
    case STATUS_ACCESS_VIOLATION:
    case STATUS_STACK_OVERFLOW:
      return SIGSEGV;
    case STATUS_ILLEGAL_INSTRUCTION:
      return SIGILL;
    case STATUS_INTEGER_DIVIDE_BY_ZERO:
    case STATUS_FLOAT_DIVIDE_BY_ZERO:
      return SIGFPE;
    default:
      return 0;
  }
}

bool HasConsole() {
  DWORD processes[1];
  return ::GetConsoleProcessList(processes, 1) != 0;
}

bool IsBatchFile(std::string_view program) {
  if (program.size() < 4) return false;
  std::string extension(program.substr(program.size() - 4));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".bat" || extension == ".cmd";
}

bool HasFolder(std::string_view program) {
  return program.find_first_of("\\/:") != std::string_view::npos;
}

// The environment block for a child: this process's variables but those that `overrides` sets
// (names compared as Windows compares them, letter case ignored), then the overrides, sorted
// as the system expects a block to be, each entry ended by a zero and the block by another.
std::wstring ChildEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::wstring> entries;
  std::vector<std::wstring> override_names;
  for (const auto& [name, value] : overrides) {
    override_names.push_back(Widen(name));
    entries.push_back(override_names.back() + L"=" + Widen(value));
  }
  // A name may start with '=' (the working folder of each drive: "=C:=C:\x").
  auto name_of = [](std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); };
  auto same_name = [](std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  };
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view name = name_of(entry);
      if (std::none_of(override_names.begin(), override_names.end(),
                       [&](const std::wstring& other) { return same_name(name, other); })) {
        entries.emplace_back(entry);
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
  std::stable_sort(
      entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        const std::wstring_view x = name_of(a), y = name_of(b);
        return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                      static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring text;
  for (const std::wstring& entry : entries) text.append(entry).append(1, L'\0');
  text.append(1, L'\0');
  return text;
}

[[noreturn]] void ThrowCannotStart(const std::string& program, const std::string& reason) {
  throw base::EInOutError("Cannot start " + base::QuotedPath(program) + ": " + reason, EINVAL);
}

// The batch file `program` as a path that cmd.exe runs without searching, since cmd looks in
// fewer places than CreateProcess: a name without a folder is looked up as the system looks
// up a program (the program's folder, the working folder, the system folders, PATH).
std::wstring BatchFilePath(const std::string& program) {
  std::wstring wide = Widen(program);
  if (HasFolder(program)) {
    if (::GetFileAttributesW(WidePath(program).c_str()) == INVALID_FILE_ATTRIBUTES) {
      ThrowWindowsError("Cannot start %s", program, ::GetLastError());
    }
    return wide;
  }
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(nullptr, wide.c_str(), nullptr,
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) ThrowWindowsError("Cannot start %s", program, ::GetLastError());
    if (length < found.size()) {
      found.resize(length);
      return found;
    }
    found.resize(length);
  }
}

// The command line that runs `argv` through cmd.exe, or a refusal naming the argument that
// cmd cannot pass on unchanged.
std::wstring BatchCommandLine(const std::vector<std::string>& argv) {
  std::wstring line = L"/d /v:off /s /c \"\"" + BatchFilePath(argv[0]) + L"\"";
  for (std::size_t index = 1; index < argv.size(); ++index) {
    if (std::optional<std::string> refusal = BatchArgumentRefusal(argv[index])) {
      ThrowCannotStart(argv[0], "argument " + std::to_string(index) + " (\"" +
                                    base::BoundedQuote(argv[index]) + "\") " + *refusal);
    }
    line += L' ';
    line += QuotedBatchArgument(Widen(argv[index]));
  }
  line += L'"';
  return line;
}

// The command interpreter, from the system folder rather than from ComSpec or PATH, which
// anyone who sets this process's environment could point elsewhere.
std::wstring CommandInterpreter() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return std::wstring(folder, length) + L"\\cmd.exe";
}

// The file that the child writes as `fd`'s stream, made (or emptied) and inheritable.
UniqueHandle OpenOutputFile(const std::string& path, const std::string& program) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ThrowWindowsError("Cannot start %s", program, ::GetLastError());
  }
  return UniqueHandle(handle);
}

// An inheritable copy of this process's standard handle `which`; none when there is none or it
// cannot be copied, and the child then goes without.
UniqueHandle InheritableStandardHandle(DWORD which) {
  HANDLE own = ::GetStdHandle(which);
  if (own == INVALID_HANDLE_VALUE || own == nullptr) return {};
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return UniqueHandle(copy);
}

// The attribute list that limits what the child inherits to `handles`.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!handles_.empty() &&
        !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  // Null when the list could not be made: the child then inherits nothing.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }
  bool empty() const { return handles_.empty(); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ChildProcess ChildProcess::Start(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& environment,
                                 const ChildOutput& output) {
  base::Assert(!argv.empty());
  const std::string& program = argv[0];
  std::wstring application;
  std::wstring command_line;
  if (IsBatchFile(program)) {
    application = CommandInterpreter();
    command_line = L"cmd.exe " + BatchCommandLine(argv);
  } else {
    command_line = ProgramCommandLine(argv);
  }
  std::wstring variables = ChildEnvironment(environment);

  UniqueHandle input = InheritableStandardHandle(STD_INPUT_HANDLE);
  UniqueHandle out = output.stdout_file.empty() ? InheritableStandardHandle(STD_OUTPUT_HANDLE)
                                                : OpenOutputFile(output.stdout_file, program);
  UniqueHandle err = output.stderr_file.empty() ? InheritableStandardHandle(STD_ERROR_HANDLE)
                                                : OpenOutputFile(output.stderr_file, program);
  std::vector<HANDLE> handles;
  for (const UniqueHandle* handle : {&input, &out, &err}) {
    if (*handle) handles.push_back(handle->get());
  }
  const InheritedHandles inherited(handles);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out.get();
  startup.StartupInfo.hStdError = err.get();
  startup.lpAttributeList = inherited.list();
  const bool inherit = inherited.list() != nullptr && !inherited.empty();
  // A group of its own, so that Signal's console events reach the child alone. A process
  // without a console (a service, or one whose output goes to files) gives its child a console
  // that shows no window, rather than a window of its own.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP |
                      (HasConsole() ? 0 : CREATE_NO_WINDOW) |
                      (startup.lpAttributeList != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(),
                        nullptr, nullptr, inherit, flags, variables.data(), nullptr,
                        &startup.StartupInfo, &started)) {
    ThrowWindowsError("Cannot start %s", program, ::GetLastError());
  }
  ::CloseHandle(started.hThread);
  return ChildProcess(static_cast<int>(started.dwProcessId), started.hProcess, program);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      handle_(std::exchange(other.handle_, nullptr)),
      program_(std::move(other.program_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    KillAndReap();
    pid_ = std::exchange(other.pid_, -1);
    handle_ = std::exchange(other.handle_, nullptr);
    program_ = std::move(other.program_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { KillAndReap(); }

ChildProcess::Status ChildProcess::Wait() {
  base::Assert(handle_ != nullptr);  // called once
  DWORD code = 0;
  if (::WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(handle_, &code)) {
    ThrowWindowsError("Cannot wait for %s", program_, ::GetLastError());
  }
  Status status;
  PROCESS_MEMORY_COUNTERS memory{};
  if (::GetProcessMemoryInfo(handle_, &memory, sizeof memory)) {
    status.peak_rss_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  ::CloseHandle(std::exchange(handle_, nullptr));
  pid_ = -1;
  status.signal = SignalOfExitCode(code);
  status.exited = status.signal == 0;
  if (status.exited) status.code = static_cast<int>(code);
  return status;
}

void ChildProcess::Kill() {
  base::Assert(handle_ != nullptr);
  if (!::TerminateProcess(handle_, kKilledExitCode)) {
    const DWORD error = ::GetLastError();
    // A child that has ended already is refused; Wait tells how it ended.
    if (::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0) return;
    ThrowWindowsError("Cannot send a signal to %s", program_, error);
  }
}

void ChildProcess::Signal(int signal) {
  base::Assert(handle_ != nullptr);
  base::Assert(signal == SIGINT || signal == SIGBREAK || signal == SIGTERM);
  // Ctrl-C goes only to every process of this console at once, this one included, never to one
  // group; Ctrl-Break reaches the child's group alone, and a handler of the one is a handler of
  // the other.
  if (::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_))) return;
  // A child on another console, or on none, is out of reach of console events. This program
  // gets the request through its stop event; any other program ends as the system's handler of
  // the event would end it.
  if (HANDLE stop = ::OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                 StopEventName(static_cast<DWORD>(pid_)).c_str())) {
    const bool set = ::SetEvent(stop);
    ::CloseHandle(stop);
    if (set) return;
  }
  if (!::TerminateProcess(handle_, STATUS_CONTROL_C_EXIT)) {
    const DWORD error = ::GetLastError();
    if (::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0) return;
    ThrowWindowsError("Cannot send a signal to %s", program_, error);
  }
}

void ChildProcess::KillAndReap() noexcept {
  if (handle_ == nullptr) return;
  ::TerminateProcess(handle_, kKilledExitCode);
  ::WaitForSingleObject(handle_, INFINITE);
  ::CloseHandle(std::exchange(handle_, nullptr));
  pid_ = -1;
}

}  // namespace os
