// The application object of window mode: a QApplication whose event dispatch hands every
// exception that leaves an event handler (a slot, a timer, a paint, a close) to
// logging::ReportEscapedException, and then goes on with the next event. So no exception ends the
// process through Qt, which is not built to let one pass through its event loop.
//
// One per process, on the main thread, created before any widget and destroyed after the last.
#pragma once

#include <QApplication>

namespace app::window {

class Application : public QApplication {
  Q_OBJECT

 public:
  // As QApplication: Qt takes its own options out of argv and lowers argc to match. Both must
  // outlive the object.
  Application(int& argc, char** argv);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Delivers `event` as QApplication does. An exception that leaves the delivery is reported
  // (logging::ReportEscapedException); the event then counts as not handled. Never throws.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace app::window
