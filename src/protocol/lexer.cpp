/*
 * Cuts protocol text into tokens on demand, one token ahead at most. Peek scans a token and keeps
 * it, and Next hands that token out or scans a new one. Blanks and '#' comments are skipped, while
 * line ends come out as tokens because they separate steps. Token text is a view into the caller's
 * text, which must outlive the lexer and its tokens. ReadPath works on raw characters from the
 * current offset, so it has to be called while no token is peeked.
 */
#include "protocol/lexer.h"

#include <charconv>

namespace kivra::internal::protocol {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordStart(char c) {
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative. Counting
  // them as letters keeps a UTF-8 word in one token.
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}

bool IsWordPart(char c) { return IsWordStart(c) || IsDigit(c); }

}  // namespace

std::string Found(const Token& token) {
  switch (token.kind) {
    case TokenKind::kEnd:
      return "end of input";
    case TokenKind::kNewline:
      return "end of line";
    default: {
      std::string s;
      s.reserve(token.text.size() + 2);
      s.push_back('\'');
      s.append(token.text);
      s.push_back('\'');
      return s;
    }
  }
}

// One character forward; columns count characters, so the continuation
// bytes of a UTF-8 sequence do not move the column.
void Lexer::Advance() {
  // Reads without a bounds check, so callers make sure that offset_ is below the text size.
  const char c = text_[offset_++];
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
    ++column_;
  }
}

void Lexer::SkipBlanks() {
  while (offset_ < text_.size()) {
    const char c = text_[offset_];
    if (c == ' ' || c == '\t' || c == '\r') {
      Advance();
    } else if (c == '#') {
      while (offset_ < text_.size() && text_[offset_] != '\n') Advance();
    } else {
      break;
    }
  }
}

SourcePos Lexer::HerePos() {
  // Once a token is peeked, offset_ is already past it, so the token's own start is the next
  // unread place.
  if (peeked_) return peeked_->pos;
  SkipBlanks();
  return SourcePos{line_, column_};
}

const Token& Lexer::Peek() {
  if (!peeked_) peeked_ = Scan();
  return *peeked_;
}

Token Lexer::Next() {
  Token t = peeked_ ? *peeked_ : Scan();
  peeked_.reset();
  // The end token leaves lastEnd_ alone, so a slice up to LastEnd stops at the last real token and
  // leaves out trailing blanks and comments.
  if (t.kind != TokenKind::kEnd) lastEnd_ = t.end;
  return t;
}

Token Lexer::Scan() {
  SkipBlanks();
  Token t;
  t.pos = SourcePos{line_, column_};
  t.begin = offset_;
  if (offset_ >= text_.size()) {
    t.kind = TokenKind::kEnd;
    t.end = offset_;
    return t;
  }
  const char c = text_[offset_];
  const char next = offset_ + 1 < text_.size() ? text_[offset_ + 1] : '\0';
  auto single = [&](TokenKind kind) {
    Advance();
    t.kind = kind;
  };
  // A sign belongs to the number only when a digit, or a point and a digit, follows: "-.5" is one
  // number, while a lone "-" becomes kOther.
  const bool numberStart = IsDigit(c) || (c == '.' && IsDigit(next)) ||
                           ((c == '-' || c == '+') &&
                            (IsDigit(next) || (next == '.' && offset_ + 2 < text_.size() &&
                                               IsDigit(text_[offset_ + 2]))));
  if (numberStart) {
    std::size_t i = offset_;
    if (text_[i] == '-' || text_[i] == '+') ++i;
    while (i < text_.size() && IsDigit(text_[i])) ++i;
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      while (i < text_.size() && IsDigit(text_[i])) ++i;
    }
    // An exponent only when digits follow, so that "1e" stays a number and a word.
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
      if (j < text_.size() && IsDigit(text_[j])) {
        while (j < text_.size() && IsDigit(text_[j])) ++j;
        i = j;
      }
    }
    // std::from_chars accepts a leading '-' but not a '+', so the plus sign is stepped over.
    const std::size_t first = text_[offset_] == '+' ? offset_ + 1 : offset_;
    std::from_chars(text_.data() + first, text_.data() + i, t.number);
    while (offset_ < i) Advance();
    t.kind = TokenKind::kNumber;
  } else if (IsWordStart(c)) {
    while (offset_ < text_.size() && IsWordPart(text_[offset_])) Advance();
    t.kind = TokenKind::kWord;
  } else if (c == '<') {
    single(TokenKind::kLess);
    if (offset_ < text_.size() && text_[offset_] == '=') single(TokenKind::kLessEqual);
  } else if (c == '>') {
    single(TokenKind::kGreater);
    if (offset_ < text_.size() && text_[offset_] == '=') single(TokenKind::kGreaterEqual);
  } else {
    switch (c) {
      case '\n': single(TokenKind::kNewline); break;
      case ';': single(TokenKind::kSemicolon); break;
      case '{': single(TokenKind::kOpenBrace); break;
      case '}': single(TokenKind::kCloseBrace); break;
      case '/': single(TokenKind::kSlash); break;
      case '%': single(TokenKind::kPercent); break;
      case '|': single(TokenKind::kBar); break;
      default:
        // One whole character, UTF-8 continuation bytes included.
        Advance();
        while (offset_ < text_.size() &&
               (static_cast<unsigned char>(text_[offset_]) & 0xC0) == 0x80) {
          Advance();
        }
        t.kind = TokenKind::kOther;
        break;
    }
  }
  t.end = offset_;
  t.text = text_.substr(t.begin, t.end - t.begin);
  if (t.kind == TokenKind::kNewline) t.text = "\\n";
  return t;
}

Token Lexer::ReadPath() {
  peeked_.reset();
  SkipBlanks();
  Token t;
  t.pos = SourcePos{line_, column_};
  t.begin = offset_;
  t.kind = TokenKind::kWord;
  if (offset_ < text_.size() && text_[offset_] == '"') {
    Advance();
    const std::size_t nameBegin = offset_;
    while (offset_ < text_.size() && text_[offset_] != '"' && text_[offset_] != '\n') Advance();
    if (offset_ >= text_.size() || text_[offset_] != '"') {
      // begin still points at the opening quote, which lets ParseRun tell an unclosed name from an
      // absent one.
      t.kind = TokenKind::kEnd;  // no closing quote
      t.end = offset_;
      return t;
    }
    // The text leaves out the quotes, but begin and end include them, so a step's own text keeps
    // the name as written.
    t.text = text_.substr(nameBegin, offset_ - nameBegin);
    Advance();
  } else {
    while (offset_ < text_.size()) {
      const char c = text_[offset_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '}' || c == '#') {
        break;
      }
      Advance();
    }
    t.text = text_.substr(t.begin, offset_ - t.begin);
    if (t.text.empty()) t.kind = TokenKind::kEnd;
  }
  t.end = offset_;
  if (t.kind != TokenKind::kEnd) lastEnd_ = t.end;
  return t;
}

}  // namespace kivra::internal::protocol
