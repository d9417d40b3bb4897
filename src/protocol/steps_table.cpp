/*
 * Renders step records as CSV for the full list and as a fixed-width table that shortens long
 * runs. The CSV header and rows can be had separately, so rows can be written as steps end.
 * StepsDigest keeps the opening steps and a ring of the latest ones, which bounds its memory
 * however long the run is.
 */
#include "protocol/steps_table.h"

#include <cstdio>

#include "support/csv_writer.h"

namespace kivra::internal::protocol {

namespace {

void AppendLine(std::string& out, const StepRecord& s) {
  // Only the fixed-width part goes through the buffer, where snprintf would cut it; the step text
  // is appended whole.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%6lld %6lld %5d %14.3f %14.3f  %-34s %11.5f %11.4f  ",
                static_cast<long long>(s.step), static_cast<long long>(s.cycle), s.pos.line,
                s.start_s, s.end_s, s.end_reason.c_str(), s.charge_Ah, s.energy_Wh);
  out += buffer;
  out += s.text;
  out += '\n';
}

void AppendRow(support::CsvWriter& csv, const StepRecord& s) {
  // The order must match kColumns in StepsCsvHeader.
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

}  // namespace

std::string StepsCsvHeader() {
  static constexpr const char* kColumns[] = {"step",     "cycle",     "line",
                                             "start_s",  "end_s",     "end_reason",
                                             "charge_Ah", "energy_Wh", "text"};
  support::CsvWriter csv;
  csv.Header(kColumns);
  return csv.text();
}

std::string StepsCsvRow(const StepRecord& step) {
  support::CsvWriter csv;
  AppendRow(csv, step);
  return csv.text();
}

std::string StepsCsv(const std::vector<StepRecord>& steps) {
  std::string out = StepsCsvHeader();
  support::CsvWriter csv;
  for (const auto& s : steps) AppendRow(csv, s);
  return out + csv.text();
}

StepsDigest::StepsDigest(std::size_t max_rows) {
  // At least one row at each end, so the ring size is never 0 in the modulo below. 20 rows split
  // into 15 first and 5 last.
  if (max_rows < 2) max_rows = 2;
  tail_ = max_rows / 4 > 0 ? max_rows / 4 : 1;
  head_ = max_rows - tail_;
}

void StepsDigest::Add(const StepRecord& step) {
  // The first head_ + tail_ steps are all kept: a run of no more steps than
  // that is listed whole.
  const std::size_t n = static_cast<std::size_t>(count_++);
  if (n < head_) {
    first_.push_back(step);
  } else if (last_.size() < tail_) {
    last_.push_back(step);
  } else {
    // Overwrites the oldest entry: with 15 and 5, the 21st step (n = 20) replaces n = 15 in slot
    // 0.
    last_[(n - head_) % tail_] = step;
  }
}

std::string StepsDigest::Table() const {
  char header[200];
  std::snprintf(header, sizeof header, "%6s %6s %5s %14s %14s  %-34s %11s %11s  %s\n", "step",
                "cycle", "line", "start s", "end s", "end reason", "charge Ah", "energy Wh",
                "step text");
  std::string out = header;
  for (const auto& s : first_) AppendLine(out, s);
  const std::size_t total = static_cast<std::size_t>(count_);
  const std::size_t kept = first_.size() + last_.size();
  if (total > kept) {
    out += "   ... " + std::to_string(total - kept) + " more steps (all in steps.csv)\n";
  }
  // The ring's oldest entry follows the newest one written.
  const std::size_t start = total > kept ? (total - head_) % tail_ : 0;
  for (std::size_t i = 0; i < last_.size(); ++i) AppendLine(out, last_[(start + i) % last_.size()]);
  return out;
}

std::string StepsTable(const std::vector<StepRecord>& steps, std::size_t max_rows) {
  StepsDigest digest(max_rows);
  for (const auto& s : steps) digest.Add(s);
  return digest.Table();
}

}  // namespace kivra::internal::protocol
