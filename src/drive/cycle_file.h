// Cycle files as loggers and other tools write them, read row by row.
//
// A header row names the columns: time_s plus host inputs by name, or
// power_kW instead of current1_A. Cells are separated by ',', ';' or tab
// (found from the header, or given); cells may be quoted ("a"; "" inside
// quotes is one quote); blanks around cells, CRLF line ends, a UTF-8
// byte-order mark, blank lines, lines starting with '#' and an empty last
// column are accepted. Times must be finite and never decrease; rows of
// equal time are a step change.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/cycle.h"

namespace kivra::internal::drive {

// The longest line a cycle file may have, without its line end; a longer one
// is refused before more of it is read.
inline constexpr std::size_t kMaxCycleLineBytes = std::size_t{1} << 20;

struct CycleFileOptions {
  // 0: found from the header.
  char delimiter = 0;
  // Columns that are not inputs are skipped with a warning instead of refused.
  bool ignoreUnknownColumns = false;
  // A cycle that does not start at time 0 is moved to start there instead of
  // being refused.
  bool shiftTime = false;
  // Named in the message that refuses a cycle not starting at 0.
  std::string shiftOptionName = "--shift-time";
};

class CycleFile : public RowSource {
 public:
  // Opens the file and reads its header; throws InputError naming
  // displayName:line:column.
  CycleFile(const std::filesystem::path& path, std::string displayName,
            CycleFileOptions options = {});
  ~CycleFile() override;

  const std::vector<CycleColumn>& columns() const override { return columns_; }
  // Throws InputError for a bad row.
  bool Next(double& time, double* values) override;
  void Rewind() override;

  // Reads every row once (checking all of them) and rewinds: the facts a run
  // needs before it starts. Memory stays that of one line.
  CycleFacts Scan();

  char delimiter() const { return delimiter_; }
  // Columns skipped under ignoreUnknownColumns, one message each.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  struct Cell {
    std::string text;
    std::size_t column;  // 1-based character position in the line
  };

  bool ReadLine();
  [[noreturn]] void FailLongLine() const;
  void SplitLine();
  void ReadHeader();
  std::string Where(std::size_t column) const;

  std::string displayName_;
  CycleFileOptions options_;
  std::ifstream in_;
  std::vector<char> chunk_;
  std::size_t chunkPos_ = 0;
  std::size_t chunkEnd_ = 0;
  bool eof_ = false;
  std::string line_;
  std::size_t lineNumber_ = 0;
  std::vector<Cell> cells_;
  char delimiter_ = ',';
  std::vector<CycleColumn> columns_;
  std::vector<int> cellColumn_;  // cell position -> column index, -1 time, -2 skipped
  std::size_t cellsWanted_ = 0;
  bool trailingEmptyHeader_ = false;
  std::streampos dataStart_{};
  std::size_t dataStartLine_ = 0;
  bool started_ = false;
  double firstTime_ = 0.0;
  double lastTime_ = 0.0;
  std::vector<std::string> warnings_;
};

}  // namespace kivra::internal::drive
