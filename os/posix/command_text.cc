/*
 * Splitting follows the base library's word rules, with nothing platform-specific added.
 */
#include "os/command_text.h"

#include "base/command_words.h"

namespace os {

std::vector<std::string> SplitCommand(std::string_view command) {
  return base::SplitCommandWords(command);
}

}  // namespace os
