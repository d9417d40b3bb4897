// Bad input (a cycle file, a profile name, a value): the message says what
// was wrong and where (file:line:column for files).
#pragma once

#include <stdexcept>
#include <string>

namespace kivra::internal::drive {

class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kivra::internal::drive
