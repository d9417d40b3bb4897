#include "output_csv.h"

#include <string>

#include "drive/number_text.h"
#include "drive/signals.h"

namespace kivra::host {

using drive::FormatNumber;
using drive::kMaxNumberText;
using drive::kOutputCount;

OutputSelection AllOutputs() {
  OutputSelection all;
  for (int i = 0; i < kOutputCount; ++i) all.push_back(i);
  return all;
}

bool OutputCsv::Open(const std::filesystem::path& path, const OutputSelection& columns) {
  columns_ = columns;
  if (!file_.Create(path)) return false;
  std::string header(drive::kTimeColumn);
  for (int slot : columns_) {
    header += ',';
    header += drive::kOutputNames[slot];
  }
  header += '\n';
  file_.Write(header.data(), header.size());
  return true;
}

void OutputCsv::WriteRow(double time_s, const double* outputs) {
  if (file_.failed()) return;
  char line[(kOutputCount + 1) * (kMaxNumberText + 1)];
  char* p = FormatNumber(line, time_s);
  for (int slot : columns_) {
    *p++ = ',';
    p = FormatNumber(p, outputs[slot]);
  }
  *p++ = '\n';
  if (file_.Write(line, static_cast<std::size_t>(p - line))) ++rows_;
}

}  // namespace kivra::host
