// Cycle files as loggers and other tools write them: what is read, and what
// is refused with which message.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "drive/cycle_file.h"
#include "drive/input_error.h"
#include "support/temp_dir.h"

namespace kivra::internal::drive {
namespace {

// Checks how CycleFile turns cycle text into rows. A test writes its text as cycle.csv inside a
// fresh ScopedTempDir, opens it, then drives it through Next and Scan and compares the outcome
// with expected rows or with part of an error message. ReadAll gathers the rows into this struct
// so that a whole file compares at once. Two tables carry the accepted and refused texts; separate
// tests cover what Scan reports and a file of 50000 rows.
struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;  // time, then one value per column
};

// Reads from the file's current position until Next returns false and does not rewind. A second
// call on the same file therefore gets rows again only after a Scan, which goes back to the first
// row.
Rows ReadAll(CycleFile& file) {
  Rows r;
  for (const CycleColumn& c : file.columns()) r.columns.push_back(c.name);
  // Next gets a bare pointer, so the buffer must already hold one value for each column that the
  // file kept; the time comes back separately in t.
  std::vector<double> values(file.columns().size());
  double t = 0;
  while (file.Next(t, values.data())) {
    std::vector<double> row = {t};
    row.insert(row.end(), values.begin(), values.end());
    r.rows.push_back(row);
  }
  return r;
}

// Binary mode keeps the bytes as given, so the CRLF and LF cases differ on every platform. The
// temporary stream closes at the end of the statement, so the text is on disk before a CycleFile
// opens it. The name is relative, hence a ScopedTempDir is set up first.
void Write(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// kNone has to stay the first enumerator: some table entries give their option as {}, which is the
// value 0.
enum Option { kNone, kIgnoreUnknown, kShift, kSemicolon };

struct GoodCase {
  const char* name;
  std::string text;
  Option option;
  Rows expected;
};

// Turns on at most one setting per case. With kNone the delimiter keeps its default, and the
// semicolon and tab tables must still be read, so the separator is then found from the file
// itself.
CycleFileOptions Options(Option o) {
  CycleFileOptions options;
  options.ignoreUnknownColumns = o == kIgnoreUnknown;
  options.shiftTime = o == kShift;
  if (o == kSemicolon) options.delimiter = ';';
  return options;
}

// The result shared by most layouts: at 0 s 1.5 and 0.5, at 2 s -3 and 0.25. These values are
// exact in binary, so comparing the vectors with == needs no tolerance.
const Rows kTwoRows = {{"current1_A", "soc_init"}, {{0, 1.5, 0.5}, {2, -3, 0.25}}};

TEST(CycleFile, ReadsTheLayoutsLoggersWrite) {
  // In the shift case the first time, -1.5, becomes 0 and both rows at 0.5 become 2, so the step
  // change survives. In the long-line case "0,1.5,0.5" is 9 bytes and the padding fills the line
  // to exactly kMaxCycleLineBytes; the carriage return after it must not count towards the limit.
  const GoodCase cases[] = {
      {"comma", "time_s,current1_A,soc_init\n0,1.5,0.5\n2,-3,0.25\n", kNone, kTwoRows},
      {"semicolon", "time_s;current1_A;soc_init\n0;1.5;0.5\n2;-3;0.25\n", kNone, kTwoRows},
      {"tab", "time_s\tcurrent1_A\tsoc_init\n0\t1.5\t0.5\n2\t-3\t0.25\n", kNone, kTwoRows},
      {"given delimiter", "time_s;current1_A;soc_init\n0;1.5;0.5\n2;-3;0.25\n", kSemicolon,
       kTwoRows},
      {"comments, blank lines, BOM, CRLF",
       "\xEF\xBB\xBF# logger export\r\n\r\ntime_s,current1_A,soc_init\r\n# units: s, A, -\r\n"
       "0,1.5,0.5\r\n  # pause\r\n\r\n2,-3,0.25\r\n",
       kNone, kTwoRows},
      {"quoted cells", "\"time_s\",\"current1_A\", \"soc_init\"\n\"0\",1.5,\"0.5\"\n2,-3,0.25\n", {},
       kTwoRows},
      {"quoted header with the delimiter inside", "\"time_s\";\"current1_A\";\"soc_init\"\n"
       "0;1.5;0.5\n2;-3;0.25\n", kNone, kTwoRows},
      {"trailing empty column", "time_s,current1_A,soc_init,\n0,1.5,0.5,\n2,-3,0.25\n", {},
       kTwoRows},
      {"trailing delimiter on rows only", "time_s,current1_A,soc_init\n0,1.5,0.5,\n2,-3,0.25,\n",
       kNone, kTwoRows},
      {"unknown column ignored", "time_s,current1_A,speed_kmh,soc_init\n0,1.5,88,0.5\n"
       "2,-3,x,0.25\n", kIgnoreUnknown, kTwoRows},
      {"equal times are a step change", "time_s,current1_A\n0,1\n5,1\n5,-2\n5,7\n9,0\n", kNone,
       {{"current1_A"}, {{0, 1}, {5, 1}, {5, -2}, {5, 7}, {9, 0}}}},
      {"shifted to start at 0", "time_s,current1_A\n-1.5,1\n0.5,2\n0.5,3\n", kShift,
       {{"current1_A"}, {{0, 1}, {2, 2}, {2, 3}}}},
      {"no final line end", "time_s,power_kW\n0,2", kNone, {{"power_kW"}, {{0, 2}}}},
      {"a line as long as allowed, then CRLF",
       "time_s,current1_A,soc_init\n0,1.5,0.5" + std::string(kMaxCycleLineBytes - 9, ' ') +
           "\r\n2,-3,0.25\n",
       kNone, kTwoRows},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir dir;
    Write("cycle.csv", c.text);
    CycleFile file("cycle.csv", "cycle.csv", Options(c.option));
    // Reading to the end before the scan matters: Scan then starts from an exhausted file and must
    // still count from the first row.
    const Rows got = ReadAll(file);
    EXPECT_EQ(got.columns, c.expected.columns);
    EXPECT_EQ(got.rows, c.expected.rows);
    // The scan reads every row and rewinds: the rows come again.
    const CycleFacts facts = file.Scan();
    EXPECT_EQ(facts.rows, static_cast<long long>(c.expected.rows.size()));
    // The end time is the last row's time after any shift, so 2 in the shift case, not 0.5. The
    // lookup needs at least one expected row.
    EXPECT_EQ(facts.endTime, c.expected.rows.back()[0]);
    EXPECT_EQ(ReadAll(file).rows, c.expected.rows);
  }
}

// Ambient temperature is 30 in both rows and is reported as constant; the current goes from 1 to 2
// and has no constant value. The speed column is constant too, but being ignored it takes no slot,
// which leaves two entries. Its name starts at column 34, after 7, 15 and 11 bytes of earlier
// cells and commas.
TEST(CycleFile, ScanTellsConstantColumnsAndWarnsOfIgnoredOnes) {
  test::ScopedTempDir dir;
  Write("cycle.csv", "time_s,ambient_temp_C,current1_A,speed\n0,30,1,1\n1,30,2,1\n");
  CycleFile file("cycle.csv", "cycle.csv", Options(kIgnoreUnknown));
  const CycleFacts facts = file.Scan();
  ASSERT_EQ(facts.constantValue.size(), 2u);
  EXPECT_EQ(facts.constantValue[0], 30.0);
  EXPECT_FALSE(facts.constantValue[1].has_value());
  ASSERT_EQ(file.warnings().size(), 1u);
  EXPECT_EQ(file.warnings()[0], "cycle.csv:1:34: unknown column 'speed' (column ignored)");
}

// The message is a fragment that must occur in the error text, so an entry may leave out the end
// of a long message.
struct BadCase {
  const char* name;
  std::string text;
  const char* message;
};

TEST(CycleFile, RefusesWithFileLineAndColumn) {
  // Columns count from 1 and point at the start of the cell, leading blanks included: in "1, 2x"
  // the cell begins at column 3 although the text quoted is '2x'. For text after a closing quote
  // the position is that of the stray text, column 9 after the 8 bytes of the quoted name. The
  // overlong row is 3 bytes plus kMaxCycleLineBytes - 2 spaces, one more than allowed.
  const BadCase cases[] = {
      {"empty", "", "cycle.csv: the cycle file is empty (no header row)"},
      {"comments only", "# nothing\n\n", "cycle.csv: the cycle file is empty"},
      {"header only", "time_s,current1_A\n", "cycle.csv: the cycle has no data rows"},
      {"misspelt input", "time_s,curent1_A\n0,1\n",
       "cycle.csv:1:8: unknown column 'curent1_A'; did you mean 'current1_A'?"},
      {"wrong case", "Time_s,current1_A\n0,1\n",
       "cycle.csv:1:1: unknown column 'Time_s'; did you mean 'time_s'?"},
      {"unrelated name", "time_s,speed_kmh\n0,1\n", "cycle.csv:1:8: unknown column 'speed_kmh'; "
       "expected time_s"},
      {"an output", "time_s,batt_volts_V\n0,1\n",
       "cycle.csv:1:8: 'batt_volts_V' is an output of the model, not an input"},
      {"no time column", "current1_A\n1\n", "cycle.csv:1:1: the header has no time_s column"},
      {"other separator", "time_s|current1_A\n0|1\n",
       "cycle.csv:1:1: the header 'time_s|current1_A' is one cell: separate its cells by ',', "
       "';' or tab"},
      {"duplicate", "time_s,soc_init,soc_init\n0,1,1\n",
       "cycle.csv:1:17: column 'soc_init' appears twice"},
      {"power and current", "time_s,current1_A,power_kW\n0,1,1\n",
       "cycle.csv:1:19: columns power_kW and current1_A both give the current"},
      {"nameless middle column", "time_s,,current1_A\n0,1,2\n",
       "cycle.csv:1:8: column 2 of the header has no name"},
      {"unclosed quote", "\"time_s,current1_A\n0,1\n",
       "cycle.csv:1:1: the quote that opens this cell is not closed"},
      {"text after a quote", "\"time_s\"x,current1_A\n0,1\n",
       "cycle.csv:1:9: text after the closing quote of a cell"},
      {"not a number", "time_s,current1_A\n0,1\n1, 2x\n",
       "cycle.csv:3:3: '2x' in column current1_A is not a number"},
      {"decimal comma", "time_s;current1_A\n0;1,5\n",
       "cycle.csv:2:3: '1,5' in column current1_A is not a number (write the decimal point as '.')"},
      {"empty cell", "time_s,current1_A\n0,\n",
       "cycle.csv:2:3: '' in column current1_A is not a number"},
      {"short row", "time_s,current1_A\n0,1\n1\n",
       "cycle.csv:3:1: row has 1 cells, the header names 2 columns"},
      {"long row", "time_s,current1_A\n0,1,2\n",
       "cycle.csv:2:1: row has 3 cells, the header names 2 columns"},
      {"value under the empty column", "time_s,current1_A,\n0,1,2\n",
       "cycle.csv:2:5: a value under the header's empty last column"},
      {"time falls back", "time_s,current1_A\n0,1\n2,2\n1.5,3\n",
       "cycle.csv:4:1: time_s must not decrease from row to row: 1.5 follows 2"},
      {"time not finite", "time_s,current1_A\n0,1\nnan,2\n",
       "cycle.csv:3:1: time_s must be a finite number, got 'nan'"},
      {"time beyond the double range", "time_s,current1_A\n0,1\n1e999,2\n",
       "cycle.csv:3:1: time_s must be a finite number, got '1e999'"},
      {"late start", "time_s,current1_A\n5,1\n9,0\n",
       "cycle.csv:2:1: the cycle starts at 5 s, not at 0; start its times at 0, or give "
       "--shift-time to move every time by -5 s"},
      {"negative start", "time_s,current1_A\n-2,1\n9,0\n",
       "cycle.csv:2:1: the cycle starts at -2 s, not at 0"},
      {"line one byte too long", "time_s,current1_A\n0,1\n1,2" +
           std::string(kMaxCycleLineBytes - 2, ' ') + "\n",
       "cycle.csv:3: line longer than 1048576 bytes"},
      {"header too long", "time_s,current1_A" + std::string(kMaxCycleLineBytes, ' ') + "\n",
       "cycle.csv:1: line longer than 1048576 bytes"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir dir;
    Write("cycle.csv", c.text);
    // Opening and scanning share one try block, so a case passes whichever of them throws. An
    // exception of another type is not caught here and fails the test.
    try {
      CycleFile file("cycle.csv", "cycle.csv");
      file.Scan();
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(CycleFile, LongFilesAreReadInChunksAcrossLineBoundaries) {
  test::ScopedTempDir dir;
  std::string text = "time_s,current1_A\n";
  const int rows = 50000;  // several read chunks, lines split between them
  // Row i has time i + 0.5 and value i % 97. The changing number of digits varies the line length,
  // so line ends do not fall at regular offsets.
  for (int i = 0; i < rows; ++i) text += std::to_string(i) + ".5," + std::to_string(i % 97) + "\n";
  // The header with its line end is 18 bytes, so this overwrites the "0.5" of row 0. Without it
  // the cycle would start at 0.5 s and be refused as a late start. The replacement has the same
  // length, so nothing after it moves.
  text.replace(18, 3, "0.0");  // the first time is 0
  Write("cycle.csv", text);
  CycleFile file("cycle.csv", "cycle.csv");
  const CycleFacts facts = file.Scan();
  EXPECT_EQ(facts.rows, rows);
  // The last row is i = 49999, at 49999.5 s.
  EXPECT_EQ(facts.endTime, rows - 0.5);
  const Rows all = ReadAll(file);
  ASSERT_EQ(all.rows.size(), static_cast<std::size_t>(rows));
  // Row 0 is left out because its time was changed to 0 and no longer fits i + 0.5.
  for (int i = 1; i < rows; ++i) {
    ASSERT_EQ(all.rows[i], (std::vector<double>{i + 0.5, static_cast<double>(i % 97)})) << i;
  }
}

}  // namespace
}  // namespace kivra::internal::drive
