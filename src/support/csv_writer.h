// CSV rows: fields separated by commas, rows ended by '\n', numbers in the
// shortest round-trip form, text fields quoted when they hold a comma, a
// double quote or a line break (quotes inside doubled).
#pragma once

#include <string>
#include <string_view>

namespace kivra::internal::support {

class CsvWriter {
 public:
  void Text(std::string_view text);
  void Number(double value);
  void Integer(long long value);
  void EndRow();

  template <class Names>
  void Header(const Names& names) {
    for (const auto& name : names) Text(name);
    EndRow();
  }

  // The rows so far; Clear() after handing them on keeps the buffer.
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  void Separate();

  std::string text_;
  bool rowStarted_ = false;
};

}  // namespace kivra::internal::support
