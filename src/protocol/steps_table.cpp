#include "protocol/steps_table.h"

#include <cstdio>

#include "support/csv_writer.h"

namespace kivra::internal::protocol {

namespace {

void AppendLine(std::string& out, const StepRecord& s) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%6lld %6lld %5d %14.3f %14.3f  %-34s %11.5f %11.4f  ",
                static_cast<long long>(s.step), static_cast<long long>(s.cycle), s.pos.line,
                s.start_s, s.end_s, s.end_reason.c_str(), s.charge_Ah, s.energy_Wh);
  out += buffer;
  out += s.text;
  out += '\n';
}

}  // namespace

std::string StepsCsv(const std::vector<StepRecord>& steps) {
  static constexpr const char* kColumns[] = {"step",     "cycle",     "line",
                                             "start_s",  "end_s",     "end_reason",
                                             "charge_Ah", "energy_Wh", "text"};
  support::CsvWriter csv;
  csv.Header(kColumns);
  for (const auto& s : steps) {
    csv.Integer(s.step);
    csv.Integer(s.cycle);
    csv.Integer(s.pos.line);
    csv.Number(s.start_s);
    csv.Number(s.end_s);
    csv.Text(s.end_reason);
    csv.Number(s.charge_Ah);
    csv.Number(s.energy_Wh);
    csv.Text(s.text);
    csv.EndRow();
  }
  return csv.text();
}

std::string StepsTable(const std::vector<StepRecord>& steps, std::size_t max_rows) {
  char header[200];
  std::snprintf(header, sizeof header, "%6s %6s %5s %14s %14s  %-34s %11s %11s  %s\n", "step",
                "cycle", "line", "start s", "end s", "end reason", "charge Ah", "energy Wh",
                "step text");
  std::string out = header;
  const std::size_t n = steps.size();
  if (max_rows < 2) max_rows = 2;
  const std::size_t tail = max_rows / 4 > 0 ? max_rows / 4 : 1;
  const std::size_t head = max_rows - tail;
  for (std::size_t i = 0; i < n; ++i) {
    if (n > max_rows && i == head) {
      out += "   ... " + std::to_string(n - head - tail) + " more steps (all in steps.csv)\n";
      i = n - tail;
    }
    AppendLine(out, steps[i]);
  }
  return out;
}

}  // namespace kivra::internal::protocol
