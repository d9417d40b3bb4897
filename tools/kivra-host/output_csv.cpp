#include "output_csv.h"

#include "console_platform.h"
#include "host_signals.h"
#include "number_text.h"

namespace kivra::host {

OutputCsv::~OutputCsv() { Close(); }

bool OutputCsv::Open(const std::filesystem::path& path) {
  file_ = OpenBinaryFileForWriting(path);
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  std::string header(kTimeColumn);
  for (auto name : kOutputNames) {
    header += ',';
    header += name;
  }
  header += '\n';
  failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
  return true;
}

void OutputCsv::WriteRow(double time_s, const double* outputs) {
  char line[(kOutputCount + 1) * (kMaxNumberText + 1)];
  char* p = FormatNumber(line, time_s);
  for (int i = 0; i < kOutputCount; ++i) {
    *p++ = ',';
    p = FormatNumber(p, outputs[i]);
  }
  *p++ = '\n';
  const auto n = static_cast<std::size_t>(p - line);
  if (std::fwrite(line, 1, n, file_) != n) failed_ = true;
  ++rows_;
}

bool OutputCsv::Close() {
  if (file_ == nullptr) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace kivra::host
