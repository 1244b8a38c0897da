// Whether the window that window mode would open can be seen, found out before the application
// object exists. Qt ends the process (abort: nothing logged, nothing merged) when it cannot open
// any of the platforms that it tries, and a window on a platform without a screen (offscreen,
// minimal) would wait for a close that nobody can give; so window mode asks here first and runs
// in console mode when no window would be seen.
//
// The platforms are those that Qt tries, in its order: the "-platform" argument, else
// QT_QPA_PLATFORM, else X, after Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is
// "wayland". A platform is a name, with options after a colon; several are separated by
// semicolons, and Qt takes the first that it can open. Names are compared as Qt compares them,
// ignoring letter case.
// - "offscreen" and "minimal" open, but have no screen: nobody sees the window.
// - "xcb" (X) opens when an X client connects to its display: the "-display" argument, else
//   DISPLAY. The connection is made with the X client library, as Qt makes its own, and kept
//   open for as long as the caller holds the result.
// - a name that starts with "wayland" opens when a Wayland client connects to the compositor's
//   socket (wl_display_connect: WAYLAND_DISPLAY, "wayland-0" when unset, under XDG_RUNTIME_DIR
//   unless absolute; never when set to the empty text), the library loaded for the check only,
//   so that a machine without Wayland needs none; without the library Qt's Wayland platform
//   cannot open either. A socket handed down in WAYLAND_SOCKET counts as open unchecked: a client
//   may take it only once, and Qt must.
// - any other platform (a framebuffer, say) is taken to show the window.
// A platform whose plugin Qt would not find is passed over, as Qt passes over it: a plugin file
// in "-platformpluginpath" or QT_QPA_PLATFORM_PLUGIN_PATH, or in "platforms" under a folder of
// QT_PLUGIN_PATH, Qt's own plugin folder (QLibraryInfo) or the executable's folder, whose
// metadata's keys name the platform. Whether the plugin then loads is Qt's to find out.
//
// Blocks for as long as a display takes to accept or refuse the connection (one on another host
// may take the network's timeout, as it would take Qt's). Never throws. Main thread, before the
// application object.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace app::window {

// Closes a connection of the X client library.
struct XConnectionCloser {
  void operator()(xcb_connection_t* connection) const;
};

struct DisplayCheck {
  // The window would be seen: Qt opens a platform that has a screen.
  bool visible = false;
  // Why not, when displays were tried and none could be opened, as one sentence for stderr:
  // `Cannot open the display ":5"`, `Cannot open the Wayland display "wayland-0" or the display
  // ":0"`, `Cannot open a Wayland display (none is set) or an X display (none is set)`; each
  // platform without a plugin before, `Qt has no plugin for the platform "xcbb" (looked in
  // "/usr/lib/qt6/plugins/platforms")`, the sentences separated by "; ". Empty
  // when the window is visible, and when the platform that Qt would take has no screen and no
  // display was tried before it.
  std::string problem;
  // The check's connection to the X display that it found open. Hold it until the application
  // object has made its own: an X server whose last client leaves resets itself and drops a
  // connection that comes in meanwhile, and Qt ends the process (abort) when its own is dropped.
  std::unique_ptr<xcb_connection_t, XConnectionCloser> x_connection = nullptr;
};

// The check for a process whose arguments after its own path are `arguments`, Qt's options
// ("-platform", "-display") among them.
DisplayCheck CheckDisplay(const std::vector<std::string>& arguments);

// `arguments` without Qt's options that choose the platform and the display ("-platform <name>",
// "-display <name>", also with two dashes), as Qt takes them out in window mode: a run that goes
// on in console mode reads the same arguments that the window would have.
std::vector<std::string> WithoutDisplayOptions(const std::vector<std::string>& arguments);

}  // namespace app::window
