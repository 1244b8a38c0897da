#include "rules/report_event_configuration.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "base/str_to_int.h"
#include "logging/logging.h"
#include "logging/notice.h"
#include "machine/client_ini.h"
#include "machine/components.h"
#include "os/ini_file.h"
#include "os/pause.h"
#include "os/process.h"

namespace rules {

namespace {

using logging::LogLevel;

using store::ILockKeeper;

constexpr std::chrono::milliseconds kLockPause{500};
// The pauses a lock may stay taken before it counts as left behind: 61 of 500 ms.
constexpr int kMaxLockWaits = 60;
constexpr int kDefaultLockTimeoutSeconds = 600;

// The pauses that a holder at work is waited for: [SharedFiles] LockTimeout of the client INI, in
// seconds. Throws EConvertError for a value that is no number of seconds.
int LockTimeoutPauses() {
  const std::string text =
      os::ReadProfileString(machine::ClientIniPath(), "SharedFiles", "LockTimeout");
  if (text.empty()) return kDefaultLockTimeoutSeconds * 2;
  const std::int32_t seconds = base::StrToInt(text);
  if (seconds < 0 || seconds > 24 * 3600) {
    throw base::EConvertError(base::Format(
        "The [SharedFiles] LockTimeout of %s is no number of seconds from 0 to 86400: %s",
        {machine::ClientIniPath(), text}));
  }
  return seconds * 2;
}

// Every break of a lock is on record (Warning) and shown to whoever watches the run.
void ReportBrokenLock(const std::string& holder) {
  logging::LogMessage("Deleting lock file", LogLevel::Warning);
  logging::ShowNotice(
      base::Format("Broke the lock on the shared rule document that %s left behind", {holder}));
}

}  // namespace

std::unique_ptr<store::ISharedFileService> CoORVLib::Create() {
  return machine::CreateComObject<store::ISharedFileService>(store::kSharedFileServiceClassId);
}

std::unique_ptr<store::ISharedFileService> GetFileService() {
  std::unique_ptr<store::ISharedFileService> service = CoORVLib::Create();
  service->PrepareService(0);
  return service;
}

std::string LockHolderName() {
  // ComputerName is a Windows variable and normally unset here. An empty holder would read as a
  // free lock to everyone, so the host name stands in for it.
  std::optional<std::string> name = os::EnvironmentVariable("ComputerName");
  if (name && !name->empty()) return *name;
  return os::HostName();
}

void TReportEventConfiguration::Lock() {
  try {
    store::ISharedFileService& service = Service();
    holder_ = LockHolderName();
    if (auto* keeper = dynamic_cast<ILockKeeper*>(&service)) {
      LockKeepingSignOfLife(*keeper);
    } else {
      LockByContent(service);
    }
  } catch (...) {
    // No Unlock follows a Lock that failed: the service goes now, with any sign of life of a
    // take that it made before the failure.
    service_.reset();
    throw;
  }
}

void TReportEventConfiguration::LockKeepingSignOfLife(ILockKeeper& keeper) {
  using State = ILockKeeper::TakeState;
  // Where every holder keeps a sign of life, a lock without one was left behind: it goes at once.
  const bool break_at_once = keeper.EveryHolderKeepsASignOfLife();
  ILockKeeper::Take take = keeper.TakeLock(kLockFileName, holder_, break_at_once);
  logging::LogFormat("Lock file content \"%s\"", {take.held}, LogLevel::Debug);
  std::optional<int> timeout_pauses;  // read when a holder at work is first met
  bool told = false;
  for (int waits = 0; take.state == State::kHeldByLiveHolder || take.state == State::kLeftBehind;) {
    logging::LogFormat("%s locked by %s", {kLockFileName, take.held}, LogLevel::Debug);
    if (take.state == State::kHeldByLiveHolder) {
      if (!timeout_pauses) timeout_pauses = LockTimeoutPauses();
      if (waits >= *timeout_pauses) {
        throw base::ESharedLockError(base::Format(
            "The shared rule document is locked by %s, whose installer is still at work; gave "
            "up waiting after %s s",
            {take.held, std::to_string(waits / 2)}));
      }
      if (waits > kMaxLockWaits && !told) {
        logging::ShowNotice(base::Format(
            "Waiting for %s, whose installer holds the lock on the shared rule document",
            {take.held}));
        told = true;
      }
    }
    os::Pause(kLockPause);
    ++waits;
    take = keeper.TakeLock(kLockFileName, holder_, break_at_once || waits > kMaxLockWaits);
  }
  keeper_ = &keeper;
  if (take.state == State::kTakenOver) ReportBrokenLock(take.held);
}

void TReportEventConfiguration::LockByContent(store::ISharedFileService& service) {
  auto* atomic = dynamic_cast<store::IAtomicLockTake*>(&service);
  // One read of the lock. With an atomic take, a read that finds it free has also taken it;
  // otherwise another installer may take it between this read and the write below.
  auto read_lock = [&] {
    return atomic != nullptr ? atomic->TakeIfFree(kLockFileName, holder_)
                             : service.ReadSharedFile(kLockFileName);
  };

  std::string content = read_lock();
  logging::LogFormat("Lock file content \"%s\"", {content}, LogLevel::Debug);
  for (int waits = 0; !content.empty(); content = read_lock()) {
    logging::LogFormat("%s locked by %s", {kLockFileName, content}, LogLevel::Debug);
    os::Pause(kLockPause);
    if (++waits > kMaxLockWaits) {
      // Held through the whole wait: its holder is taken to have ended without unlocking.
      ReportBrokenLock(content);
      service.WriteSharedFile(kLockFileName, "");
      break;  // `content` still names the old holder: the lock is not this one's yet
    }
  }
  // An atomic take that found the lock free holds it already.
  if (atomic == nullptr || !content.empty()) service.WriteSharedFile(kLockFileName, holder_);
}

void TReportEventConfiguration::Unlock() {
  // The service goes whatever the write does; the next bracket gets a new one.
  std::unique_ptr<store::ISharedFileService> service = std::move(service_);
  ILockKeeper* keeper = std::exchange(keeper_, nullptr);
  if (!service) service = GetFileService();
  if (keeper != nullptr) {
    // A lock taken over by another installer stays theirs; a Save would have said so.
    keeper->ReleaseLock(kLockFileName, holder_);
  } else {
    service->WriteSharedFile(kLockFileName, "");
  }
}

store::ISharedFileService& TReportEventConfiguration::Service() {
  if (!service_) service_ = GetFileService();
  return *service_;
}

void TReportEventConfiguration::Refresh() {
  store::ISharedFileService& service = Service();
  std::string text = service.ReadSharedFile(kSharedDocumentFileName);
  // Whether the text loads is not looked at: a document that does not parse is left without a
  // root element, and the rule operations refuse that themselves.
  if (text.empty()) {
    Document->LoadXml(kEmptyRuleDocument);
  } else if (dynamic_cast<store::ITextStore*>(&service) != nullptr) {
    Document->LoadXml(std::move(text));
  } else {
    Document->LoadBytes(std::move(text));
  }
}

void TReportEventConfiguration::Save() {
  if (keeper_ == nullptr) {
    Service().WriteSharedFile(kSharedDocumentFileName, Document->Xml());
    return;
  }
  // Written as it is serialised: a large document is never held whole as text.
  ILockKeeper::Check check = keeper_->WriteUnderLock(
      kSharedDocumentFileName,
      [this](const std::function<void(std::string_view)>& sink) { Document->Write(sink); },
      kLockFileName, holder_);
  if (check.held) return;
  if (check.holder.empty() || check.holder == holder_) {
    throw base::ESharedLockError(
        "The lock on the shared rule document was lost; nothing was saved");
  }
  throw base::ESharedLockError(
      base::Format("The lock on the shared rule document was taken over by %s; nothing was saved",
                   {check.holder}));
}

}  // namespace rules
