// The executed steps as text: steps.csv and the table of a run summary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "protocol/runner.h"

namespace kivra::internal::protocol {

// Header "step,cycle,line,start_s,end_s,end_reason,charge_Ah,energy_Wh,text"
// and one row per executed step; each number the shortest text that reads
// back to the same double, fields quoted where they hold a comma, a quote or
// a line break; LF line ends.
std::string StepsCsv(const std::vector<StepRecord>& steps);

// A fixed-width table, one line per step; beyond max_rows steps only the
// first and last ones are listed, with a line saying how many were left out.
std::string StepsTable(const std::vector<StepRecord>& steps, std::size_t max_rows = 40);

}  // namespace kivra::internal::protocol
