// The shared rule document: "reportEvents.xml" of the shared file service, changed by one
// installer at a time under the lock file "reportEvents.lck".
//
// TReportEventConfiguration fills the four bracket steps of its base. The steps of one bracket
// share one service object: the first step that needs it gets it, and Unlock releases it at its
// end, on every path. The class keeps no lock flag and no copy of the stored text between
// brackets, so all shared state lives in the two files and every rule operation sees what other
// installers saved before it took the lock.
//
// The lock file is empty when free and otherwise holds the holder's name (LockHolderName). Lock
// blocks, in pauses of 500 ms (platform::Pause), until the file is free; a lock that stays
// taken through 61 pauses is taken to be stale, emptied and taken over. Lock never throws: a
// service that fails is logged at Debug and the operation goes on without the lock. Refresh,
// Save and Unlock throw what the service throws (platform::EOleSysError, platform::EInOutError).
#pragma once

#include <memory>
#include <string>

#include "config/rule_document.h"
#include "platform/shared_file_service.h"

namespace config {

inline constexpr char kSharedDocumentFileName[] = "reportEvents.xml";
inline constexpr char kLockFileName[] = "reportEvents.lck";

// The shared file service's component class.
class CoORVLib {
 public:
  // A new service object, not yet prepared. Throws platform::EOleSysError when the class is not
  // registered or its object is no ISharedFileService.
  static std::unique_ptr<platform::ISharedFileService> Create();
};

// A new service object, prepared for reads and writes (PrepareService(0)). The caller owns it
// and releases it when its step is done. Throws what creation or preparation throws.
std::unique_ptr<platform::ISharedFileService> GetFileService();

// The name this computer writes into the lock file: the environment variable ComputerName when
// it is set and not empty, else the host name. Never empty, since an empty name would read as a
// free lock to every other installer.
std::string LockHolderName();

class TReportEventConfiguration : public TReportEventConfigurationBase {
 public:
  // Waits until the lock file is free and writes LockHolderName() into it. Reads it once, then
  // after each pause of 500 ms; after the 61st pause it empties the file and takes it over
  // without a further read. Where the service can test and take in one step (IAtomicLockTake)
  // every read is such a take, so two installers never both find the lock free. Logs at Debug
  // what it finds and why it waits, at Warning when it breaks the lock. Never throws: a failure
  // is logged at Debug as "[<class name>] <message>" and the caller goes on unlocked.
  void Lock() override;
  // Empties the lock file, whoever holds it, and then releases the bracket's service object,
  // also when the write fails.
  void Unlock() override;
  // Loads the stored text into Document; an empty text gives the empty rule document. Text
  // that does not parse leaves Document without a root element and throws nothing.
  void Refresh() override;
  // Stores Document's text whole, replacing what was there.
  void Save() override;

 private:
  // The service object of this bracket, got through GetFileService when there is none.
  platform::ISharedFileService& Service();

  std::unique_ptr<platform::ISharedFileService> service_;
};

}  // namespace config
