/*
 * Gathers rows in memory and writes the MAT file only at the end, which is why its size is limited
 * by a byte budget converted to rows. AddRow does not check that limit itself. As long as the log
 * has no columns, AddRow does nothing and Write fails.
 */
#include "output_mat.h"

#include <cstdio>
#include <cstdlib>

#include "drive/signals.h"

namespace kivra::internal::host {

namespace {
constexpr double kMaxMatBytes = 2.0e9;
}  // namespace

double MatMemoryLimit() {
  const char* text = std::getenv("KIVRA_HOST_MAT_LIMIT");
  if (text == nullptr || *text == '\0') return kMaxMatBytes;
  char* end = nullptr;
  const double bytes = std::strtod(text, &end);
  // The whole text must be a number above 0 and below the default; "abc", "-5" and "3e9" all leave
  // the default in force.
  return *end == '\0' && bytes > 0.0 && bytes < kMaxMatBytes ? bytes : kMaxMatBytes;
}

long long MatRowLimit(std::size_t variables) {
  // Each value takes 8 bytes: 14 variables in 2e9 bytes give 2e9 / 112, cut to 17857142 rows.
  // variables must not be 0.
  return static_cast<long long>(MatMemoryLimit() / (static_cast<double>(variables) * 8.0));
}

std::string MatTooLargeText(double rows, std::size_t variables) {
  const double bytes = rows * static_cast<double>(variables) * 8.0;
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "outputs.mat would hold %.4g rows of %zu variables (%.3g GB, more than the "
                "%.3g GB it may take in memory); record fewer rows (--every, "
                "--output-interval) or outputs (--outputs), or write only outputs.csv "
                "(--format csv)",
                rows, variables, bytes / 1e9, MatMemoryLimit() / 1e9);
  return buf;
}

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
  // Element 0 is the time, so selected output i goes to i + 1.
  for (std::size_t i = 0; i < columns_.size(); ++i) row_[i + 1] = outputs[columns_[i]];
  log_.AddRow(row_.data());
}

bool OutputMat::Write(const std::filesystem::path& path) {
  if (log_.columns() == 0) {
    // A reason left by Start is kept, as it explains why there are no columns.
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
      // WriteTo must have set engineError here, since a string cannot be assigned from null.
      error_ = engineError;
      file.Abandon();
      return false;
    case ColumnLog::WriteResult::kWriteFailed:
      // Goes on to Commit, so the reason reported comes from the file.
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
