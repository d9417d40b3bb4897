#include "output_csv.h"

#include <charconv>
#include <string>

#include "drive/number_text.h"
#include "drive/signals.h"

namespace kivra::host {

using drive::FormatNumber;
using drive::kMaxNumberText;

OutputSelection AllOutputs() {
  OutputSelection all;
  for (int i = 0; i < kOutputCount; ++i) all.push_back(i);
  return all;
}

bool OutputCsv::Open(const std::filesystem::path& path, const OutputSelection& columns,
                     const std::vector<std::string>& extra) {
  columns_ = columns;
  extraColumns_ = extra.size();
  if (!file_.Create(path)) return false;
  std::string header(drive::kTimeColumn);
  for (int slot : columns_) {
    header += ',';
    header += drive::kOutputNames[slot];
  }
  for (const std::string& name : extra) {
    header += ',';
    header += name;
  }
  header += '\n';
  file_.Write(header.data(), header.size());
  return true;
}

void OutputCsv::WriteRow(double time_s, const double* outputs, const long long* extra) {
  if (file_.failed()) return;
  constexpr std::size_t kMaxExtra = 4;
  char line[(kOutputCount + 1) * (kMaxNumberText + 1) + kMaxExtra * 22];
  char* p = FormatNumber(line, time_s);
  for (int slot : columns_) {
    *p++ = ',';
    p = FormatNumber(p, outputs[slot]);
  }
  for (std::size_t i = 0; extra != nullptr && i < extraColumns_ && i < kMaxExtra; ++i) {
    *p++ = ',';
    p = std::to_chars(p, p + 21, extra[i]).ptr;
  }
  *p++ = '\n';
  if (file_.Write(line, static_cast<std::size_t>(p - line))) ++rows_;
}

}  // namespace kivra::host
