/*
 * Keeps one engine variable per named column and takes it through creation, appending, finalizing
 * and writing. Start drops any earlier columns, AddRow appends one value to each, and WriteTo ends
 * by releasing them, so another Start is needed before more rows can be logged.
 */
#include "logging/column_log.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "logging/log_append.h"
#include "logging/log_finalize.h"
#include "logging/log_var.h"
#include "logging/mat_writer.h"
#include "support/non_finites.h"

namespace kivra::internal {

ColumnLog::~ColumnLog() { Release(); }

void ColumnLog::Release() {
  for (LogVar* v : vars_) {
    if (v == nullptr) continue;
    // Cut the link so that the list freed here holds this variable alone; the others get their own
    // turn of the loop.
    v->next = nullptr;
    FreeLogVarList(v);
  }
  vars_.clear();
}

bool ColumnLog::Start(const std::vector<const char*>& names, long long expectedRows) {
  InitNonFinites(sizeof(double));
  Release();
  rows_ = 0;
  // Rows 0 ... n - 1 at a "step" of 1 size the buffer to n rows.
  const double lastRow =
      static_cast<double>(std::clamp<long long>(expectedRows, 1, INT_MAX - 1) - 1);
  const int32_t dims[1] = {1};
  for (const char* name : names) {
    const char* errorStatus = nullptr;
    LogVar* v = CreateLogVar(nullptr, 0.0, lastRow, 1.0, &errorStatus, name, kTypeDouble, nullptr,
                             0, 0, 1, 1, dims, 0, nullptr, nullptr, 0, 1, -1.0, 0);
    if (v == nullptr) {
      Release();
      return false;
    }
    vars_.push_back(v);
  }
  return true;
}

void ColumnLog::AddRow(const double* values) {
  // With no columns, as after WriteTo or a failed Start, the row is dropped and not counted.
  if (vars_.empty()) return;
  for (std::size_t i = 0; i < vars_.size(); ++i) AppendLogVarRow(vars_[i], &values[i], false);
  ++rows_;
}

ColumnLog::WriteResult ColumnLog::WriteTo(LogFile* file, const char** engineError) {
  // Messages of the writer go to standard output and error as the library's do.
  const MessageSink console{nullptr, nullptr};
  WriteResult result = WriteResult::kWritten;
  // Cleared so that a value left by an earlier call is not taken for the reason of this write's
  // failure.
  errno = 0;
  if (WriteMatHeader(file) != 0) result = WriteResult::kWriteFailed;
  for (LogVar* v : vars_) {
    if (result != WriteResult::kWritten) break;
    if (const char* failure = FinalizeLogVar(v); failure != nullptr) {
      if (engineError != nullptr) *engineError = failure;
      result = WriteResult::kEngineFailed;
      break;
    }
    MatItem item{kMiMatrix, 0, static_cast<const MatrixData*>(v)};
    errno = 0;
    if (WriteMatElement(file, &item, MATRIX_ITEM, console) != 0) result = WriteResult::kWriteFailed;
  }
  // Reached on failure too, so a failed write cannot be retried from these columns.
  Release();
  return result;
}

}  // namespace kivra::internal
