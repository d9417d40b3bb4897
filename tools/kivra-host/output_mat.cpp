#include "output_mat.h"

#include "drive/signals.h"

namespace kivra::internal::host {

bool OutputMat::Start(const OutputSelection& columns, long long expectedRows) {
  columns_ = columns;
  std::vector<const char*> names = {drive::kTimeColumn.data()};
  for (int slot : columns_) names.push_back(drive::kOutputNames[slot].data());
  row_.assign(names.size(), 0.0);
  if (!log_.Start(names, expectedRows)) {
    error_ = "not enough memory for its variables";
    return false;
  }
  return true;
}

void OutputMat::AddRow(double time_s, const double* outputs) {
  if (log_.columns() == 0) return;
  row_[0] = time_s;
  for (std::size_t i = 0; i < columns_.size(); ++i) row_[i + 1] = outputs[columns_[i]];
  log_.AddRow(row_.data());
}

bool OutputMat::Write(const std::filesystem::path& path) {
  if (log_.columns() == 0) {
    if (error_.empty()) error_ = "nothing was recorded";
    return false;
  }
  ResultFile file;
  if (!file.Create(path)) {
    error_ = file.error();
    return false;
  }
  const char* engineError = nullptr;
  switch (log_.WriteTo(file.file(), &engineError)) {
    case ColumnLog::WriteResult::kEngineFailed:
      error_ = engineError;
      file.Abandon();
      return false;
    case ColumnLog::WriteResult::kWriteFailed:
      file.Fail();
      break;
    case ColumnLog::WriteResult::kWritten:
      break;
  }
  if (!file.Commit()) {
    error_ = file.error();
    return false;
  }
  return true;
}

}  // namespace kivra::internal::host
