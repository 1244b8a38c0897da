/*
 * Catches at Qt's delivery point what event handlers throw.
 */
#include "app/window/application.h"

#include "logging/exception_handler.h"

namespace app::window {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // It takes no argument, so call it inside the catch, while the exception is current.
    logging::ReportEscapedException();
    return false;
  }
}

}  // namespace app::window
