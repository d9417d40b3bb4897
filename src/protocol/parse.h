// Reading a protocol from its text.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace kivra::internal::protocol {

// A protocol text that does not follow the language. what() reads
// "SOURCE:LINE:COLUMN: expected ..., found ...".
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(const std::string& source, SourcePos pos, const std::string& message);
  SourcePos pos() const { return pos_; }
  // The message without the source and position.
  const std::string& message() const { return message_; }

 private:
  SourcePos pos_;
  std::string message_;
};

// The most Repeat blocks one step may be inside; a deeper one is refused at
// its line:column.
inline constexpr int kMaxRepeatNesting = 32;

// Parses a whole protocol: steps one per line or separated by ';'. source
// names the text in messages; Run paths are resolved against base_dir.
Protocol ParseProtocol(std::string_view text, const std::string& source = "protocol",
                       const std::filesystem::path& base_dir = {});

// A protocol file that cannot be read; the message names the file and the
// system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and parses a protocol file; Run paths are taken relative to the
// file's folder. Throws SyntaxError, or FileError when the file cannot be
// read.
Protocol ReadProtocolFile(const std::filesystem::path& path);

}  // namespace kivra::internal::protocol
