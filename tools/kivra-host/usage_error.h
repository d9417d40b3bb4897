// Bad usage or bad input: reported before the library is touched, exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace kivra::internal::host {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kivra::internal::host
