#include "app/win32_window/progress_window.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "logging/exception_handler.h"
#include "win32_text.h"

namespace app::win32_window {

namespace {

constexpr wchar_t kClassName[] = L"TessalyEventsProgress";
// From the run's thread: the mailbox holds news.
constexpr UINT kNewsMessage = WM_APP + 1;
// Not IDOK: Enter, which a dialog turns into IDOK, must not close the window (and stop the run).
constexpr int kCloseButtonId = 100;

// Laid out in pixels for 96 pixels per inch, as the Qt window is.
constexpr SIZE kClientSize{392, 73};
constexpr RECT kBarRect{8, 8, 385, 29};
constexpr int kLabelTop = 40;
constexpr int kLabelHeight = 17;
constexpr int kMargin = 8;
constexpr SIZE kCloseButtonSize{75, 23};
constexpr int kFontHeight = 11;  // an 8-point face at 96 pixels per inch

// The monitor's pixels per inch for `window`, where Windows can say (Windows 10 and later);
// the desktop's otherwise.
UINT DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi = [] {
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    return reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void (*)()>(found));
  }();
  if (get_dpi != nullptr && window != nullptr) {
    if (const UINT dpi = get_dpi(window)) return dpi;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

// What the run's thread leaves for the window's, under the mutex.
struct Mailbox {
  std::mutex mutex;
  HWND window = nullptr;
  bool posted = false;  // a news message waits in the window's queue
  int value = 0, maximum = kWindowStartMaximum;
  std::string activity = kWindowStartText;
  std::optional<WindowAnswer> answer;  // set when the run has ended

  // Tells the window that there is news, unless a message already says so.
  void Post() {
    if (!posted) posted = ::PostMessageW(window, kNewsMessage, 0, 0) != 0;
  }
};

namespace {

// Progress from the run's thread: the model's state into the mailbox.
class PostedProgress : public Progress {
 public:
  explicit PostedProgress(Mailbox& mailbox) : mailbox_(mailbox) {}

  void StartPractice(const std::string& practice_code, std::size_t number,
                     std::size_t count) override {
    model_.StartPractice(practice_code, number, count);
    Publish();
  }
  void SetMaximum(std::size_t maximum) override {
    model_.SetMaximum(maximum);
    Publish();
  }
  void ShowLockWait(const rules::LockWait& wait) override {
    model_.ShowLockWait(wait);
    Publish();
  }
  void SetPosition(std::size_t position) override {
    model_.SetPosition(position);
    Publish();
  }
  // The window has a thread of its own, which handles its events meanwhile.
  void ProcessPendingEvents() override {}

 private:
  void Publish() {
    const std::lock_guard lock(mailbox_.mutex);
    if (mailbox_.value == model_.value() && mailbox_.maximum == model_.maximum() &&
        mailbox_.activity == model_.activity()) {
      return;
    }
    mailbox_.value = model_.value();
    mailbox_.maximum = model_.maximum();
    mailbox_.activity = model_.activity();
    mailbox_.Post();
  }

  Mailbox& mailbox_;
  ProgressModel model_;
};

}  // namespace

struct ProgressWindow::State {
  HWND window = nullptr;
  HWND bar = nullptr, label = nullptr, answer = nullptr, close_button = nullptr;
  HFONT font = nullptr;
  UINT dpi = 96;
  Mailbox mailbox;
  base::StopFlag stop;
  std::thread run;
  bool running = false;
  bool showing_answer = false;
  int status = 1;
  std::string shown;  // the text in the label or the answer

  int Scale(int pixels) const { return ::MulDiv(pixels, static_cast<int>(dpi), 96); }
  void MakeFont();
  void Layout();
  void ShowNews();
  void ShowActivity(const std::string& text);
  void ShowAnswer(const WindowAnswer& answer);
};

void ProgressWindow::State::MakeFont() {
  if (font != nullptr) ::DeleteObject(font);
  font = ::CreateFontW(-Scale(kFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg 2");
  for (HWND control : {label, answer, close_button}) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

// The window as large as its text needs: one line of activity in the label's place; an answer or
// several lines wrapped between words to the window's width, the window as wide as the widest
// word needs (within the monitor's work area) and as high as every line needs.
void ProgressWindow::State::Layout() {
  const std::wstring text = WindowText(shown);
  const HDC dc = ::GetDC(window);
  const HGDIOBJ old_font = ::SelectObject(dc, font);
  RECT work{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    work = monitor.rcWork;
  }
  const int work_width = work.right - work.left;
  int width = Scale(kClientSize.cx);
  if (showing_answer || text.find(L'\n') != std::wstring::npos) {
    width = std::max(width, std::min(WidestWord(dc, text) + Scale(2 * kMargin + 1), work_width));
  }
  const int text_width = width - Scale(2 * kMargin);
  RECT bounds{0, 0, text_width, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  ::SelectObject(dc, old_font);
  ::ReleaseDC(window, dc);

  const int text_height = std::max<int>(bounds.bottom - bounds.top, Scale(kLabelHeight));
  int bottom = Scale(kLabelTop) + text_height + Scale(kMargin);
  const HWND shown_control = showing_answer ? answer : label;
  ::MoveWindow(shown_control, Scale(kMargin), Scale(kLabelTop), text_width, text_height, TRUE);
  if (showing_answer) {
    ::MoveWindow(close_button, width - Scale(kMargin + kCloseButtonSize.cx), bottom,
                 Scale(kCloseButtonSize.cx), Scale(kCloseButtonSize.cy), TRUE);
    bottom += Scale(kCloseButtonSize.cy + kMargin);
  }
  const int height = std::max(bottom, Scale(kClientSize.cy));
  ::MoveWindow(bar, Scale(kBarRect.left), Scale(kBarRect.top),
               width - Scale(kClientSize.cx - (kBarRect.right - kBarRect.left)),
               Scale(kBarRect.bottom - kBarRect.top), TRUE);

  // The frame around the client area, kept centred where it stands.
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  RECT now{};
  ::GetWindowRect(window, &now);
  const int frame_width = frame.right - frame.left, frame_height = frame.bottom - frame.top;
  int left = (now.left + now.right - frame_width) / 2;
  int top = (now.top + now.bottom - frame_height) / 2;
  if (work_width > 0) {
    left = std::clamp<int>(left, work.left, std::max<int>(work.left, work.right - frame_width));
    top = std::clamp<int>(top, work.top, std::max<int>(work.top, work.bottom - frame_height));
  }
  ::SetWindowPos(window, nullptr, left, top, frame_width, frame_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void ProgressWindow::State::ShowActivity(const std::string& text) {
  if (showing_answer || text == shown) return;
  shown = text;
  ::SetWindowTextW(label, WindowText(text).c_str());
  Layout();
}

void ProgressWindow::State::ShowAnswer(const WindowAnswer& result) {
  shown =
      result.kind == WindowAnswer::Kind::kFailure ? WindowFailureText(result.text) : result.text;
  if (result.kind == WindowAnswer::Kind::kFailure) {
    // What failed no longer looks at work.
    ::SendMessageW(bar, PBM_SETSTATE, PBST_ERROR, 0);
    ::EnableWindow(bar, FALSE);
  }
  showing_answer = true;
  // To be read, and copied into a report: selectable, with the window's Close button beneath.
  ::SetWindowTextW(answer, WindowText(shown).c_str());
  ::ShowWindow(label, SW_HIDE);
  ::ShowWindow(answer, SW_SHOW);
  ::ShowWindow(close_button, SW_SHOW);
  Layout();
}

void ProgressWindow::State::ShowNews() {
  int value, maximum;
  std::string activity;
  std::optional<WindowAnswer> ended;
  {
    const std::lock_guard lock(mailbox.mutex);
    mailbox.posted = false;
    value = mailbox.value;
    maximum = mailbox.maximum;
    activity = mailbox.activity;
    ended = mailbox.answer;
  }
  // A maximum of 0 is the empty bar: 0 of 1.
  ::SendMessageW(bar, PBM_SETRANGE32, 0, std::max(maximum, 1));
  ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  if (!ended) {
    if (!stop.Requested()) ShowActivity(activity);
    return;
  }
  if (!running) return;  // the end was shown already
  running = false;
  run.join();
  status = ended->succeeded ? 0 : 1;
  // A stopped run has nothing left to be read here: the line on stderr says what it did.
  if (ended->kind == WindowAnswer::Kind::kNone || stop.Requested()) {
    ::DestroyWindow(window);
  } else {
    ShowAnswer(*ended);
  }
}

ProgressWindow::ProgressWindow() : state_(std::make_unique<State>()) {
  const INITCOMMONCONTROLSEX controls{.dwSize = sizeof(INITCOMMONCONTROLSEX),
                                      .dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &ProgressWindow::Procedure;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  ::RegisterClassExW(&window_class);  // fails harmlessly when it is there already

  // Centred on the primary monitor's work area, at its size for 96 pixels per inch: Layout
  // gives it its size for the monitor's.
  RECT work{0, 0, kClientSize.cx, kClientSize.cy};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = (work.left + work.right - kClientSize.cx) / 2;
  const int top = (work.top + work.bottom - kClientSize.cy) / 2;
  state_->window =
      ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, WindowText(kWindowTitle).c_str(),
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, left, top, kClientSize.cx,
                        kClientSize.cy, nullptr, nullptr, instance, this);
  if (state_->window == nullptr) {
    throw std::runtime_error("Cannot create the window: " + LastErrorText());
  }
  State& s = *state_;
  const auto child = [&](const wchar_t* control_class, DWORD style, const wchar_t* text,
                         int id = 0) {
    return ::CreateWindowExW(0, control_class, text, WS_CHILD | style, 0, 0, 0, 0, s.window,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  s.bar = child(PROGRESS_CLASSW, WS_VISIBLE, L"");
  s.label =
      child(L"STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, WindowText(kWindowStartText).c_str());
  s.answer = child(L"EDIT", ES_MULTILINE | ES_READONLY | WS_TABSTOP, L"");
  s.close_button = child(L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP,
                         WindowText(kWindowCloseText).c_str(), kCloseButtonId);
  ::SendMessageW(s.bar, PBM_SETRANGE32, 0, kWindowStartMaximum);
  s.mailbox.window = s.window;
  s.shown = kWindowStartText;
  s.dpi = DpiOf(s.window);
  s.MakeFont();
  s.Layout();
}

ProgressWindow::~ProgressWindow() {
  if (state_->run.joinable()) {
    state_->stop.Request();
    state_->run.join();
  }
  if (state_->window != nullptr) ::DestroyWindow(state_->window);
  if (state_->font != nullptr) ::DeleteObject(state_->font);
}

int ProgressWindow::Run(const WindowRun& run) {
  State& s = *state_;
  ::ShowWindow(s.window, SW_SHOWNORMAL);
  ::UpdateWindow(s.window);
  s.running = true;
  s.run = std::thread([&s, &run] {
    std::optional<WindowAnswer> answer;
    try {
      PostedProgress progress(s.mailbox);
      answer = run(progress, s.stop);
    } catch (const std::exception& e) {
      logging::ReportEscapedException();
      answer =
          WindowAnswer{.succeeded = false, .kind = WindowAnswer::Kind::kFailure, .text = e.what()};
    } catch (...) {
      logging::ReportEscapedException();
      answer = WindowAnswer{
          .succeeded = false, .kind = WindowAnswer::Kind::kFailure, .text = "Unknown exception"};
    }
    const std::lock_guard lock(s.mailbox.mutex);
    s.mailbox.answer = std::move(answer);
    s.mailbox.Post();
  });
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (::IsDialogMessageW(s.window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (s.run.joinable()) s.run.join();
  return s.status;
}

LRESULT CALLBACK ProgressWindow::Procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ProgressWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->state_->window == nullptr) {
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  return self->Handle(message, wparam, lparam);
}

LRESULT ProgressWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  State& s = *state_;
  switch (message) {
    case kNewsMessage:
      s.ShowNews();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == kCloseButtonId || LOWORD(wparam) == IDCANCEL) {
        ::PostMessageW(s.window, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_CLOSE:
      if (s.running) {
        // The run ends first, and the window with it.
        s.stop.Request();
        s.ShowActivity(kWindowStoppingText);
        return 0;
      }
      ::DestroyWindow(s.window);
      return 0;
    case WM_CTLCOLORSTATIC:
      // The label and the read-only answer on the window's own face.
      ::SetBkColor(reinterpret_cast<HDC>(wparam), ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_DPICHANGED: {
      s.dpi = HIWORD(wparam);
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(s.window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      s.MakeFont();
      s.Layout();
      return 0;
    }
    case WM_DESTROY:
      s.window = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(s.window, message, wparam, lparam);
  }
}

}  // namespace app::win32_window
