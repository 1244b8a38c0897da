// The entry of the window module: the program loads this shared object only in window mode, so
// that a console run never loads Qt. The module holds its own copy of the installer's code; the
// program hands it the process's arguments and takes back the exit status.
#include "app/window/window_module.h"

#include "app/window/window_mode.h"

extern "C" int RriRunWindowMode(int argc, char** argv) {
  return app::window::RunWindowMode(argc, argv);
}
