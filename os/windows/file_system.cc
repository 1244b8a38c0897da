// Stub: replaced by the Windows implementation.
#include "os/file_system.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

bool FileExists(const std::string&) { NotYet("FileExists"); }
std::optional<std::string> NonRegularFileKind(const std::string&) { return std::nullopt; }
std::optional<std::string> NonRegularKindOfMode(unsigned) { return std::nullopt; }
std::optional<std::string> KindRefusedByOpen(const std::string&, int) { return std::nullopt; }
std::optional<std::string> WhyUnreadable(const std::string&) { return std::nullopt; }
std::optional<int> ReadRefusal(const std::string&) { return std::nullopt; }
std::string ReadFile(const std::string&) { NotYet("ReadFile"); }
void WriteAll(int, std::string_view, const std::string&) { NotYet("WriteAll"); }
void WriteFile(const std::string&, std::string_view) { NotYet("WriteFile"); }
void AppendToFile(const std::string&, std::string_view) { NotYet("AppendToFile"); }
std::optional<std::uint64_t> FileSize(const std::string&) { return std::nullopt; }
std::optional<FileAccess> AccessOf(const std::string&) { return std::nullopt; }
std::optional<WriteRefusal> RefusesWrites(const std::string&) { return std::nullopt; }
bool CreateFileWithAccess(const std::string&, const FileAccess&) { return false; }
void CreateFolders(const std::string&) { NotYet("CreateFolders"); }
bool RenameFile(const std::string&, const std::string&) { return false; }

}  // namespace os
