// Ctrl-C while a C++ loop runs without the GIL. Every kInterval model steps
// the loop takes the GIL back for a moment and lets Python run its signal
// handlers; when one raises (KeyboardInterrupt from SIGINT) the loop ends at
// that step boundary and Raise() re-raises the handler's exception once the
// loop is done. Only the main thread runs signal handlers, so a loop started
// from another thread never takes the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace kivra::internal::python {

class InterruptCheck {
 public:
  static constexpr int64_t kInterval = 4096;

  // Construct with the GIL held.
  InterruptCheck();

  // Whether the loop, `steps` model steps in, is to end; without the GIL.
  bool Due(int64_t steps) {
    if (steps < next_) return false;
    next_ = steps + kInterval;
    return Poll();
  }
  // With the GIL held: raises the handler's exception, if one was raised.
  void Raise();

 private:
  bool Poll();

  int64_t next_ = std::numeric_limits<int64_t>::max();
  std::unique_ptr<pybind11::error_already_set> error_;
};

}  // namespace kivra::internal::python
