#include "app/window/display_check.h"

#include <xcb/xcb.h>

#include <QLibraryInfo>
#include <QString>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/format.h"
#include "base/quote.h"
#include "os/file_system.h"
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

// Splits `list` at each `separator`, leaving out empty parts.
std::vector<std::string> SplitList(std::string_view list, char separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) parts.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The folders in which Qt looks for its platform plugins, as it searches them: the folder of
// "-platformpluginpath" or QT_QPA_PLATFORM_PLUGIN_PATH, then "platforms" in each of its library
// paths (those of QT_PLUGIN_PATH, Qt's own plugin folder, the executable's folder).
std::vector<std::string> PlatformPluginFolders(const std::vector<std::string>& arguments) {
  std::vector<std::string> folders;
  const std::string chosen =
      QtOption(arguments, "-platformpluginpath")
          .value_or(os::EnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").value_or(""));
  std::vector<std::string> library_paths;
  if (!chosen.empty()) {
    folders.push_back(chosen);
    library_paths.push_back(chosen);
  }
  for (std::string& path : SplitList(os::EnvironmentVariable("QT_PLUGIN_PATH").value_or(""), ':')) {
    library_paths.push_back(std::move(path));
  }
  library_paths.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
  library_paths.push_back(std::filesystem::path(os::ExecutablePath()).parent_path().string());
  for (const std::string& path : library_paths) {
    folders.push_back((std::filesystem::path(path) / "platforms").string());
  }
  return folders;
}

// The keys of a Qt plugin file's metadata ("xcb"; "wayland-egl" and "wayland"), read as Qt reads
// them without loading the file: the CBOR array after the text "Keys". Empty for a file that
// holds none or cannot be read.
std::vector<std::string> PluginKeys(const std::string& path) {
  std::string data;
  try {
    data = os::ReadFile(path);
  } catch (const std::exception&) {
    return {};
  }
  static constexpr std::string_view kKeys = "dKeys";  // 'd': CBOR's text of 4 bytes
  const std::size_t at = data.find(kKeys);
  if (at == std::string::npos) return {};
  std::size_t next = at + kKeys.size();
  auto byte = [&data, &next]() -> std::optional<unsigned> {
    if (next >= data.size()) return std::nullopt;
    return static_cast<unsigned char>(data[next++]);
  };
  const std::optional<unsigned> array = byte();
  if (!array || *array < 0x80 || *array > 0x97) return {};  // an array of up to 23 keys
  std::vector<std::string> keys;
  for (unsigned i = 0; i < *array - 0x80; ++i) {
    std::optional<unsigned> length = byte();
    if (!length || *length < 0x60 || *length > 0x78) return {};
    if (*length == 0x78) {
      length = byte();  // the length in the byte after
      if (!length) return {};
    } else {
      *length -= 0x60;
    }
    if (data.size() - next < *length) return {};
    keys.push_back(data.substr(next, *length));
    next += *length;
  }
  return keys;
}

// Whether one of `folders` holds a plugin file whose keys name the platform `name` (compared as
// Qt compares them, ignoring letter case).
bool HasPlatformPlugin(const std::vector<std::string>& folders, std::string_view name) {
  for (const std::string& folder : folders) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().filename().string().find(".so") == std::string::npos) continue;
      for (const std::string& key : PluginKeys(it->path().string())) {
        if (base::EqualsIgnoringAsciiCase(key, name)) return true;
      }
    }
  }
  return false;
}

// The sentence that says that Qt has no plugin for the platform `name` in `folders`.
std::string NoPluginProblem(std::string_view name, const std::vector<std::string>& folders) {
  std::string searched;
  std::set<std::string> named;
  for (const std::string& folder : folders) {
    if (!named.insert(folder).second) continue;
    searched +=
        base::Format("%s\"%s\"", {searched.empty() ? "" : ", ", base::BoundedQuote(folder)});
  }
  return base::Format("Qt has no plugin for the platform \"%s\" (looked in %s)",
                      {base::BoundedQuote(name), searched});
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
  std::vector<std::string> unopened;   // the displays tried in vain, as the problem names them
  std::vector<std::string> unplugged;  // the platforms without a plugin
  const std::vector<std::string> plugin_folders = PlatformPluginFolders(arguments);
  for (const std::string& platform : PlatformsToTry(arguments)) {
    const std::string_view name = std::string_view(platform).substr(0, platform.find(':'));
    // Qt has no platform without a name, and goes on to the next.
    if (name.empty()) continue;
    // Nor one without a plugin, which is looked for once the platform would open (a display
    // that nobody serves is the problem to name, whatever plugins there are).
    const auto has_plugin = [&] {
      if (HasPlatformPlugin(plugin_folders, name)) return true;
      unplugged.push_back(NoPluginProblem(name, plugin_folders));
      return false;
    };
    if (base::EqualsIgnoringAsciiCase(name, "offscreen") ||
        base::EqualsIgnoringAsciiCase(name, "minimal")) {
      if (has_plugin()) break;  // it opens, but has no screen
    } else if (base::EqualsIgnoringAsciiCase(name, "xcb")) {
      const std::string display =
          QtOption(arguments, "-display").value_or(os::EnvironmentVariable("DISPLAY").value_or(""));
      if (auto connection = ConnectToX(display)) {
        if (has_plugin()) {
          DisplayCheck check = Visible();
          check.x_connection = std::move(connection);
          return check;
        }
      } else {
        unopened.push_back(display.empty()
                               ? "an X display (none is set)"
                               : base::Format("the display \"%s\"", {base::BoundedQuote(display)}));
      }
    } else if (StartsWithIgnoringAsciiCase(name, "wayland")) {
      const std::string display = os::EnvironmentVariable("WAYLAND_DISPLAY").value_or("wayland-0");
      if (!os::EnvironmentVariable("WAYLAND_SOCKET").value_or("").empty() ||
          (!display.empty() && WaylandDisplayOpens(display))) {
        if (has_plugin()) return Visible();
      } else {
        unopened.push_back(display.empty() ? "a Wayland display (none is set)"
                                           : base::Format("the Wayland display \"%s\"",
                                                          {base::BoundedQuote(display)}));
      }
    } else if (has_plugin()) {
      return Visible();  // a framebuffer or a remote screen, say: Qt's to open
    }
  }
  DisplayCheck check;
  for (const std::string& problem : unplugged) {
    check.problem += (check.problem.empty() ? "" : "; ") + problem;
  }
  for (std::size_t i = 0; i < unopened.size(); ++i) {
    if (i == 0) check.problem += check.problem.empty() ? "Cannot open " : "; cannot open ";
    check.problem += (i == 0 ? "" : " or ") + unopened[i];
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
