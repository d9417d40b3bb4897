/*
 * Turns a failed C API status into a C++ exception: Check returns at once on success, otherwise
 * joins the caller's text and the instance's last error, and ThrowStatus picks the exception type.
 */
#include "api_error.h"

#include <pybind11/pybind11.h>

#include <new>

namespace py = pybind11;

namespace kivra::internal::python {

void ThrowStatus(kivra_status status, const std::string& message) {
  switch (status) {
    case KIVRA_ERROR_ARGUMENT:
    case KIVRA_ERROR_BLOB:
    case KIVRA_ERROR_PARAMS:
    case KIVRA_ERROR_RANGE:
      throw py::value_error(message);
    case KIVRA_ERROR_NAME:
      throw py::key_error(message);
    case KIVRA_ERROR_IO:
      throw FileError(message);
    case KIVRA_ERROR_MEMORY:
      // std::bad_alloc carries no text, so message is dropped here.
      throw std::bad_alloc();
    default:
      throw std::runtime_error(message);
  }
}

void Check(kivra_status status, const kivra_instance* instance, const char* what) {
  if (status == KIVRA_OK) return;
  // With no instance or no error text, the message stays just what, without a colon.
  const char* text = instance != nullptr ? kivra_last_error(instance) : "";
  std::string message = what;
  if (text != nullptr && text[0] != '\0') {
    message += ": ";
    message += text;
  }
  ThrowStatus(status, message);
}

}  // namespace kivra::internal::python
