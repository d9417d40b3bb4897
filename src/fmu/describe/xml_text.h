// Text helpers for the generated XML and HTML.
#pragma once

#include <string>

#include "support/number_text.h"

namespace kivra::internal::fmu {

// &, <, >, " and ' as entities.
inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The shortest text that reads back to exactly this double.
inline std::string Shortest(double value) { return support::NumberText(value); }

}  // namespace kivra::internal::fmu
