// Number text, CSV rows and atomic file replacement of the C++ core, for the
// package's own result files.
#pragma once

#include <pybind11/pybind11.h>

namespace kivra::internal::python {

void BindTextFiles(pybind11::module_& m);

}  // namespace kivra::internal::python
