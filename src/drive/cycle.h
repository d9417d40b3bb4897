// A drive cycle: rows of input values over time, read one row at a time so
// that a cycle of any length needs the memory of two rows.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "drive/signals.h"

namespace kivra::internal::drive {

struct CycleColumn {
  std::string name;
  int slot;      // host input the column feeds
  bool isPower;  // power_kW: a demand the driver turns into current1_A
};

// Rows in time order: times never decrease; rows of equal time are a step
// change (the last of them holds from that time on).
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual const std::vector<CycleColumn>& columns() const = 0;
  // The next row: its time and one value per column; false after the last.
  virtual bool Next(double& time, double* values) = 0;
  // Back to the first row.
  virtual void Rewind() = 0;
};

// What is known of a cycle before it is played.
struct CycleFacts {
  std::string source;  // for messages: the file name or "profile NAME"
  long long rows = 0;
  double endTime = 0.0;  // the last row's time: the default length of a run
  // Values a built-in profile brings for inputs it does not vary.
  std::array<std::optional<double>, kInputCount> presets{};
  // Per column: the value when every row holds the same one.
  std::vector<std::optional<double>> constantValue;

  // Index of the column feeding the slot, or -1.
  int ColumnForSlot(const std::vector<CycleColumn>& columns, int slot) const;
};

// A cycle held in memory (built-in profiles, cycles built by a program).
class MemoryCycle : public RowSource {
 public:
  MemoryCycle(std::vector<CycleColumn> columns, std::vector<double> times,
              std::vector<std::vector<double>> columnValues);

  const std::vector<CycleColumn>& columns() const override { return columns_; }
  bool Next(double& time, double* values) override;
  void Rewind() override { row_ = 0; }

  const std::vector<double>& times() const { return times_; }
  // Rows, end time and constant columns; source is the name for messages.
  CycleFacts Facts(std::string source) const;

 private:
  std::vector<CycleColumn> columns_;
  std::vector<double> times_;
  std::vector<std::vector<double>> values_;  // [column][row]
  std::size_t row_ = 0;
};

}  // namespace kivra::internal::drive
