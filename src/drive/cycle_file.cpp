/*
 * Reads delimited text in chunks, cuts it into lines and cells, and hands out one checked row of
 * numbers at a time. The constructor reads the header, which settles the delimiter, maps cell
 * positions to value columns and notes the byte offset where the data begins. Next then works
 * through ReadLine and SplitLine, which share line_ and cells_, so each line replaces the one
 * before. Rewind goes back to the noted offset, and Scan uses it before and after its full pass.
 */
#include "drive/cycle_file.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "drive/input_error.h"
#include "drive/name_suggestion.h"
#include "drive/number_text.h"
#include "support/number_text.h"

namespace kivra::internal::drive {

namespace {

using support::NumberText;

// This is 65536 bytes per read. A line may be longer than that, so ReadLine joins pieces across
// chunks.
constexpr std::size_t kChunkBytes = 1 << 16;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Passing 0 as the delimiter trims tabs too, which is how blank and '#' lines are spotted. The
// result is a view into s, so s must outlive it.
std::string_view Trim(std::string_view s, char delimiter) {
  // A tab delimiter is never a blank to trim.
  auto blank = [delimiter](char c) { return IsBlank(c) && c != delimiter; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string ExpectedColumns() {
  std::string names;
  for (auto n : kInputNames) names += std::string(n) + " ";
  return "expected time_s and any of: " + names + "(or power_kW instead of current1_A)";
}

// The delimiter that separates the header's cells: the most frequent of ',',
// ';' and tab outside quotes (',' when none appears).
char DetectDelimiter(std::string_view header) {
  std::size_t comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char c : header) {
    // A doubled quote inside a quoted cell flips the flag twice and so leaves it unchanged.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ',') ++comma;
    if (c == ';') ++semicolon;
    if (c == '\t') ++tab;
  }
  // A comma wins any tie for the highest count, and a semicolon wins over an equal number of tabs.
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma && tab > semicolon) return '\t';
  return ',';
}

// Only the first comma is replaced: "3,5" becomes "3.5" and parses, while "1,234,5" keeps its
// second comma and does not.
bool LooksLikeDecimalComma(std::string_view s) {
  const std::size_t comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  std::string copy(s);
  copy[comma] = '.';
  return ParseNumber(copy).has_value();
}

std::vector<std::string_view> KnownColumnNames() {
  std::vector<std::string_view> names = {kTimeColumn, kPowerColumn};
  names.insert(names.end(), kInputNames.begin(), kInputNames.end());
  return names;
}

}  // namespace

CycleFile::CycleFile(const std::filesystem::path& path, std::string displayName,
                     CycleFileOptions options)
    : displayName_(std::move(displayName)), options_(std::move(options)), chunk_(kChunkBytes) {
  in_.open(path, std::ios::binary);
  if (!in_) throw InputError("cannot read cycle file '" + displayName_ + "'");
  ReadHeader();
}

CycleFile::~CycleFile() = default;

std::string CycleFile::Where(std::size_t column) const {
  return displayName_ + ":" + std::to_string(lineNumber_) + ":" + std::to_string(column) + ": ";
}

void CycleFile::FailLongLine() const {
  // lineNumber_ counts finished lines, and the long one is not finished yet, hence the + 1.
  throw InputError(displayName_ + ":" + std::to_string(lineNumber_ + 1) + ": line longer than " +
                   std::to_string(kMaxCycleLineBytes) + " bytes");
}

// The next line without its line end into line_; false at the end of the file.
bool CycleFile::ReadLine() {
  line_.clear();
  bool any = false;
  while (true) {
    if (chunkPos_ == chunkEnd_) {
      if (eof_) break;
      in_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
      chunkEnd_ = static_cast<std::size_t>(in_.gcount());
      chunkPos_ = 0;
      if (in_.bad()) throw InputError("cannot read cycle file '" + displayName_ + "'");
      // A short read also sets the stream's fail bit, so the end is taken from the byte count and
      // only bad() is treated as an error.
      if (chunkEnd_ < chunk_.size()) eof_ = true;
      if (chunkEnd_ == 0) break;
    }
    // This tells a blank line, which returns true with line_ empty, from the end of the file,
    // where nothing was left to read. A last line without a line end still counts.
    any = true;
    const char* begin = chunk_.data() + chunkPos_;
    const char* end = chunk_.data() + chunkEnd_;
    const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
    const char* stop = nl != nullptr ? nl : end;
    // Room for a '\r' before the line end, which is not part of the line.
    if (line_.size() + static_cast<std::size_t>(stop - begin) > kMaxCycleLineBytes + 1) {
      FailLongLine();
    }
    line_.append(begin, stop);
    if (nl != nullptr) {
      chunkPos_ += static_cast<std::size_t>(nl - begin) + 1;
      break;
    }
    // No line end in this chunk: the piece is kept in line_ and the loop reads on.
    chunkPos_ = chunkEnd_;
  }
  if (!any) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  // The check in the loop lets one extra byte through for a '\r'; if that byte was something else,
  // the line is refused here.
  if (line_.size() > kMaxCycleLineBytes) FailLongLine();
  ++lineNumber_;
  return true;
}

// Cuts line_ at each delimiter outside a quoted cell, so "1,2," gives three cells, the last one
// empty. A quote opens a quoted cell only as its first non-blank character; elsewhere in a cell it
// is ordinary text.
void CycleFile::SplitLine() {
  cells_.clear();
  const std::string_view line = line_;
  std::size_t i = 0;
  while (true) {
    Cell cell{{}, i + 1};
    std::size_t j = i;
    while (j < line.size() && IsBlank(line[j]) && line[j] != delimiter_) ++j;
    if (j < line.size() && line[j] == '"') {
      // Messages point at the quote rather than the blanks before it: in 1, "a" the second cell
      // starts at column 3 but is reported at 4.
      cell.column = j + 1;
      ++j;
      while (true) {
        if (j >= line.size()) {
          throw InputError(Where(cell.column) + "the quote that opens this cell is not closed");
        }
        if (line[j] == '"') {
          if (j + 1 < line.size() && line[j + 1] == '"') {
            cell.text += '"';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        cell.text += line[j++];
      }
      while (j < line.size() && IsBlank(line[j]) && line[j] != delimiter_) ++j;
      if (j < line.size() && line[j] != delimiter_) {
        throw InputError(Where(j + 1) + "text after the closing quote of a cell");
      }
    } else {
      const std::size_t end = line.find(delimiter_, i);
      const std::size_t stop = end == std::string_view::npos ? line.size() : end;
      cell.text = std::string(Trim(line.substr(i, stop - i), delimiter_));
      j = stop;
    }
    cells_.push_back(std::move(cell));
    if (j >= line.size()) break;
    i = j + 1;  // past the delimiter
  }
}

void CycleFile::ReadHeader() {
  bool first = true;
  while (ReadLine()) {
    // Left in place, the mark would become part of the first column's name. It can only stand on
    // the file's first line, even when that line is a comment.
    if (first && line_.compare(0, 3, "\xEF\xBB\xBF") == 0) line_.erase(0, 3);
    first = false;
    const std::string_view trimmed = Trim(line_, 0);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    delimiter_ = options_.delimiter != 0 ? options_.delimiter : DetectDelimiter(line_);
    SplitLine();
    // A single unknown cell suggests the wrong delimiter, so this comes before the loop that would
    // blame the column name. It applies under ignoreUnknownColumns as well.
    if (cells_.size() == 1 && cells_[0].text != kTimeColumn && cells_[0].text != kPowerColumn &&
        FindInput(cells_[0].text) < 0) {
      throw InputError(Where(1) + "the header '" + cells_[0].text +
                       "' is one cell: separate its cells by ',', ';' or tab" +
                       (options_.delimiter != 0 ? " (as given with --delimiter)" : ""));
    }
    int timeIndex = -1;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const std::string& name = cells_[i].text;
      const std::string where = Where(cells_[i].column);
      if (name.empty()) {
        if (i + 1 == cells_.size() && i > 0) {
          // No cellColumn_ entry is added, so the unnamed column is not counted in cellsWanted_:
          // "time_s,power_kW," wants two cells per row.
          trailingEmptyHeader_ = true;
          continue;
        }
        throw InputError(where + "column " + std::to_string(i + 1) + " of the header has no name");
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (cells_[j].text == name) throw InputError(where + "column '" + name + "' appears twice");
      }
      if (name == kTimeColumn) {
        timeIndex = static_cast<int>(i);
        cellColumn_.push_back(-1);
        continue;
      }
      const bool isPower = name == kPowerColumn;
      // power_kW takes the slot of current1_A, so the slot check below finds the two together in
      // either order.
      const int slot = isPower ? kCurrent1A : FindInput(name);
      if (slot < 0) {
        std::string why = "'" + name + "' is not an input";
        if (FindOutput(name) >= 0) {
          why = "'" + name + "' is an output of the model, not an input";
        } else if (const std::string near = ClosestName(name, KnownColumnNames()); !near.empty()) {
          why = "unknown column '" + name + "'; did you mean '" + near + "'?";
        } else {
          why = "unknown column '" + name + "'";
        }
        if (options_.ignoreUnknownColumns) {
          warnings_.push_back(where + why + " (column ignored)");
          cellColumn_.push_back(-2);
          continue;
        }
        throw InputError(where + why + "; " + ExpectedColumns() +
                         "; or skip such columns with --ignore-unknown-columns");
      }
      for (const CycleColumn& c : columns_) {
        if (c.slot == slot) {
          throw InputError(where + "columns power_kW and current1_A both give the current; "
                                   "give one of them");
        }
      }
      cellColumn_.push_back(static_cast<int>(columns_.size()));
      columns_.push_back({name, slot, isPower});
    }
    if (timeIndex < 0) {
      throw InputError(Where(1) + "the header has no time_s column; " + ExpectedColumns());
    }
    cellsWanted_ = cellColumn_.size();
    dataStart_ = in_.tellg();
    // tellg is the end of the chunk read so far; step back over what is left.
    if (dataStart_ == std::streampos(-1)) {
      // tellg gives -1 once a short read has set the fail bit. The whole file has been read by
      // then, so its end is the position wanted.
      in_.clear();
      in_.seekg(0, std::ios::end);
      dataStart_ = in_.tellg();
    }
    // For example, a 500-byte file whose header line ends at byte 60 is read in one go: 500 - (500
    // - 60) = 60.
    dataStart_ -= static_cast<std::streamoff>(chunkEnd_ - chunkPos_);
    in_.clear();
    in_.seekg(dataStart_);
    // The buffered bytes are dropped because the stream now stands at the first data byte and will
    // deliver them again.
    chunkPos_ = chunkEnd_ = 0;
    eof_ = false;
    dataStartLine_ = lineNumber_;
    return;
  }
  throw InputError(displayName_ + ": the cycle file is empty (no header row)");
}

void CycleFile::Rewind() {
  in_.clear();
  in_.seekg(dataStart_);
  chunkPos_ = chunkEnd_ = 0;
  eof_ = false;
  lineNumber_ = dataStartLine_;
  // The next row then sets the time origin anew and is not compared with the last time of the
  // previous pass.
  started_ = false;
}

// Skips blank and '#' lines, then fills values by column index, so it needs room for
// columns().size() numbers. When a bad cell throws, earlier cells of that row may already be
// written.
bool CycleFile::Next(double& time, double* values) {
  while (ReadLine()) {
    const std::string_view trimmed = Trim(line_, 0);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    SplitLine();
    // An empty last cell is the empty last column, named in the header or not.
    const std::size_t n = cells_.size();
    // With two named columns, "0,5," passes as a row with an empty last column, while "0,5,7" is
    // refused.
    const bool extraEmpty = n == cellsWanted_ + 1 && cells_.back().text.empty();
    if (n == cellsWanted_ + 1 && trailingEmptyHeader_ && !extraEmpty) {
      throw InputError(Where(cells_.back().column) +
                       "a value under the header's empty last column");
    }
    if (n != cellsWanted_ && !extraEmpty) {
      throw InputError(Where(1) + "row has " + std::to_string(n) + " cells, the header names " +
                       std::to_string(cellsWanted_) + " columns");
    }
    double t = 0.0;
    for (std::size_t i = 0; i < cellsWanted_; ++i) {
      const int target = cellColumn_[i];
      // Cells of ignored columns are never parsed, so they may hold any text.
      if (target == -2) continue;
      const Cell& cell = cells_[i];
      const std::string columnName =
          target < 0 ? std::string(kTimeColumn) : columns_[static_cast<std::size_t>(target)].name;
      const std::optional<double> value = ParseNumber(cell.text);
      if (!value) {
        std::string message = Where(cell.column) + "'" + cell.text + "' in column " + columnName +
                              " is not a number";
        if (delimiter_ != ',' && LooksLikeDecimalComma(cell.text)) {
          message += " (write the decimal point as '.')";
        }
        throw InputError(message);
      }
      if (target >= 0) {
        values[target] = *value;
        continue;
      }
      // A NaN time would slip past the order check below, since comparisons with NaN are false,
      // and "1e999" parses to infinity. Value columns are not held to this.
      if (!std::isfinite(*value)) {
        throw InputError(Where(cell.column) + "time_s must be a finite number, got '" +
                         cell.text + "'");
      }
      t = *value;
    }
    if (!started_) {
      if (t != 0.0 && !options_.shiftTime) {
        throw InputError(Where(1) + "the cycle starts at " + NumberText(t) +
                         " s, not at 0; start its times at 0, or give " +
                         options_.shiftOptionName + " to move every time by " +
                         NumberText(-t) + " s");
      }
      // With shiftTime, rows at 12.5 and 13 come out at 0 and 0.5.
      firstTime_ = t;
      started_ = true;
    } else if (t < lastTime_) {
      throw InputError(Where(1) + "time_s must not decrease from row to row: " + NumberText(t) +
                       " follows " + NumberText(lastTime_));
    }
    // This keeps the time as written, not the shifted one, so messages quote numbers found in the
    // file.
    lastTime_ = t;
    time = options_.shiftTime ? t - firstTime_ : t;
    return true;
  }
  return false;
}

CycleFacts CycleFile::Scan() {
  Rewind();
  CycleFacts facts;
  facts.source = displayName_;
  std::vector<double> row(columns_.size());
  std::vector<std::optional<double>> constant(columns_.size());
  std::vector<bool> varies(columns_.size(), false);
  double t = 0.0;
  while (Next(t, row.data())) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (facts.rows == 0) {
        constant[c] = row[c];
      } else if (!varies[c] &&
                 std::bit_cast<std::uint64_t>(row[c]) != std::bit_cast<std::uint64_t>(*constant[c])) {
        // Values are compared by their bits: 0.0 and -0.0 count as different, while a NaN repeated
        // with the same bits counts as constant. Once a column varies, its constant stays empty.
        varies[c] = true;
        constant[c].reset();
      }
    }
    ++facts.rows;
    facts.endTime = t;
  }
  if (facts.rows == 0) throw InputError(displayName_ + ": the cycle has no data rows");
  facts.constantValue = constant;
  // Without this the run would start after the last row and get nothing.
  Rewind();
  return facts;
}

}  // namespace kivra::internal::drive
