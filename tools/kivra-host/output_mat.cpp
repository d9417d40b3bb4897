#include "output_mat.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "drive/signals.h"
#include "logging/log_append.h"
#include "logging/log_finalize.h"
#include "logging/log_var.h"
#include "logging/mat_writer.h"
#include "support/non_finites.h"

namespace kivra::internal::host {

OutputMat::~OutputMat() { Release(); }

void OutputMat::Release() {
  for (LogVar* v : vars_) {
    if (v == nullptr) continue;
    v->next = nullptr;
    FreeLogVarList(v);
  }
  vars_.clear();
}

bool OutputMat::Start(const OutputSelection& columns, long long expectedRows) {
  InitNonFinites(sizeof(double));
  columns_ = columns;
  // Rows 0 ... n - 1 at a "step" of 1 size the buffer to n rows.
  const double lastRow =
      static_cast<double>(std::clamp<long long>(expectedRows, 1, INT_MAX - 1) - 1);
  const int32_t dims[1] = {1};
  std::vector<const char*> names = {drive::kTimeColumn.data()};
  for (int slot : columns_) names.push_back(drive::kOutputNames[slot].data());
  for (const char* name : names) {
    const char* errorStatus = nullptr;
    LogVar* v = CreateLogVar(nullptr, 0.0, lastRow, 1.0, &errorStatus, name, kTypeDouble, nullptr,
                             0, 0, 1, 1, dims, 0, nullptr, nullptr, 0, 1, -1.0, 0);
    if (v == nullptr) {
      error_ = "not enough memory for its variables";
      Release();
      return false;
    }
    vars_.push_back(v);
  }
  return true;
}

void OutputMat::AddRow(double time_s, const double* outputs) {
  if (vars_.empty()) return;
  AppendLogVarRow(vars_[0], &time_s, false);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    AppendLogVarRow(vars_[i + 1], &outputs[columns_[i]], false);
  }
  ++rows_;
}

bool OutputMat::Write(const std::filesystem::path& path) {
  if (vars_.empty()) {
    if (error_.empty()) error_ = "nothing was recorded";
    return false;
  }
  ResultFile file;
  if (!file.Create(path)) {
    error_ = file.error();
    Release();
    return false;
  }
  // Messages of the writer go to standard output and error as the library's do.
  const MessageSink console{nullptr, nullptr};
  errno = 0;
  if (WriteMatHeader(file.file()) != 0) file.Fail();
  for (LogVar* v : vars_) {
    if (file.failed()) break;
    if (const char* failure = FinalizeLogVar(v); failure != nullptr) {
      error_ = failure;
      file.Abandon();
      Release();
      return false;
    }
    MatItem item{kMiMatrix, 0, static_cast<const MatrixData*>(v)};
    errno = 0;
    if (WriteMatElement(file.file(), &item, MATRIX_ITEM, console) != 0) file.Fail();
  }
  Release();
  if (!file.Commit()) {
    error_ = file.error();
    return false;
  }
  return true;
}

}  // namespace kivra::internal::host
