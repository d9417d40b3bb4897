// outputs.mat: time_s and the selected outputs as double column vectors
// under their names, gathered in the logging engine's variables and written
// with its MAT-file Level 5 writer when the run ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "logging/column_log.h"
#include "output_columns.h"
#include "result_file.h"

namespace kivra::internal::host {

// The memory outputs.mat may take while a run gathers it: 2 GB, or less
// where the environment variable KIVRA_HOST_MAT_LIMIT gives a smaller
// number of bytes (a test reaches the limit that way in a short run).
double MatMemoryLimit();
// The rows of variables columns that fit in MatMemoryLimit().
long long MatRowLimit(std::size_t variables);
// Why a run of this many rows of variables columns is refused, with what
// to do instead.
std::string MatTooLargeText(double rows, std::size_t variables);

class OutputMat {
 public:
  OutputMat() = default;
  OutputMat(const OutputMat&) = delete;
  OutputMat& operator=(const OutputMat&) = delete;

  // Sized for expectedRows (it grows if more come); false when memory for
  // the variables cannot be had.
  bool Start(const OutputSelection& columns, long long expectedRows);
  void AddRow(double time_s, const double* outputs);
  // Writes the file through a temporary one; false with the reason in error().
  bool Write(const std::filesystem::path& path);

  long long rows() const { return log_.rows(); }
  int variables() const { return log_.columns(); }
  const std::string& error() const { return error_; }

 private:
  OutputSelection columns_;
  ColumnLog log_;             // time_s, then one column per selected output
  std::vector<double> row_;   // the row being added
  std::string error_;
};

}  // namespace kivra::internal::host
