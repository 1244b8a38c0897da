// The report event handler: the event system's component that is told when the installer ran.
//
// Objects come from CreateComObject<IReportEventHandler>(kReportEventHandlerClassId); each
// serves one notification and is released afterwards. A call blocks until the handler is done.
// A call that fails returns a negative result code and leaves a description, never throws;
// creation throws, as any creation does, when there is no handler to create.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/components.h"

namespace machine {

inline constexpr char kReportEventHandlerClassId[] = "{D75E1234-9C4B-449C-B6AF-A69A33E67A4A}";

// Result codes of ReportInstallerRun, with the values the event system gives them. Every
// non-negative code is success; kResultFalse is the success that reports nothing to do.
inline constexpr std::int32_t kResultOk = 0;
inline constexpr std::int32_t kResultFalse = 1;
inline constexpr std::int32_t kResultFailed = static_cast<std::int32_t>(0x80004005);
inline constexpr std::int32_t kResultClassNotRegistered = static_cast<std::int32_t>(0x80040154);

class IReportEventHandler : public virtual os::ComObject {
 public:
  static constexpr char kInterfaceId[] = "{0030981D-E908-4CAB-A68B-279C437DD266}";

  // Tells the event system that the installer ran for `practice_code`; `message` says by whom
  // and when. Both are NUL-terminated UTF-8 texts, never null. Returns a result code: negative
  // when the handler failed, and ErrorDescription() then says why.
  virtual std::int32_t ReportInstallerRun(const char* practice_code, const char* message) = 0;
  // Why the last call of ReportInstallerRun failed; "" when it did not fail or gave no reason.
  virtual std::string ErrorDescription() const = 0;
};

// The built-in handler, registered under kReportEventHandlerClassId: the program that the
// client INI's [ReportEventHandler] Command names (looked up in PATH when it holds no slash).
// Each ReportInstallerRun starts it with exactly two arguments, the practice code and the
// message, as an argument vector without a shell, and waits for it to end. Exit status 0 is
// kResultOk; another status or death by a signal is kResultFailed, described as
//   The report event handler "<program>" exited with status 3
//   The report event handler "<program>" was killed by signal 9
// A program that cannot be started gives kResultClassNotRegistered, described as
// "Class not registered (<class ID>)".
//
// The client INI is read when the object is created, anew each time, and never written.
// Without a Command (no INI, no key, an empty value) creation throws EOleSysError
// "Class not registered (<class ID>)", as for a class the system does not know.
std::unique_ptr<os::ComObject> CreateReportEventHandler();

}  // namespace machine
