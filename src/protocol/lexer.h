// Splits protocol text into tokens, keeping the line and column of each.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace kivra::internal::protocol {

enum class TokenKind {
  kEnd,
  kNewline,
  kSemicolon,
  kOpenBrace,
  kCloseBrace,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kSlash,
  kPercent,
  kBar,
  kNumber,
  kWord,
  kOther,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;
  SourcePos pos;
  std::size_t begin = 0;  // byte offsets of the token in the whole text
  std::size_t end = 0;
  double number = 0.0;    // kNumber only
};

// How a token reads in "found ..." (e.g. "'mins'", "end of line").
std::string Found(const Token& token);

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  const Token& Peek();
  Token Next();

  // A file name: a double-quoted name, or everything up to a blank, ';',
  // '}', '#' or the end of the line. Returns a kWord token (without the
  // quotes), or kEnd when there is none.
  Token ReadPath();

  // Offset just past the last token taken with Next or ReadPath.
  std::size_t LastEnd() const { return lastEnd_; }
  // Position of the next character not yet read (blanks skipped).
  SourcePos HerePos();

  std::string_view Slice(std::size_t begin, std::size_t end) const {
    return text_.substr(begin, end - begin);
  }

 private:
  Token Scan();
  void SkipBlanks();
  void Advance();

  std::string_view text_;
  std::size_t offset_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::optional<Token> peeked_;
  std::size_t lastEnd_ = 0;
};

}  // namespace kivra::internal::protocol
