// Reads a parameter set from JSON: every key known, present and of the
// right type and nesting here; the rules on the values in Validate.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "params/parameter_file.h"
#include "params/parameter_text.h"

namespace kivra::internal::params {

namespace {

using Json = nlohmann::ordered_json;

struct ReadError {
  std::string message;
};

// Unwinds to ReadParameterJson, which turns the message into the result's; a call outside that try
// block would let the exception escape.
[[noreturn]] void Fail(const std::string& message) { throw ReadError{message}; }

// Takes whole numbers as well as fractions and converts both to double; path serves only the error
// message.
double NumberAt(const Json& v, const std::string& path) {
  if (!v.is_number()) Fail(path + ": expected a number, found " + std::string(v.type_name()));
  return v.get<double>();
}

// Marks a dimension that no list has reached yet. Flatten refuses lists longer than half this
// value, so no real extent can equal it.
constexpr uint32_t kUnset = std::numeric_limits<uint32_t>::max();

// Appends the numbers of a nested array of the given rank, first index
// outermost, and records the extent of each dimension; every array at one
// depth must have the same length.
void Flatten(const Json& v, int depth, int rank, const std::string& path,
             std::vector<double>& out, std::vector<uint32_t>& shape) {
  // Below the last dimension only a number fits, so a list nested too deep is refused by NumberAt.
  if (depth == rank) {
    out.push_back(NumberAt(v, path));
    return;
  }
  if (!v.is_array()) {
    const char* what = rank - depth == 1 ? "a list of numbers" : "a nested list (a table)";
    Fail(path + ": expected " + what + ", found " + std::string(v.type_name()));
  }
  if (v.size() > std::numeric_limits<uint32_t>::max() / 2) Fail(path + ": too many values");
  const auto n = static_cast<uint32_t>(v.size());
  // The first list met at a depth fixes the extent and later ones must match it. For [[1, 2], [3]]
  // the first row sets shape[1] to 2, and the second fails with 1 value against 2.
  if (shape[depth] == kUnset) {
    shape[depth] = n;
  } else if (shape[depth] != n) {
    Fail(path + ": has " + std::to_string(n) + " values, the lists before it at this depth have " +
         std::to_string(shape[depth]));
  }
  // Depth first, so the last index varies fastest: [[1, 2], [3, 4]] appends 1, 2, 3, 4 with shape
  // {2, 2}. WriteNested reads the values in this same order.
  for (uint32_t i = 0; i < n; ++i) Flatten(v[i], depth + 1, rank, path + Subscript(i), out, shape);
}

int FindKey(const std::string& group, const std::string& name) {
  for (int key = 0; key < kParamKeyCount; ++key) {
    if (group == KeyDef(key).group && name == KeyDef(key).name) return key;
  }
  return -1;
}

bool IsGroup(const std::string& group) {
  for (int key = 0; key < kParamKeyCount; ++key) {
    if (group == KeyDef(key).group) return true;
  }
  return false;
}

std::string TextAt(const Json& v, const std::string& path) {
  if (!v.is_string()) Fail(path + ": expected a string, found " + std::string(v.type_name()));
  return v.get<std::string>();
}

// Keys may come in any order, so the loop only notes which were present and the checks after it
// find the missing ones. The name, description and source are optional and have no flag.
ParameterData ReadDocument(const Json& root) {
  if (!root.is_object()) {
    Fail("(top level): expected a JSON object, found " + std::string(root.type_name()));
  }
  ParameterData data;
  std::vector<bool> present(kParamKeyCount, false);
  bool haveVersion = false;
  bool haveChargeLimit = false;
  bool haveFloor = false;
  bool haveLag = false;
  for (const auto& [key, value] : root.items()) {
    if (key == "format_version") {
      // Needs an integer token: 1.0 is refused although it equals 1.
      if (!value.is_number_integer() || value.get<int64_t>() != kFormatVersion) {
        Fail("format_version: must be " + std::to_string(kFormatVersion) + ", found " +
             value.dump());
      }
      haveVersion = true;
    } else if (key == "name") {
      data.name = TextAt(value, key);
    } else if (key == "description") {
      data.description = TextAt(value, key);
    } else if (key == "source") {
      data.source = TextAt(value, key);
    } else if (key == kChargeLimitKey) {
      if (value.is_string()) {
        if (value.get<std::string>() != kChargeLimitFollowsCapacity) {
          Fail(std::string(kChargeLimitKey) + ": expected a number or \"" +
               kChargeLimitFollowsCapacity + "\", found " + value.dump());
        }
        // chargeLimit_As is left alone here; the flag tells that no number was given.
        data.chargeLimitFollowsCapacity = true;
      } else if (value.is_number()) {
        data.chargeLimit_As = value.get<double>();
      } else {
        Fail(std::string(kChargeLimitKey) + ": expected a number or \"" +
             kChargeLimitFollowsCapacity + "\", found " + std::string(value.type_name()));
      }
      haveChargeLimit = true;
    } else if (key == kThermalMassFloorKey) {
      data.thermalMassFloor_JK = NumberAt(value, kThermalMassFloorKey);
      haveFloor = true;
    } else if (key == kHeatLagKey) {
      data.heatLagTimeConstant_s = NumberAt(value, kHeatLagKey);
      haveLag = true;
    } else if (IsGroup(key)) {
      if (!value.is_object()) {
        Fail(key + ": expected an object, found " + std::string(value.type_name()));
      }
      for (const auto& [name, member] : value.items()) {
        // The key is known to be a group by now, so a miss here is a wrong name inside it and is
        // reported with both parts.
        const int k = FindKey(key, name);
        if (k < 0) Fail(key + "." + name + ": unknown key");
        std::vector<uint32_t> shape(KeyDef(k).rank, kUnset);
        // Flatten appends, so whatever the slot held must go first.
        data.values[k].clear();
        Flatten(member, 0, KeyDef(k).rank, KeyPath(k), data.values[k], shape);
        for (uint32_t& extent : shape) {
          // For a table of rank 2, an empty list [] sets the first extent to 0 and never reaches
          // the second, giving {0, 0} instead of a huge extent.
          if (extent == kUnset) extent = 0;  // below an empty list
        }
        data.shapes[k] = std::move(shape);
        present[k] = true;
      }
    } else {
      Fail(key + ": unknown key");
    }
  }
  // These run after the whole loop, so an unknown key or a wrong type is reported before a missing
  // key.
  if (!haveVersion) Fail("format_version: required key missing");
  for (int k = 0; k < kParamKeyCount; ++k) {
    if (!present[k]) Fail(KeyPath(k) + ": required key missing");
  }
  if (!haveChargeLimit) Fail(std::string(kChargeLimitKey) + ": required key missing");
  if (!haveFloor) Fail(std::string(kThermalMassFloorKey) + ": required key missing");
  if (!haveLag) Fail(std::string(kHeatLagKey) + ": required key missing");
  return data;
}

// Carries no position, because the parser's callback is not told one; ReadParameterJson walks the
// text again with FindInText to find it.
struct TooDeep {};

// Watches the parse: refuses nesting deeper than kMaxJsonNesting before the
// value grows deeper (copying a value recurses once per level), counts the
// numbers read (to find one the parser could not convert), and notes the
// first key given twice (the parser would keep the last).
class ParseWatch {
 public:
  // Called by the parser for each event. Depth is the number of objects and lists already open, so
  // the outermost has 0 and the bracket that would open level 33 is refused. Returning true keeps
  // the value; false would drop it from the result.
  bool operator()(int depth, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if ((event == E::object_start || event == E::array_start) && depth >= kMaxJsonNesting) {
      throw TooDeep{};
    }
    // Only objects get an entry, so a path built from names_ has no list indexes.
    if (event == E::object_start) {
      seen_.emplace_back();
      names_.emplace_back();
    } else if (event == E::object_end && !seen_.empty()) {
      seen_.pop_back();
      names_.pop_back();
    } else if (event == E::key && !seen_.empty()) {
      const std::string name = parsed.get<std::string>();
      names_.back() = name;
      // insert reports false for a name this object already has. Joining the current key of each
      // open object gives a path such as group.name; first_ is then no longer empty, so later
      // repeats leave it alone.
      if (!seen_.back().insert(name).second && first_.empty()) {
        for (const std::string& part : names_) first_ += (first_.empty() ? "" : ".") + part;
      }
    } else if (event == E::value && parsed.is_number()) {
      // A number too large for a double makes the parser throw before this event, so the count
      // then equals that number's index from 0.
      ++numbers_;
    }
    return true;
  }
  // Path of the first key given twice; "" when there is none.
  const std::string& firstTwice() const { return first_; }
  std::size_t numbers() const { return numbers_; }

 private:
  // One entry per open object, innermost last: the keys seen in it and the key being read. Both
  // vectors must grow and shrink together.
  std::vector<std::set<std::string>> seen_;
  std::vector<std::string> names_;
  std::string first_;
  std::size_t numbers_ = 0;
};

// Where a token is in the text: its key path, line and column (from 1).
struct TextPlace {
  std::string path;
  std::string token;
  std::size_t line = 1;
  std::size_t column = 1;
};

// Only finds where a number ends; its form needs no check, since the parser has already accepted
// the text or read the token as a number.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Walks the tokens of a text the parser read up to that point, keeping the
// key path, to the first bracket that opens level maxDepth + 1 or the number
// with index numberIndex (from 0), whichever comes first.
TextPlace FindInText(std::string_view text, std::size_t maxDepth, std::size_t numberIndex) {
  // One open object or list. expectKey tells whether the next string is a key or a value; index is
  // the position within a list and is not used for objects.
  struct Level {
    bool object;
    bool expectKey;
    std::string key;
    std::size_t index;
  };
  std::vector<Level> levels;
  TextPlace place;
  std::size_t lineStart = 0;
  std::size_t numbers = 0;
  // Builds the path from the open levels, outermost first. It appends to place.path, so it may run
  // only once, and each call is returned at once.
  auto here = [&](std::size_t at, std::size_t length) {
    for (const Level& level : levels) {
      if (level.object) {
        place.path += (place.path.empty() ? "" : ".") + level.key;
      } else {
        place.path += Subscript(level.index);
      }
    }
    if (place.path.empty()) place.path = "(top level)";
    place.token = std::string(text.substr(at, length));
    // Counts bytes, so a character of several bytes moves the column by more than one.
    place.column = at - lineStart + 1;
    return place;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      ++place.line;
      lineStart = ++i;
    } else if (c == '"') {
      // Strings are skipped whole, so that brackets, commas and digits inside them do not count. A
      // backslash takes the next character with it, so an escaped quote does not end the string.
      const std::size_t start = ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (!levels.empty() && levels.back().object && levels.back().expectKey) {
        // A backslash as the last character makes i step past the end, hence the min. The key is
        // kept as written, with its escapes.
        levels.back().key = std::string(text.substr(start, std::min(i, text.size()) - start));
        levels.back().expectKey = false;
      }
      ++i;
    } else if (c == '{' || c == '[') {
      // Same test as in ParseWatch: with maxDepth levels open, this bracket would be one too many.
      if (levels.size() >= maxDepth) return here(i, 1);
      levels.push_back(Level{c == '{', c == '{', {}, 0});
      ++i;
    } else if (c == '}' || c == ']') {
      if (!levels.empty()) levels.pop_back();
      ++i;
    } else if (c == ',' && !levels.empty()) {
      // After a comma an object expects a key again, while a list moves on to its next index.
      levels.back().expectKey = levels.back().object;
      ++levels.back().index;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < text.size() && IsNumberChar(text[end])) ++end;
      // Compares before counting, so index 0 is the first number, in step with ParseWatch's count.
      if (numbers++ == numberIndex) return here(i, end - i);
      i = end;
    } else {
      ++i;
    }
  }
  // Neither was found: the place is the end of the text, with an empty token.
  return here(text.size(), 0);
}

std::string AtLine(const TextPlace& place) {
  return " (line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ")";
}

// nlohmann's message without its "[json.exception...] " prefix.
std::string ParseMessage(const std::exception& e) {
  std::string what = e.what();
  const size_t end = what.find("] ");
  return end == std::string::npos ? what : what.substr(end + 2);
}

}  // namespace

// Parses, refuses repeated keys, checks the structure and then hands the data to
// ParameterSet::Make. The inner try turns two parser failures into a Fail with a place; the outer
// one turns that and other JSON errors into the message, leaving set empty.
LoadResult ReadParameterJson(std::string_view text) {
  LoadResult result;
  try {
    ParseWatch watch;
    Json root;
    try {
      // The parser takes its callback by value; std::ref makes it use this watch, whose count and
      // repeated key are read afterwards.
      root = Json::parse(text.begin(), text.end(), std::ref(watch));
    } catch (const TooDeep&) {
      // SIZE_MAX as the number index switches that search off, so only the depth can stop the
      // walk.
      const TextPlace place = FindInText(text, static_cast<std::size_t>(kMaxJsonNesting), SIZE_MAX);
      Fail(place.path + ": nested deeper than " + std::to_string(kMaxJsonNesting) + " levels" +
           AtLine(place));
    } catch (const Json::out_of_range& e) {
      // 406 is the library's id for a number overflow. Others go on to the outer handler.
      if (e.id != 406) throw;
      // A number beyond the range of a double: the next one after those read.
      const TextPlace place = FindInText(text, SIZE_MAX, watch.numbers());
      Fail(place.path + ": " + place.token + " is beyond the range of a double" + AtLine(place));
    }
    // Must come from the watch, because root holds just one value for a repeated key.
    if (!watch.firstTwice().empty()) Fail(watch.firstTwice() + ": given twice");
    ParameterData data = ReadDocument(root);
    result.set = ParameterSet::Make(std::move(data), &result.message);
  } catch (const ReadError& e) {
    result.message = e.message;
  } catch (const Json::exception& e) {
    // Syntax errors, with line and column.
    result.message = "not valid JSON: " + ParseMessage(e);
  }
  return result;
}

// unreadable is set only when the file's bytes could not be had; a fault in the content leaves it
// false and gives a message that starts with the path.
LoadResult ReadParameterFile(const std::string& path) {
  const auto unreadable = [&](const char* reason) {
    LoadResult result;
    result.unreadable = true;
    result.message = path + ": cannot be read: " + reason;
    return result;
  };
  std::error_code ec;
  // Some platforms open a directory as a stream and fail only on reading, so it is tested first.
  // With ec a failed test does not throw but gives false, and the open below then reports the
  // reason.
  if (std::filesystem::is_directory(std::filesystem::path(path), ec)) {
    return unreadable("Is a directory");
  }
  // Cleared so that an older error is not reported as the reason. The standard does not promise
  // that a stream sets errno, hence the fallback text.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return unreadable(errno != 0 ? std::strerror(errno) : "cannot open");
  std::ostringstream text;
  // An empty file gives empty text, which the parser then refuses as not valid JSON.
  text << file.rdbuf();
  if (file.bad()) return unreadable("read error");
  LoadResult result = ReadParameterJson(text.str());
  if (!result.set) result.message = path + ": " + result.message;
  return result;
}

}  // namespace kivra::internal::params
