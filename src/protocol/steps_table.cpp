#include "protocol/steps_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kivra::protocol {

namespace {

void AppendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
  } else {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::general, 17);
    out.append(buffer, r.ptr);
  }
}

void AppendField(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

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
  std::string out = "step,cycle,line,start_s,end_s,end_reason,charge_Ah,energy_Wh,text\n";
  for (const auto& s : steps) {
    out += std::to_string(s.step);
    out += ',';
    out += std::to_string(s.cycle);
    out += ',';
    out += std::to_string(s.pos.line);
    out += ',';
    AppendNumber(out, s.start_s);
    out += ',';
    AppendNumber(out, s.end_s);
    out += ',';
    AppendField(out, s.end_reason);
    out += ',';
    AppendNumber(out, s.charge_Ah);
    out += ',';
    AppendNumber(out, s.energy_Wh);
    out += ',';
    AppendField(out, s.text);
    out += '\n';
  }
  return out;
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

}  // namespace kivra::protocol
