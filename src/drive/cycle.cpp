/*
 * Serves a drive cycle held in memory, row by row. The constructor checks the shape and the times,
 * so Next can index each column by the same row without further tests. Next moves row_ forward
 * until the times run out, while Facts summarises the whole cycle wherever reading stands.
 */
#include "drive/cycle.h"

#include <bit>
#include <cstdint>
#include <utility>

#include "drive/input_error.h"

namespace kivra::internal::drive {

int CycleFacts::ColumnForSlot(const std::vector<CycleColumn>& columns, int slot) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].slot == slot) return static_cast<int>(i);
  }
  return -1;
}

MemoryCycle::MemoryCycle(std::vector<CycleColumn> columns, std::vector<double> times,
                         std::vector<std::vector<double>> columnValues)
    : columns_(std::move(columns)), times_(std::move(times)), values_(std::move(columnValues)) {
  if (values_.size() != columns_.size()) throw InputError("cycle: one value list per column");
  for (const auto& v : values_) {
    if (v.size() != times_.size()) throw InputError("cycle: one value per time in every column");
  }
  for (std::size_t r = 0; r < times_.size(); ++r) {
    // The self-comparison fails only for NaN; equal neighbouring times are accepted.
    if (!(times_[r] == times_[r]) || (r > 0 && times_[r] < times_[r - 1])) {
      throw InputError("cycle: times must be numbers that never decrease");
    }
  }
}

bool MemoryCycle::Next(double& time, double* values) {
  if (row_ >= times_.size()) return false;
  time = times_[row_];
  // The caller's array needs room for one double per column.
  for (std::size_t c = 0; c < values_.size(); ++c) values[c] = values_[c][row_];
  ++row_;
  return true;
}

CycleFacts MemoryCycle::Facts(std::string source) const {
  CycleFacts facts;
  facts.source = std::move(source);
  facts.rows = static_cast<long long>(times_.size());
  facts.endTime = times_.empty() ? 0.0 : times_.back();
  for (const auto& v : values_) {
    std::optional<double> constant;
    if (!v.empty()) {
      constant = v.front();
      for (double x : v) {
        // Comparing bits lets a column of identical NaNs count as constant and keeps 0.0 apart
        // from -0.0.
        if (std::bit_cast<std::uint64_t>(x) != std::bit_cast<std::uint64_t>(v.front())) {
          constant.reset();
          break;
        }
      }
    }
    facts.constantValue.push_back(constant);
  }
  return facts;
}

}  // namespace kivra::internal::drive
