// Windows only: the built program in window mode, run whole under Wine, whose X driver draws its
// window on the X server that the test script starts (DISPLAY). The program is started as
// Explorer or a setup starts it: no console to join, no standard handles. Without a display the
// suite has nothing to look at and skips.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../../program/program_machine.h"

namespace {

using std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(15);

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

// The program in window mode: its process and the window it shows.
class WindowRun {
 public:
  // Starts `argv` (the program first) without a console and without standard handles.
  explicit WindowRun(const std::vector<std::string>& argv) {
    std::wstring command_line;
    for (const std::string& argument : argv) {
      if (!command_line.empty()) command_line += L' ';
      command_line += L'"' + Wide(argument) + L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process_)) {
      ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    }
  }
  ~WindowRun() {
    if (process_.hProcess == nullptr) return;
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 99);
      ::WaitForSingleObject(process_.hProcess, INFINITE);
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  // The process's window titled "Tessaly Events", waited for; nullptr when none came.
  HWND Window() const {
    for (const auto until = steady_clock::now() + kPatience; steady_clock::now() < until;) {
      if (HWND found = Find()) return found;
      if (::WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) return Find();
    }
    return nullptr;
  }

  // The text of the window's visible child of class `control_class` ("Static", "Edit").
  static std::string ChildText(HWND window, const wchar_t* control_class) {
    struct Search {
      const wchar_t* control_class;
      std::wstring text;
    } search{control_class, {}};
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          wchar_t name[32] = {};
          ::GetClassNameW(child, name, 32);
          if (::lstrcmpiW(name, s.control_class) != 0 || !::IsWindowVisible(child)) return TRUE;
          // Asked of the control itself: GetWindowText of another process's control gives only
          // the text it was made with.
          s.text.resize(static_cast<std::size_t>(::SendMessageW(child, WM_GETTEXTLENGTH, 0, 0)) +
                        1);
          s.text.resize(static_cast<std::size_t>(::SendMessageW(
              child, WM_GETTEXT, s.text.size(), reinterpret_cast<LPARAM>(s.text.data()))));
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, search.text.data(), static_cast<int>(search.text.size()),
                              nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, search.text.data(), static_cast<int>(search.text.size()),
                          text.data(), size, nullptr, nullptr);
    return text;
  }

  // Waits for the process to end by itself; its exit status, or -1 when it did not end in time.
  int ExitStatus() const {
    if (::WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    ::GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<int>(status);
  }

  bool Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  HWND Find() const {
    struct Search {
      DWORD process_id;
      HWND found = nullptr;
    } search{process_.dwProcessId};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          wchar_t title[64] = {};
          ::GetWindowTextW(window, title, 64);
          if (owner != s.process_id || std::wstring(title) != L"Tessaly Events") return TRUE;
          s.found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  PROCESS_INFORMATION process_{};
};

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X server for Wine's windows";
    // The program joins the console of the process that starts it, if it has one.
    ::FreeConsole();
    std::filesystem::create_directories(machine_.Expand("$DIR/shared"));
    machine_.WriteClientIni("[Practice1]\nPractice_Code=A\n");
  }

  // The program's copy with `arguments`, started as Explorer starts it.
  std::vector<std::string> Command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {machine_.Expand("$DIR/report-rule-installer.exe")};
    for (const std::string& argument : arguments) argv.push_back(machine_.Expand(argument));
    return argv;
  }

  Machine machine_;
};

// Whether an X client finds a window titled "Tessaly Events" on Wine's display: xwininfo, which
// Wine starts as the Unix program it is. Wine gives no exit status of a Unix program, so the
// client's answer comes back in a file under /tmp, which is Z:\tmp here.
bool XServerShowsTheWindow() {
  const std::string name = "win32_window_tests." + std::to_string(::GetCurrentProcessId());
  const std::filesystem::path answer = "Z:\\tmp\\" + name;
  std::filesystem::remove(answer);
  std::wstring command = Wide(
      "/bin/sh -c \"if xwininfo -root -tree | grep -qF 'Tessaly Events';"
      " then echo yes; else echo no; fi >/tmp/" +
      name + ".part && mv /tmp/" + name + ".part /tmp/" + name + "\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION client{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &client)) {
    ADD_FAILURE() << "cannot start the X client: " << ::GetLastError();
    return false;
  }
  ::CloseHandle(client.hThread);
  ::CloseHandle(client.hProcess);
  for (const auto until = steady_clock::now() + kPatience; steady_clock::now() < until;) {
    if (std::filesystem::exists(answer)) {
      std::string text(3, '\0');
      FILE* file = std::fopen(answer.string().c_str(), "rb");
      text.resize(std::fread(text.data(), 1, text.size(), file));
      std::fclose(file);
      std::filesystem::remove(answer);
      return text.starts_with("yes");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "no answer from the X client";
  return false;
}

TEST_F(Win32WindowTest, CleanRunShowsTheWindowAndClosesByItself) {
  const WindowRun run(Command({"$UPDATE", "/S"}));
  EXPECT_NE(run.Window(), nullptr) << "no window titled \"Tessaly Events\"";
  EXPECT_EQ(run.ExitStatus(), 0);
  const std::string stored = machine_.Expand("$DIR/shared/reportEvents.xml");
  EXPECT_TRUE(std::filesystem::exists(stored));
}

// After a failure the window stays open with what failed and the log's path, until it is
// closed; the exit status is then 1.
TEST_F(Win32WindowTest, FailureStaysOpenUntilTheWindowIsClosed) {
  const struct {
    const char* name;
    const char* update;  // nullptr: none
    const char* shown;
  } cases[] = {
      {"missing update file", nullptr, "File not found"},
      {"update that is not XML", "<ReportEvents><rule", "A failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string update = machine_.Expand("$DIR/update.xml");
    std::filesystem::remove(update);
    if (c.update != nullptr) machine_.WriteUpdate(c.update);
    const WindowRun run(Command({"$UPDATE", "/S"}));
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    std::string answer;
    for (const auto until = steady_clock::now() + kPatience;
         answer.empty() && steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      answer = WindowRun::ChildText(window, L"Edit");
    }
    EXPECT_NE(answer.find(c.shown), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n\r\nLog file: "), std::string::npos) << answer;
    EXPECT_TRUE(XServerShowsTheWindow()) << "not on the X server";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(run.Running()) << "closed by itself after a failure";
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.ExitStatus(), 1);
  }
}

}  // namespace
