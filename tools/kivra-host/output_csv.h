// outputs.csv: time_s and the selected outputs, one row per recorded call,
// streamed to a temporary file that replaces the old one at the end.
#pragma once

#include <filesystem>

#include "output_columns.h"
#include "result_file.h"

namespace kivra::host {

class OutputCsv {
 public:
  // Creates the temporary file and writes the header; false (reason in
  // file().error()) if it cannot be created.
  bool Open(const std::filesystem::path& path, const OutputSelection& columns);
  // After a failed write the row is counted no more and nothing else is written.
  void WriteRow(double time_s, const double* outputs);
  // True when the file is complete and in place.
  bool Commit() { return file_.Commit(); }

  long long rows() const { return rows_; }
  const ResultFile& file() const { return file_; }

 private:
  ResultFile file_;
  OutputSelection columns_;
  long long rows_ = 0;
};

}  // namespace kivra::host
