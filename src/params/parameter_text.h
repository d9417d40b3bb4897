// Numbers as parameter files and messages write them.
#pragma once

#include <cstddef>
#include <string>

#include "support/number_text.h"

namespace kivra::internal::params {

using support::NumberText;

// "[i]", a position in a list.
std::string Subscript(std::size_t i);

}  // namespace kivra::internal::params
