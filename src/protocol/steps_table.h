// The executed steps as text: steps.csv and the table of a run summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/runner.h"

namespace kivra::internal::protocol {

// Header "step,cycle,line,start_s,end_s,end_reason,charge_Ah,energy_Wh,text"
// and one row per executed step; each number the shortest text that reads
// back to the same double, fields quoted where they hold a comma, a quote or
// a line break; LF line ends.
std::string StepsCsv(const std::vector<StepRecord>& steps);
// The same text in parts, for a file written while the steps run.
std::string StepsCsvHeader();
std::string StepsCsvRow(const StepRecord& step);

// What a summary table lists of a run however many steps it has: the first
// steps and the last ones, and how many ran.
class StepsDigest {
 public:
  explicit StepsDigest(std::size_t max_rows = 40);
  void Add(const StepRecord& step);
  int64_t count() const { return count_; }
  // A fixed-width table, one line per kept step; beyond max_rows steps a
  // line between the first and the last ones says how many were left out.
  std::string Table() const;

 private:
  std::size_t head_;
  std::size_t tail_;
  std::vector<StepRecord> first_;
  std::vector<StepRecord> last_;  // a ring of the latest tail_ steps beyond first_
  int64_t count_ = 0;
};

// StepsDigest's table of these steps.
std::string StepsTable(const std::vector<StepRecord>& steps, std::size_t max_rows = 40);

}  // namespace kivra::internal::protocol
