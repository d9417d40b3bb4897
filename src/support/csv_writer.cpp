/*
 * Each field method calls Separate first, which writes the comma owed to the previous field, so a
 * row never starts or ends with a separator.
 */
#include "support/csv_writer.h"

#include <charconv>

#include "support/number_text.h"

namespace kivra::internal::support {

void CsvWriter::Separate() {
  if (rowStarted_) text_ += ',';
  rowStarted_ = true;
}

void CsvWriter::Text(std::string_view text) {
  Separate();
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    text_ += text;
    return;
  }
  text_ += '"';
  for (char c : text) {
    // Doubling the inner quote turns a"b into "a""b".
    if (c == '"') text_ += '"';
    text_ += c;
  }
  text_ += '"';
}

void CsvWriter::Number(double value) {
  Separate();
  char buffer[kMaxNumberText];
  text_.append(buffer, FormatNumber(buffer, value));
}

void CsvWriter::Integer(long long value) {
  Separate();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char buffer[24];
  text_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void CsvWriter::EndRow() {
  text_ += '\n';
  rowStarted_ = false;
}

}  // namespace kivra::internal::support
