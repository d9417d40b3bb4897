/*
 * Builds the bracketed index for messages: 7 gives "[7]".
 */
#include "params/parameter_text.h"


namespace kivra::internal::params {

std::string Subscript(std::size_t i) {
  std::string text(1, '[');
  text.append(std::to_string(i));
  text.push_back(']');
  return text;
}

}  // namespace kivra::internal::params
