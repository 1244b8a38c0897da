#include "logging/exception_handler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "base/exceptions.h"
#include "os/application.h"

namespace logging {

const std::unique_ptr<TKVOExceptionHandler> ExceptionHandler =
    std::make_unique<TKVOExceptionHandler>();

void TKVOExceptionHandler::HandleApplicationException(const void* sender,
                                                      const std::exception& exception) {
  LogException(sender, &exception, LogLevel::Error);
}

void InstallExceptionHandler() {
  os::ApplicationOnException() = [](const void* sender, const std::exception& exception) {
    ExceptionHandler->HandleApplicationException(sender, exception);
  };
}

void LogException(const void* sender, const std::exception* exception, LogLevel level) {
  base::Assert(sender != nullptr);
  base::Assert(exception != nullptr);
  LogFormat("%s (%s)", {ExceptionClassName(*exception), exception->what()}, level);
}

std::string ExceptionClassName(const std::exception& exception) {
  if (auto* own = dynamic_cast<const base::Exception*>(&exception)) return own->ClassName();
  const char* mangled = typeid(exception).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace logging
