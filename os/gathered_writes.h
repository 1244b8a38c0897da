// The text of a TextSource handed to a writer in writes of about a megabyte, on every platform:
// small pieces are gathered so that a text of many small pieces costs few system calls, and a
// large piece goes as it is, without a copy. Private to os.
#pragma once

#include <functional>
#include <string_view>

#include "os/durable_file.h"

namespace os {

// Calls `write` with the text of `source`, in order, in pieces of up to a megabyte (gathered)
// or as large as a piece of the source. Throws whatever `source` or `write` throws.
void WriteGathered(const TextSource& source, const std::function<void(std::string_view)>& write);

}  // namespace os
