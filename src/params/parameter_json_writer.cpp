// Writes a parameter set as JSON: the scalars, then each group with its
// breakpoints and tables, one innermost list per line.
#include <cmath>

#include <nlohmann/json.hpp>

#include "params/parameter_file.h"
#include "params/parameter_text.h"
#include "support/atomic_file.h"

namespace kivra::internal::params {

namespace {

// A negative zero keeps its sign through a reader only with a fraction part.
std::string JsonNumber(double v) {
  // The comparison is true for both zeros, so signbit has to tell them apart.
  if (v == 0.0 && std::signbit(v)) return "-0.0";
  return NumberText(v);
}

// Bytes that are not valid UTF-8 become the replacement character; with the default handler dump
// would throw on them.
std::string JsonString(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The nested lists of one table from dimension depth on, starting at
// values[offset]; returns the offset after them.
size_t WriteNested(std::string& out, const std::vector<double>& values,
                   const std::vector<uint32_t>& shape, size_t depth, size_t offset,
                   const std::string& indent) {
  // The last dimension goes on one line. shape must have at least one extent.
  if (depth + 1 == shape.size()) {
    out += "[";
    for (uint32_t i = 0; i < shape[depth]; ++i) {
      if (i > 0) out += ", ";
      out += JsonNumber(values[offset++]);
    }
    out += "]";
    return offset;
  }
  out += "[\n";
  for (uint32_t i = 0; i < shape[depth]; ++i) {
    out += indent + "  ";
    // The offset is handed on from row to row: with shape {2, 3} the first row takes values 0 to 2
    // and returns 3, where the second starts.
    offset = WriteNested(out, values, shape, depth + 1, offset, indent + "  ");
    out += i + 1 < shape[depth] ? ",\n" : "\n";
  }
  out += indent + "]";
  return offset;
}

}  // namespace

std::string ParameterJson(const ParameterSet& set) {
  const ParameterData& d = set.data();
  std::string out = "{\n  \"format_version\": " + std::to_string(kFormatVersion) + ",\n";
  // Empty texts are left out, which the reader accepts since it does not require them.
  if (!d.name.empty()) out += "  \"name\": " + JsonString(d.name) + ",\n";
  if (!d.description.empty()) out += "  \"description\": " + JsonString(d.description) + ",\n";
  if (!d.source.empty()) out += "  \"source\": " + JsonString(d.source) + ",\n";
  out += std::string("  \"") + kChargeLimitKey + "\": " +
         (d.chargeLimitFollowsCapacity ? std::string("\"") + kChargeLimitFollowsCapacity + "\""
                                       : JsonNumber(d.chargeLimit_As)) +
         ",\n";
  out += std::string("  \"") + kThermalMassFloorKey + "\": " + JsonNumber(d.thermalMassFloor_JK) +
         ",\n";
  // No comma or newline yet: the loop adds them when it opens the first group.
  out += std::string("  \"") + kHeatLagKey + "\": " + JsonNumber(d.heatLagTimeConstant_s);
  const char* group = nullptr;
  for (int key = 0; key < kParamKeyCount; ++key) {
    const KeySpec& keyDef = KeyDef(key);
    // Groups are compared by text. The keys of a group must be adjacent in key order, or the group
    // would be opened twice and the reader would refuse the file as given twice.
    if (group == nullptr || std::string(group) != keyDef.group) {
      out += group == nullptr ? ",\n" : "\n  },\n";
      group = keyDef.group;
      out += std::string("  \"") + group + "\": {\n";
    } else {
      out += ",\n";
    }
    out += std::string("    \"") + keyDef.name + "\": ";
    WriteNested(out, d.values[key], d.shapes[key], 0, 0, "    ");
  }
  // Ends the last key's line and closes the last group, which the loop leaves open, then the whole
  // object.
  out += "\n  }\n}\n";
  return out;
}

// The text is complete before the file is touched. message may be null, and is left alone on
// success.
bool WriteParameterFile(const ParameterSet& set, const std::string& path, std::string* message) {
  const std::string text = ParameterJson(set);
  if (support::WriteFileAtomically(path, text)) return true;
  if (message != nullptr) *message = path + ": cannot be written";
  return false;
}

}  // namespace kivra::internal::params
