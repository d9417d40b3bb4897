// Failed C API calls become Python exceptions carrying the engine's message.
// Everything thrown here is a plain C++ exception, so it may be thrown while
// the GIL is released; pybind11 turns it into the Python one on the way out.
#pragma once

#include <stdexcept>
#include <string>

#include "kivra/kivra.h"

namespace kivra::internal::python {

// Becomes OSError (registered by the module).
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws the exception that fits the status: ValueError for a bad argument,
// blob or parameter set, KeyError for a name, OSError for a file,
// MemoryError, RuntimeError for the rest.
[[noreturn]] void ThrowStatus(kivra_status status, const std::string& message);

// Throws when status is not KIVRA_OK; the message is what failed plus the
// instance's last error.
void Check(kivra_status status, const kivra_instance* instance, const char* what);

}  // namespace kivra::internal::python
