#include "params/parameter_text.h"

#include <charconv>
#include <cmath>

namespace kivra::params {

std::string NumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  return std::string(text, result.ptr);
}

std::string Subscript(std::size_t i) {
  std::string text(1, '[');
  text.append(std::to_string(i));
  text.push_back(']');
  return text;
}

}  // namespace kivra::params
