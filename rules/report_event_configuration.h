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
// blocks, in pauses of 500 ms (os::Pause), until it can take the lock. Where the store
// keeps a sign of life for a lock's holder (store::ILockKeeper; both built-in stores do), a
// lock whose holder is at work is never broken: it is waited for up to [SharedFiles]
// LockTimeout seconds of the client INI (600 by default), and then Lock throws. A lock without a
// sign of life is broken at once where every holder keeps one, else after 61 pauses, as with a
// store that keeps none. Every break is logged at Warning and shown as a notice
// (logging::ShowNotice), and so is a wait that goes on past the 61 pauses. Save writes only
// while the lock is still this installer's, in one step with that check, and throws
// ESharedLockError otherwise; Unlock frees only a lock that is still this installer's.
//
// Every failure of Lock throws (the operation then reads and writes nothing); Refresh, Save and
// Unlock throw what the service throws (base::EOleSysError, base::EInOutError).
#pragma once

#include <memory>
#include <string>

#include "base/exceptions.h"
#include "rules/rule_document.h"
#include "store/shared_file_service.h"

namespace rules {

inline constexpr char kSharedDocumentFileName[] = "reportEvents.xml";
inline constexpr char kLockFileName[] = "reportEvents.lck";

// The shared file service's component class.
class CoORVLib {
 public:
  // A new service object, not yet prepared. Throws base::EOleSysError when the class is not
  // registered or its object is no ISharedFileService.
  static std::unique_ptr<store::ISharedFileService> Create();
};

// A new service object, prepared for reads and writes (PrepareService(0)). The caller owns it
// and releases it when its step is done. Throws what creation or preparation throws.
std::unique_ptr<store::ISharedFileService> GetFileService();

// The name this computer writes into the lock file: the environment variable ComputerName when
// it is set and not empty, else the host name. Never empty, since an empty name would read as a
// free lock to every other installer.
std::string LockHolderName();

class TReportEventConfiguration : public TReportEventConfigurationBase {
 public:
  // Takes the lock for LockHolderName(), waiting as the header says. With a store that keeps no
  // sign of life: reads the lock once, then after each pause of 500 ms; after the 61st pause it
  // empties it and takes it over without a further read; where the service can test and take in
  // one step (IAtomicLockTake) every read is such a take. Logs at Debug what it finds and why it
  // waits, at Warning when it breaks the lock. Throws what the store throws, and
  // ESharedLockError when a holder at work keeps the lock past the timeout.
  void Lock() override;
  // Frees the lock when it is still this installer's (any lock, with a store that keeps no sign
  // of life), and then releases the bracket's service object, also when the write fails.
  void Unlock() override;
  // Loads the stored document into Document: a store of bytes (the folder store) is decoded as
  // its byte-order mark or declaration says, a store of text is UTF-8 already. An empty text
  // gives the empty rule document. A document that does not parse leaves Document without a
  // root element (its LoadError says why) and throws nothing.
  void Refresh() override;
  // Stores Document's text whole, replacing what was there; under a lock taken with a sign of
  // life, only when the lock is still this installer's (else ESharedLockError, nothing written).
  void Save() override;
  std::string DocumentName() const override { return kSharedDocumentFileName; }

 private:
  // The service object of this bracket, got through GetFileService when there is none.
  store::ISharedFileService& Service();
  // Lock with a store that keeps a sign of life for the holder.
  void LockKeepingSignOfLife(store::ILockKeeper& keeper);
  // Lock with a store that keeps none.
  void LockByContent(store::ISharedFileService& service);

  std::unique_ptr<store::ISharedFileService> service_;
  std::string holder_;                    // the name written into the lock by Lock
  store::ILockKeeper* keeper_ = nullptr;  // service_'s, while Lock's take holds
};

}  // namespace rules
