// Named columns of doubles logged row by row in the logging engine's
// variables and written, each as a column vector under its name, into a
// MAT-file Level 5 with the engine's writer: what a program that records
// outputs needs of the engine, without its variable records.
#pragma once

#include <vector>

#include "logging/log_file_io.h"

namespace kivra::internal {

struct LogVar;

class ColumnLog {
 public:
  ColumnLog() = default;
  ColumnLog(const ColumnLog&) = delete;
  ColumnLog& operator=(const ColumnLog&) = delete;
  ~ColumnLog();

  // One variable per name (at most 63 characters are kept), sized for
  // expectedRows; it grows if more come. False when memory for the
  // variables cannot be had; then no column is kept.
  bool Start(const std::vector<const char*>& names, long long expectedRows);
  // values[i] for column i, for every column given to Start.
  void AddRow(const double* values);

  int columns() const { return static_cast<int>(vars_.size()); }
  long long rows() const { return rows_; }

  enum class WriteResult { kWritten, kWriteFailed, kEngineFailed };
  // Writes the file header and every column to file, then releases the
  // columns. kWriteFailed: a write failed (errno says why); kEngineFailed:
  // the engine could not arrange a column (*engineError says why).
  WriteResult WriteTo(LogFile* file, const char** engineError);

 private:
  void Release();

  std::vector<LogVar*> vars_;
  long long rows_ = 0;
};

}  // namespace kivra::internal
