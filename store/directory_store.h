// The shared store kept as a folder of files: a named file is the file of that name in the
// folder. Every client that opens the same folder (on this computer or through a network
// file system with working flock) shares the same texts.
//
// Reads take no lock and never create anything; a name never written (also in a folder that
// does not exist yet) reads as "". A write creates the folder with its missing parents, writes
// the new text to a temporary file beside the target, syncs it and renames it over the target,
// so a reader sees the old text or the new one and a crash leaves one of them whole. Writes and
// lock takes of one name exclude each other through the exclusive flock of a companion file
// ".<name>.flock" that is never replaced; a call waits for as long as another client holds it.
//
// A lock file's holder keeps a sign of life: the exclusive flock of a second companion file
// ".<name>.live", also never replaced, held by the hold from TakeLock to its Release (or until
// the hold goes, or its process ends). Clients that do not keep it (installers of older versions)
// may share the folder, so a lock without it may still be at work (EveryHolderKeepsASignOfLife is
// false). A waiter waits on that flock itself (WaitForHolder: os::FileLock::WaitAtMost), so the
// kernel hands it over the moment the holder's process lets go of it; the Wait owns the flock.
//
// A name must be a plain file name: not empty, no path separator ('/', and '\' on Windows), no
// NUL, and not beginning with '.' (that refuses "." and "..", and keeps the store's own companion
// and temporary files apart from the named ones). Other names throw EOleSysError `Invalid shared
// file name "<name>"` before anything is touched. File system failures throw EInOutError naming the
// operation, the path and the cause; a failed write leaves the old text and no temporary file. A
// write, take or wait that the folder refuses to this user (no write access, a read-only file
// system) throws instead `Cannot write to the shared store "<folder>": Permission denied; it is
// writable by the group <group> (add the user to it: sudo adduser <user> <group>, then log in
// again)`, the group the folder's own when it may write there and the user is not in it; `(on
// "<parent>")` after the reason when the folder is not there yet and the parent that would take it
// refuses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace store {

class DirectoryStore : public Store {
 public:
  // Keeps `folder` without touching it.
  explicit DirectoryStore(std::string folder);

  const std::string& Folder() const { return folder_; }

  // The bytes of a file: a document's own mark or declaration says how they are encoded.
  bool HoldsText() const override { return false; }
  std::string ReadSharedFile(const std::string& name) override;
  // Replaces the text under `name` as every write does, without looking at any lock: for
  // whoever sets a store up. An installer writes through a Hold.
  void WriteSharedFile(const std::string& name, const std::string& text);

  // The folder (or the nearest one above it, when it is not there yet) may be written and
  // searched, and the companions of `names` that are there may be opened; asked of the file
  // system without creating anything.
  void CheckWritable(const std::vector<std::string>& names) override;

  bool EveryHolderKeepsASignOfLife() const override { return false; }
  // The folder's file system is local (os::IsOnLocalFileSystem), asked at each call.
  bool IsLocal() const override;
  // Takes under the name's flock; tries the ".live" flock without waiting for it, unless `won`
  // has it (and still on the ".live" file that the folder holds). A holder at work whose text is
  // still empty is named kNamelessHolder. The hold writes and releases under the name's flock.
  Take TakeLock(const std::string& name, const std::string& holder, bool take_over,
                std::unique_ptr<SignOfLife> won) override;
  // Blocks on the ".live" flock without the name's flock, so that writes and takes of other
  // installers go on meanwhile. Creates the ".live" file when it is missing (and nothing else:
  // in a folder that is not there, nobody holds a sign of life, and nothing is won).
  Wait WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) override;

 private:
  Take TakeLockInFolder(const std::string& name, const std::string& holder, bool take_over,
                        std::unique_ptr<SignOfLife> won);

  const std::string folder_;
};

}  // namespace store
