// outputs.csv: time_s and the selected outputs, one row per recorded call,
// streamed to a temporary file that replaces the old one at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "output_columns.h"
#include "result_file.h"
#include "support/csv_writer.h"

namespace kivra::internal::host {

class OutputCsv {
 public:
  // Creates the temporary file and writes the header; false (reason in
  // file().error()) if it cannot be created.
  // extra names whole-number columns written after the outputs (a
  // protocol's step and cycle).
  bool Open(const std::filesystem::path& path, const OutputSelection& columns,
            const std::vector<std::string>& extra = {});
  // After a failed write the row is counted no more and nothing else is
  // written. extra holds one value per extra column.
  void WriteRow(double time_s, const double* outputs, const long long* extra = nullptr);
  // True when the file is complete and in place.
  bool Commit() { return file_.Commit(); }

  long long rows() const { return rows_; }
  const ResultFile& file() const { return file_; }

 private:
  ResultFile file_;
  OutputSelection columns_;
  std::size_t extraColumns_ = 0;
  support::CsvWriter row_;
  long long rows_ = 0;
};

}  // namespace kivra::internal::host
