// Numbers as parameter files and messages write them.
#pragma once

#include <cstddef>
#include <string>

namespace kivra::params {

// 17 significant digits in the C locale's form (reads back to the same
// double); "nan", "inf", "-inf" for the non-finite values.
std::string NumberText(double value);

// "[i]", a position in a list.
std::string Subscript(std::size_t i);

}  // namespace kivra::params
