/*
 * Builds each line whole in one reused row buffer and hands it to the result file in a single
 * write. Open fixes the column order that WriteRow follows, so it has to come first.
 */
#include "output_csv.h"

#include <string>

#include "drive/signals.h"

namespace kivra::internal::host {


OutputSelection AllOutputs() {
  OutputSelection all;
  for (int i = 0; i < kOutputCount; ++i) all.push_back(i);
  return all;
}

bool OutputCsv::Open(const std::filesystem::path& path, const OutputSelection& columns,
                     const std::vector<std::string>& extra) {
  columns_ = columns;
  extraColumns_ = extra.size();
  // Creating the file is the only step that decides Open's result; the header write is not part of
  // it.
  if (!file_.Create(path)) return false;
  row_.Clear();
  row_.Text(drive::kTimeColumn);
  for (int slot : columns_) row_.Text(drive::kOutputNames[slot]);
  for (const std::string& name : extra) row_.Text(name);
  row_.EndRow();
  file_.Write(row_.text().data(), row_.text().size());
  return true;
}

void OutputCsv::WriteRow(double time_s, const double* outputs, const long long* extra) {
  if (file_.failed()) return;
  row_.Clear();
  row_.Number(time_s);
  for (int slot : columns_) row_.Number(outputs[slot]);
  for (std::size_t i = 0; extra != nullptr && i < extraColumns_; ++i) row_.Integer(extra[i]);
  row_.EndRow();
  // Counts data rows that were written, so the header is not included.
  if (file_.Write(row_.text().data(), row_.text().size())) ++rows_;
}

}  // namespace kivra::internal::host
