/*
 * Polls Python's signal handlers from a loop running without the GIL and holds a raised exception
 * until Raise.
 */
#include "interrupt_check.h"

namespace py = pybind11;

namespace kivra::internal::python {

InterruptCheck::InterruptCheck() {
  py::module_ threading = py::module_::import("threading");
  if (threading.attr("get_ident")().equal(threading.attr("main_thread")().attr("ident"))) {
    next_ = kInterval;
  }
}

bool InterruptCheck::Poll() {
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() == 0) return false;
  error_ = std::make_unique<py::error_already_set>();
  // Stops further polling, so the stored exception is not replaced.
  next_ = std::numeric_limits<int64_t>::max();
  return true;
}

void InterruptCheck::Raise() {
  if (error_ == nullptr) return;
  // Copied and cleared first, so a second Raise does nothing.
  py::error_already_set error = *error_;
  error_.reset();
  throw error;
}

}  // namespace kivra::internal::python
