// CSV rows: text quoted only where a reader needs it, numbers in the
// shortest form.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/csv_writer.h"

namespace kivra::internal::support {
namespace {

// The second field shows that the separator still follows a quoted one. Spaces, semicolons and
// empty text cause no quotes; an inner quote is doubled.
TEST(CsvWriter, QuotesTextFieldsOnlyWhenTheyHoldASeparatorQuoteOrLineBreak) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"Rest for 10 s; until V < 3.0", "Rest for 10 s; until V < 3.0"},
  };
  for (const auto& c : cases) {
    CsvWriter csv;
    csv.Text(c.text);
    csv.Text("next");
    csv.EndRow();
    EXPECT_EQ(csv.text(), std::string(c.field) + ",next\n") << c.text;
  }
}

TEST(CsvWriter, WritesHeaderAndRowsWithNumbersAndIntegers) {
  CsvWriter csv;
  const std::vector<std::string> header = {"time_s", "volts_V", "step"};
  csv.Header(header);
  csv.Number(0.1 + 0.2);
  csv.Number(-0.0);
  // The smallest 64-bit integer is written as a subtraction because its digits without the sign do
  // not fit a long long.
  csv.Integer(-9223372036854775807LL - 1);
  csv.EndRow();
  csv.Number(std::numeric_limits<double>::quiet_NaN());
  csv.Number(1e15);
  csv.Integer(0);
  csv.EndRow();
  EXPECT_EQ(csv.text(),
            "time_s,volts_V,step\n"
            "0.30000000000000004,-0,-9223372036854775808\n"
            "nan,1e+15,0\n");
  // After Clear the same writer starts afresh: the header is not repeated and no comma is left in
  // front of the first number.
  csv.Clear();
  csv.Number(4.4);
  csv.EndRow();
  EXPECT_EQ(csv.text(), "4.4\n");
}

}  // namespace
}  // namespace kivra::internal::support
