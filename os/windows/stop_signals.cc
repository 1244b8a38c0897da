// Stub: replaced by the Windows implementation.
#include "os/stop_signals.h"

namespace os {

struct StopSignals::Previous {};
void StopSignals::PreviousDeleter::operator()(Previous* previous) const noexcept {
  delete previous;
}
StopSignals::StopSignals(base::StopFlag&) {}
StopSignals::~StopSignals() = default;

}  // namespace os
