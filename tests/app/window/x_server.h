// A real X server for the tests that need a display, and what they do there as an X client.
//
// XServer is an Xvfb of its own, on a display number that the server finds free itself
// (-displayfd) and on its local socket only. Construction blocks until the server accepts
// connections and throws std::runtime_error, with the server's output, when it does not within a
// minute (or Xvfb cannot be started); destruction ends the server and waits for its end.
// Everything here blocks; one thread.
#pragma once

#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/child_process.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace window_test {

// Asks `condition` again every 20 ms until it holds (true) or `timeout` has passed (false).
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class XServer {
 public:
  XServer() {
    server_.emplace(os::ChildProcess::Start(
        {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {},
        {.stdout_file = number_file_, .stderr_file = log_file_}));
    // The number comes, ended by a line break, once the server accepts connections.
    if (!WaitUntil([this] { return testkit::ContentOf(number_file_).ends_with('\n'); })) {
      throw std::runtime_error("Xvfb did not start:\n" + testkit::ContentOf(log_file_));
    }
    const std::string number = testkit::ContentOf(number_file_);
    display_ = ":" + number.substr(0, number.size() - 1);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  // SIGTERM, so that the server removes its socket and its lock file.
  ~XServer() {
    try {
      server_->Signal(SIGTERM);
      server_->Wait();
    } catch (const std::exception&) {
      // The server's owner kills it when it goes.
    }
  }

  // The server's display, as DISPLAY names it (":<number>").
  const std::string& display() const { return display_; }

 private:
  testkit::TempDir dir_;
  const std::string number_file_ = dir_.File("display");
  const std::string log_file_ = dir_.File("Xvfb.log");
  std::optional<os::ChildProcess> server_;
  std::string display_;
};

// An X client's connection to `display`; one in error when it cannot be made.
using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;
inline XConnection ConnectTo(const std::string& display) {
  return XConnection(xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
}

inline bool DisplayOpens(const std::string& display) {
  return xcb_connection_has_error(ConnectTo(display).get()) == 0;
}

// A display on which no X server listens: neither its socket nor its lock file is there, and a
// connection to it fails.
inline std::string UnusedDisplay() {
  for (int number = 100;; ++number) {
    const std::string n = std::to_string(number);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) &&
        !std::filesystem::exists("/tmp/.X" + n + "-lock") && !DisplayOpens(":" + n)) {
      return ":" + n;
    }
  }
}

// A reply of xcb's, freed with the object.
template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

inline xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const XReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                            nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The top-level windows on `connection`'s first screen that are shown and have the title
// `title` (WM_NAME). Without a window manager, a program's windows are the root's children.
inline std::vector<xcb_window_t> ShownWindows(xcb_connection_t* connection,
                                              const std::string& title) {
  std::vector<xcb_window_t> found;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const XReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr),
        &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const XReply<xcb_get_property_reply_t> name(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (!name) continue;
    const std::string text(static_cast<const char*>(xcb_get_property_value(name.get())),
                           xcb_get_property_value_length(name.get()));
    if (text == title) found.push_back(children[i]);
  }
  return found;
}

// Asks `window` to close, as a window manager does for its close button (WM_DELETE_WINDOW).
inline void CloseWindow(xcb_connection_t* connection, xcb_window_t window) {
  xcb_client_message_event_t event = {};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

}  // namespace window_test
