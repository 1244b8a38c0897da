// Folders whose paths are at the edges of what the program must take from a user's settings:
// names beyond ASCII, a path longer than Windows' old limit of 260 characters, and '/' between
// the parts (which Windows reads as '\'). Each is relative, to be made inside a scratch folder.
#pragma once

#include <string>
#include <vector>

namespace testkit {

struct AwkwardFolder {
  const char* name;    // for SCOPED_TRACE
  std::string folder;  // '/' between its parts
};

inline std::vector<AwkwardFolder> AwkwardFolders() {
  std::string deep = "deep";
  while (deep.size() < 300) deep += "/a-folder-with-a-longer-name";
  return {
      {"non-ASCII names", "Pr\u00fcfung-\u00e4/\u65e5\u672c"},
      {"a path beyond 260 characters", deep},
      {"forward slashes", "one/two/three"},
  };
}

}  // namespace testkit
