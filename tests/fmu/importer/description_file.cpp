/*
 * Reads and writes the description as lines of fields split at white space, the first field being
 * the key. The reader collects variables in file order and attaches each range to the variable
 * read just before it, so the writer puts a range line directly after its variable. An unknown key
 * or an incomplete line stops the reading with the file and line number in error, and what was
 * read until then stays in out.
 */
#include "description_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kivra::internal::fmu_test {

// The reference points into variables and is good only until that vector changes.
const DescribedVariable& DescriptionFile::Get(const std::string& name) const {
  for (const DescribedVariable& v : variables) {
    if (v.name == name) return v;
  }
  std::fprintf(stderr, "the model description has no variable '%s'\n", name.c_str());
  std::abort();
}

bool ReadDescriptionFile(const std::filesystem::path& path, DescriptionFile& out,
                         std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path.string();
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "token") {
      fields >> out.token;
    } else if (key == "modelIdentifier") {
      fields >> out.model_identifier;
    } else if (key == "variable") {
      DescribedVariable v;
      fields >> v.value_reference >> v.type >> v.causality >> v.variability >> v.name;
      std::string start;
      // A quoted empty pair stands for an empty start, which keeps it apart from a variable
      // without any start.
      if (fields >> start) v.start = start == "\"\"" ? "" : start;
      // The name is the last required field, so an empty one reveals any shorter line. It also
      // reveals a value reference that is not a number, since the stream then fails for all later
      // fields.
      if (v.name.empty()) {
        error = path.string() + ":" + std::to_string(number) + ": incomplete variable line";
        return false;
      }
      out.variables.push_back(v);
    } else if (key == "range") {
      uint32_t vr = 0;
      std::string min, max;
      fields >> vr >> min >> max;
      // max is read last, so it is empty when any field is missing.
      if (out.variables.empty() || out.variables.back().value_reference != vr || max.empty()) {
        error = path.string() + ":" + std::to_string(number) + ": a range line must follow its variable";
        return false;
      }
      if (min != "-") out.variables.back().min = min;
      if (max != "-") out.variables.back().max = max;
    } else if (!key.empty()) {
      error = path.string() + ":" + std::to_string(number) + ": unknown key '" + key + "'";
      return false;
    }
  }
  return true;
}

bool WriteDescriptionFile(const std::filesystem::path& path, const DescriptionFile& d) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "token " << d.token << "\nmodelIdentifier " << d.model_identifier << "\n";
  for (const DescribedVariable& v : d.variables) {
    out << "variable " << v.value_reference << ' ' << v.type << ' ' << v.causality << ' '
        << v.variability << ' ' << v.name;
    if (v.start) out << ' ' << (v.start->empty() ? "\"\"" : *v.start);
    out << '\n';
    // One limit is enough for a line: reference 7 with min 0 and no max gives "range 7 0 -".
    if (v.min || v.max) {
      out << "range " << v.value_reference << ' ' << v.min.value_or("-") << ' '
          << v.max.value_or("-") << '\n';
    }
  }
  // Flushing first lets a failed write of buffered text show in the result.
  return static_cast<bool>(out.flush());
}

}  // namespace kivra::internal::fmu_test
