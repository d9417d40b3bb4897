/*
 * Gives Python the number, CSV and atomic file code of the C++ core. CSV rows are built whole in
 * memory, each value written according to its Python type. An AtomicFile opens its temporary file
 * on construction, takes writes, and ends with a commit or an abandon; used in a with statement,
 * it picks one of them on exit. Failures of the file reach Python as exceptions.
 */
#include "text_files.h"

#include <memory>
#include <string>

#include "api_error.h"
#include "support/atomic_file.h"
#include "support/csv_writer.h"
#include "support/number_text.h"

namespace kivra::internal::python {

namespace py = pybind11;

namespace {

// None as an empty field, floats (numpy's among them) in the shortest form,
// whole numbers (numpy's among them) as integers, anything else as its str().
void Cell(support::CsvWriter& csv, const py::handle& value) {
  if (value.is_none()) {
    csv.Text("");
  } else if (PyBool_Check(value.ptr())) {
    // Python's bool is a subclass of int, so it has to be caught before the integer test, or True
    // would be written as 1.
    csv.Text(value.ptr() == Py_True ? "True" : "False");
  } else if (PyFloat_Check(value.ptr())) {
    csv.Number(PyFloat_AS_DOUBLE(value.ptr()));
  } else if (PyLong_Check(value.ptr()) || py::hasattr(value, "__index__")) {
    // PyNumber_Index returns a new reference, or null with the Python error already set.
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    // An integer too large for long long makes the cast throw.
    csv.Integer(py::cast<long long>(index));
  } else if (py::isinstance<py::str>(value)) {
    csv.Text(py::cast<std::string>(value));
  } else if (py::hasattr(value, "__float__") && !py::hasattr(value, "__len__")) {
    // Takes number types without __index__, such as decimal.Decimal; objects with a length fall
    // through to str().
    csv.Number(py::cast<double>(value.attr("__float__")()));
  } else {
    csv.Text(py::cast<std::string>(py::str(value)));
  }
}

std::string CsvText(const py::iterable& header, const py::iterable& rows) {
  support::CsvWriter csv;
  for (const py::handle name : header) csv.Text(py::cast<std::string>(py::str(name)));
  csv.EndRow();
  for (const py::handle row : rows) {
    // The borrow checks no type: a row that is not iterable raises TypeError when the loop starts.
    for (const py::handle value : py::reinterpret_borrow<py::iterable>(row)) Cell(csv, value);
    csv.EndRow();
  }
  return csv.text();
}

// The temporary file stays open (and so its name taken) until the commit,
// which syncs it through this descriptor whoever wrote it by name.
class AtomicFileHandle {
 public:
  explicit AtomicFileHandle(std::string target) : target_(std::move(target)) {
    if (!file_.Open(target_)) Raise();
  }
  const std::string& path() const { return file_.temporaryPath(); }
  const std::string& target() const { return target_; }
  bool open() const { return file_.isOpen(); }

  void Write(const py::bytes& data) {
    const std::string bytes = data;
    if (!file_.isOpen()) throw FileError(target_ + ": the file is committed or abandoned");
    if (!file_.Write(bytes)) Raise();
  }

  void Commit() {
    if (!file_.isOpen()) throw FileError(target_ + ": the file is committed or abandoned");
    bool done;
    {
      // Other Python threads can run during the commit. The result is carried out of the block
      // because Raise needs the GIL again.
      py::gil_scoped_release release;
      done = file_.Commit();
    }
    if (!done) Raise();
  }

  void Abandon() { file_.Abandon(); }

 private:
  [[noreturn]] void Raise() const {
    // Python unpacks the pair into OSError's errno and text, and so picks the subclass: ENOENT
    // gives FileNotFoundError.
    PyErr_SetObject(PyExc_OSError,
                    py::make_tuple(file_.error(), target_ + ": " + file_.reason()).ptr());
    throw py::error_already_set();
  }

  std::string target_;
  support::AtomicFile file_;
};

}  // namespace

void BindTextFiles(py::module_& m) {
  m.def("number_text", &support::NumberText, py::arg("value"),
        "The shortest text that reads back to exactly this float, whatever the locale.");
  m.def("csv_text", &CsvText, py::arg("header"), py::arg("rows"),
        "A header and rows as CSV text, numbers in the shortest round-trip form.");
  py::class_<AtomicFileHandle>(m, "AtomicFile",
                               "An exclusive temporary file beside target that replaces it on "
                               "commit (synced, renamed, directory synced) or is removed.")
      .def(py::init<std::string>(), py::arg("target"))
      .def_property_readonly("path", &AtomicFileHandle::path)
      .def_property_readonly("target", &AtomicFileHandle::target)
      .def_property_readonly("open", &AtomicFileHandle::open)
      .def("write", &AtomicFileHandle::Write, py::arg("data"))
      .def("commit", &AtomicFileHandle::Commit)
      .def("abandon", &AtomicFileHandle::Abandon)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](AtomicFileHandle& self, const py::object& type, const py::object&,
                          const py::object&) {
        // After an explicit commit inside the block open() is false, so the exit does not commit
        // twice.
        if (type.is_none() && self.open()) {
          self.Commit();
        } else {
          self.Abandon();
        }
        // False lets an exception from the block carry on to the caller.
        return false;
      });
}

}  // namespace kivra::internal::python
