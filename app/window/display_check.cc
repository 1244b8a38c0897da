#include "app/window/display_check.h"

#include <xcb/xcb.h>

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/format.h"
#include "base/quote.h"
#include "os/loadable_module.h"
#include "os/process.h"

namespace app::window {
namespace {

DisplayCheck Visible() { return {.visible = true, .problem = ""}; }

// Whether `argument` is Qt's option `name` (such as "-platform"), which may also be written with
// two dashes.
bool IsQtOption(std::string_view argument, std::string_view name) {
  if (argument.starts_with("--")) argument.remove_prefix(1);
  return argument == name;
}

// The value of Qt's option `name` among `arguments`; the last one given counts, as in Qt.
std::optional<std::string> QtOption(const std::vector<std::string>& arguments,
                                    std::string_view name) {
  std::optional<std::string> value;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (IsQtOption(arguments[i], name)) value = arguments[++i];
  }
  return value;
}

// The platforms that Qt tries, in order, each as its name and options. An empty choice counts
// as none.
std::vector<std::string> PlatformsToTry(const std::vector<std::string>& arguments) {
  const std::string list = QtOption(arguments, "-platform")
                               .value_or(os::EnvironmentVariable("QT_QPA_PLATFORM").value_or(""));
  if (list.empty()) {
    // Qt also tries Wayland first for a WAYLAND_DISPLAY set to the empty text, which it can
    // never connect to.
    if (!os::EnvironmentVariable("WAYLAND_DISPLAY").value_or("").empty() ||
        os::EnvironmentVariable("XDG_SESSION_TYPE") == "wayland") {
      return {"wayland", "xcb"};
    }
    return {"xcb"};
  }
  std::vector<std::string> platforms;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    platforms.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return platforms;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         base::EqualsIgnoringAsciiCase(text.substr(0, start.size()), start);
}

// An X client's connection to the display `name`; null when none can be made.
std::unique_ptr<xcb_connection_t, XConnectionCloser> ConnectToX(const std::string& name) {
  // xcb_connect never gives null: a connection that failed holds its error.
  std::unique_ptr<xcb_connection_t, XConnectionCloser> connection(
      xcb_connect(name.c_str(), nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) connection.reset();
  return connection;
}

// Whether a Wayland client connects to the compositor's socket `name`.
bool WaylandDisplayOpens(const std::string& name) {
  using Connect = void* (*)(const char* name);
  using Disconnect = void (*)(void* display);
  try {
    const os::LoadableModule library("libwayland-client.so.0");
    void* const display = library.Symbol<Connect>("wl_display_connect")(name.c_str());
    if (display == nullptr) return false;
    library.Symbol<Disconnect>("wl_display_disconnect")(display);
    return true;
  } catch (const std::exception&) {
    // Without the library Qt's Wayland platform cannot open either.
    return false;
  }
}

}  // namespace

void XConnectionCloser::operator()(xcb_connection_t* connection) const {
  xcb_disconnect(connection);
}

DisplayCheck CheckDisplay(const std::vector<std::string>& arguments) {
  std::vector<std::string> unopened;  // the displays tried in vain, as the problem names them
  for (const std::string& platform : PlatformsToTry(arguments)) {
    const std::string_view name = std::string_view(platform).substr(0, platform.find(':'));
    // Qt has no platform without a name, and goes on to the next.
    if (name.empty()) continue;
    if (base::EqualsIgnoringAsciiCase(name, "offscreen") ||
        base::EqualsIgnoringAsciiCase(name, "minimal")) {
      break;  // it opens, but has no screen
    }
    if (base::EqualsIgnoringAsciiCase(name, "xcb")) {
      const std::string display =
          QtOption(arguments, "-display").value_or(os::EnvironmentVariable("DISPLAY").value_or(""));
      if (auto connection = ConnectToX(display)) {
        DisplayCheck check = Visible();
        check.x_connection = std::move(connection);
        return check;
      }
      unopened.push_back(display.empty()
                             ? "an X display (none is set)"
                             : base::Format("the display \"%s\"", {base::BoundedQuote(display)}));
    } else if (StartsWithIgnoringAsciiCase(name, "wayland")) {
      if (!os::EnvironmentVariable("WAYLAND_SOCKET").value_or("").empty()) return Visible();
      const std::string display = os::EnvironmentVariable("WAYLAND_DISPLAY").value_or("wayland-0");
      if (!display.empty() && WaylandDisplayOpens(display)) return Visible();
      unopened.push_back(display.empty() ? "a Wayland display (none is set)"
                                         : base::Format("the Wayland display \"%s\"",
                                                        {base::BoundedQuote(display)}));
    } else {
      return Visible();  // a framebuffer or a remote screen, say: Qt's to open
    }
  }
  DisplayCheck check;
  for (std::size_t i = 0; i < unopened.size(); ++i) {
    check.problem += (i == 0 ? "Cannot open " : " or ") + unopened[i];
  }
  return check;
}

std::vector<std::string> WithoutDisplayOptions(const std::vector<std::string>& arguments) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const bool option = i + 1 < arguments.size() && (IsQtOption(arguments[i], "-platform") ||
                                                     IsQtOption(arguments[i], "-display"));
    if (option) {
      ++i;  // and its value
    } else {
      rest.push_back(arguments[i]);
    }
  }
  return rest;
}

}  // namespace app::window
