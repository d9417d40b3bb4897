// outputs.csv: time_s and the 13 host outputs, one row per decimated step.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kivra::host {

class OutputCsv {
 public:
  OutputCsv() = default;
  OutputCsv(const OutputCsv&) = delete;
  OutputCsv& operator=(const OutputCsv&) = delete;
  ~OutputCsv();

  // Creates the file and writes the header; false if it cannot be created.
  bool Open(const std::filesystem::path& path);
  void WriteRow(double time_s, const double* outputs);
  // Flushes and closes; false if any write failed.
  bool Close();

  long long rows() const { return rows_; }

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  long long rows_ = 0;
};

}  // namespace kivra::host
