#include "config/report_event_configuration.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "platform/exceptions.h"
#include "platform/pause.h"
#include "platform/process.h"
#include "support/exception_handler.h"
#include "support/logging.h"

namespace config {

namespace {

using support::TLogLevel;

constexpr std::chrono::milliseconds kLockPause{500};
// The pauses a lock may stay taken before it counts as left behind: 61 of 500 ms.
constexpr int kMaxLockWaits = 60;

void LogLockFailure(std::string_view class_name, std::string_view message) noexcept {
  try {
    support::LogFormat("[%s] %s", {class_name, message}, TLogLevel::Debug);
  } catch (...) {
    // A failure that cannot even be logged must still not end the rule operation: it goes on
    // unlocked, as for any other failure of Lock.
  }
}

}  // namespace

std::unique_ptr<platform::ISharedFileService> CoORVLib::Create() {
  return platform::CreateComObject<platform::ISharedFileService>(
      platform::kSharedFileServiceClassId);
}

std::unique_ptr<platform::ISharedFileService> GetFileService() {
  std::unique_ptr<platform::ISharedFileService> service = CoORVLib::Create();
  service->PrepareService(0);
  return service;
}

std::string LockHolderName() {
  // ComputerName is a Windows variable and normally unset here. An empty holder would read as a
  // free lock to everyone, so the host name stands in for it.
  std::optional<std::string> name = platform::EnvironmentVariable("ComputerName");
  if (name && !name->empty()) return *name;
  return platform::HostName();
}

void TReportEventConfiguration::Lock() {
  try {
    platform::ISharedFileService& service = Service();
    const std::string holder = LockHolderName();
    auto* atomic = dynamic_cast<platform::IAtomicLockTake*>(&service);
    // One read of the lock. With an atomic take, a read that finds it free has also taken it;
    // otherwise another installer may take it between this read and the write below.
    auto read_lock = [&] {
      return atomic != nullptr ? atomic->TakeIfFree(kLockFileName, holder)
                               : service.ReadSharedFile(kLockFileName);
    };

    std::string content = read_lock();
    support::LogFormat("Lock file content \"%s\"", {content}, TLogLevel::Debug);
    for (int waits = 0; !content.empty(); content = read_lock()) {
      support::LogFormat("%s locked by %s", {kLockFileName, content}, TLogLevel::Debug);
      platform::Pause(kLockPause);
      if (++waits > kMaxLockWaits) {
        // Held through the whole wait: its holder is taken to have ended without unlocking.
        support::LogMessage("Deleting lock file", TLogLevel::Warning);
        service.WriteSharedFile(kLockFileName, "");
        break;  // `content` still names the old holder: the lock is not this one's yet
      }
    }
    // An atomic take that found the lock free holds it already.
    if (atomic == nullptr || !content.empty()) service.WriteSharedFile(kLockFileName, holder);
  } catch (const std::exception& e) {
    LogLockFailure(support::ExceptionClassName(e), e.what());
  } catch (...) {
    LogLockFailure("Exception", "Unknown exception");
  }
}

void TReportEventConfiguration::Unlock() {
  // The service goes whatever the write does; the next bracket gets a new one.
  std::unique_ptr<platform::ISharedFileService> service = std::move(service_);
  if (!service) service = GetFileService();
  service->WriteSharedFile(kLockFileName, "");
}

platform::ISharedFileService& TReportEventConfiguration::Service() {
  if (!service_) service_ = GetFileService();
  return *service_;
}

void TReportEventConfiguration::Refresh() {
  std::string text = Service().ReadSharedFile(kSharedDocumentFileName);
  // Whether the text loads is not looked at: a document that does not parse is left without a
  // root element, and the rule operations refuse that themselves.
  Document->LoadXml(text.empty() ? std::string_view(kEmptyRuleDocument) : text);
}

void TReportEventConfiguration::Save() {
  std::string text = Document->Xml();
  Service().WriteSharedFile(kSharedDocumentFileName, text);
}

}  // namespace config
