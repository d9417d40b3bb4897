// Parameter sets as JSON text and files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "params/parameter_set.h"

namespace kivra::internal::params {

struct LoadResult {
  std::optional<ParameterSet> set;
  // Why there is no set: the key path and what is wrong, or the file that
  // could not be read.
  std::string message;
  bool unreadable = false;  // the file could not be read at all
};

LoadResult ReadParameterJson(std::string_view text);
LoadResult ReadParameterFile(const std::string& path);

// The set as the text of a file: every key, each number the shortest text
// that reads back to the same double.
std::string ParameterJson(const ParameterSet& set);

// Writes the text beside path and renames it into place. False with
// *message set when that fails; path then keeps what it held.
bool WriteParameterFile(const ParameterSet& set, const std::string& path, std::string* message);

// The deepest nesting of objects and lists a file may have (the format uses
// four levels); deeper files are refused before they are built.
inline constexpr int kMaxJsonNesting = 32;

// The only format_version this library reads and writes.
inline constexpr int kFormatVersion = 1;

}  // namespace kivra::internal::params
