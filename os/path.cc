/*
 * Splits and joins paths purely by searching for separators; the name, folder and extension
 * functions share one search for the last part, and the root's length keeps a folder from being
 * cut shorter than its root.
 */
#include "os/path.h"

namespace os {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr std::string_view kSeparators = "\\/";
#else
constexpr char kSeparator = '/';
constexpr std::string_view kSeparators = "/";
#endif

// Where the last part of `path` starts.
std::size_t LastPartStart(std::string_view path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Where the root of `path` ends: after "/", or after "C:\" (or "C:") and "\\" on Windows.
std::size_t RootEnd(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
  }
#endif
  return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

}  // namespace

bool IsPathSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !IsPathSeparator(path.back())) path += kSeparator;
  path += name;
  return path;
}

std::string_view FileNameOf(std::string_view path) { return path.substr(LastPartStart(path)); }

std::string_view FolderOf(std::string_view path) {
  const std::size_t start = LastPartStart(path);
  // With no separator "x" gives "", but on Windows "C:x" still gives "C:".
  if (start == 0) return path.substr(0, RootEnd(path));
  const std::size_t root = RootEnd(path);
  // For "/x" start - 1 is 0, below the root's 1, so "/" is kept; "/a/b" has start 3 and gives
  // "/a".
  return path.substr(0, start - 1 < root ? root : start - 1);
}

std::string WithExtension(std::string_view path, std::string_view extension) {
  const std::size_t start = LastPartStart(path);
  const std::size_t dot = path.rfind('.');
  // The dot must lie past the last part's first character: "a.d/f" (dot 1, start 4) and ".rc" (dot
  // 0, start 0) keep their whole text.
  const std::size_t end = dot != std::string_view::npos && dot > start ? dot : path.size();
  return std::string(path.substr(0, end)) + std::string(extension);
}

}  // namespace os
