// The program without a window, for setup scripts, servers and remote shells: the same run,
// with its progress on the terminal and its errors on stderr.
#pragma once

#include <string>
#include <vector>

namespace app {

// Runs the program in console mode with the program's `arguments` (after its own path). No
// window and no wait. Returns the exit status as RunWindowMode does.
int RunConsoleMode(const std::vector<std::string>& arguments);

}  // namespace app
