#include "app/window/application.h"

#include "os/application.h"

namespace app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Qt delivers nothing to a null receiver, so nothing can throw for one; the handler wants
    // a sender all the same.
    os::HandleApplicationException(receiver != nullptr ? receiver : this);
    return false;
  }
}

}  // namespace app
