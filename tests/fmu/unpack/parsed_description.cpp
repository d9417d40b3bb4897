/*
 * Turns the text of a model description into a ParsedDescription and that into the smaller
 * DescriptionFile. One parser serves both FMI versions: the version attribute decides the token's
 * attribute, where a variable's type is found and how structure entries refer to variables. The
 * variables have to be read before the structure, because outputs and initial unknowns are stored
 * as positions in the list of variables.
 */
#include "parsed_description.h"

#include <pugixml.hpp>

namespace kivra::internal::fmu_test {

namespace {

// The index counts from 1, so 0 also covers a missing or unreadable attribute. With 3 variables,
// index 3 gives position 2 and index 4 gives nothing.
std::optional<size_t> ByIndex(const ParsedDescription& d, const pugi::xml_node& unknown) {
  const unsigned index = unknown.attribute("index").as_uint(0);
  if (index == 0 || index > d.variables.size()) return std::nullopt;
  return index - 1;
}

// A missing attribute is refused first, since as_uint would turn it into 0, which can be a real
// reference. If variables share a reference, the first one wins.
std::optional<size_t> ByReference(const ParsedDescription& d, const pugi::xml_node& unknown) {
  const pugi::xml_attribute vr = unknown.attribute("valueReference");
  if (!vr) return std::nullopt;
  for (size_t i = 0; i < d.variables.size(); ++i) {
    if (d.variables[i].value_reference == vr.as_uint()) return i;
  }
  return std::nullopt;
}

}  // namespace

bool ParseModelDescription(const std::string& xml, ParsedDescription& d, std::string& error) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
  if (!result) {
    error = std::string("modelDescription.xml: ") + result.description();
    return false;
  }
  // Missing elements are no error here: pugixml hands out null nodes whose attributes read as
  // empty text.
  const pugi::xml_node root = doc.child("fmiModelDescription");
  d.fmi_version = root.attribute("fmiVersion").value();
  const bool v3 = d.fmi_version == "3.0";
  d.model_name = root.attribute("modelName").value();
  d.token = root.attribute(v3 ? "instantiationToken" : "guid").value();
  const pugi::xml_node cs = root.child("CoSimulation");
  d.model_identifier = cs.attribute("modelIdentifier").value();
  for (const pugi::xml_attribute a : cs.attributes()) d.co_simulation[a.name()] = a.value();
  for (const pugi::xml_attribute a : root.child("DefaultExperiment").attributes()) {
    d.default_experiment[a.name()] = a.value();
  }
  for (const pugi::xml_node unit : root.child("UnitDefinitions").children("Unit")) {
    d.units.emplace_back(unit.attribute("name").value());
    if (!unit.child("BaseUnit")) d.units_without_base.emplace_back(unit.attribute("name").value());
  }
  for (const pugi::xml_node node : root.child("ModelVariables").children()) {
    ParsedVariable v;
    v.name = node.attribute("name").value();
    v.value_reference = node.attribute("valueReference").as_uint();
    v.causality = node.attribute("causality").as_string("local");
    v.variability = node.attribute("variability").as_string("continuous");
    v.initial = node.attribute("initial").value();
    v.description = node.attribute("description").value();
    pugi::xml_node typed = node;
    // In 2.0 the first child element names the type and carries unit, start and bounds; in 3.0 the
    // variable's own element does.
    if (!v3) typed = node.first_child();
    v.type = v3 ? node.name() : typed.name();
    v.unit = typed.attribute("unit").value();
    if (const pugi::xml_attribute start = typed.attribute("start")) v.start = start.value();
    if (const pugi::xml_node start = typed.child("Start")) v.start = start.attribute("value").value();
    if (const pugi::xml_attribute min = typed.attribute("min")) v.min = min.value();
    if (const pugi::xml_attribute max = typed.attribute("max")) v.max = max.value();
    d.variables.push_back(v);
  }
  const pugi::xml_node structure = root.child("ModelStructure");
  // Appends positions in the order listed and stops at the first entry that finds no variable;
  // positions already added stay in out.
  auto collect = [&](pugi::xml_node parent, const char* element, std::vector<size_t>& out) {
    for (const pugi::xml_node unknown : parent.children(element)) {
      const std::optional<size_t> at = v3 ? ByReference(d, unknown) : ByIndex(d, unknown);
      if (!at) {
        error = std::string(element) + " entry that names no variable";
        return false;
      }
      out.push_back(*at);
    }
    return true;
  };
  if (v3) {
    return collect(structure, "Output", d.outputs) &&
           collect(structure, "InitialUnknown", d.initial_unknowns);
  }
  return collect(structure.child("Outputs"), "Unknown", d.outputs) &&
         collect(structure.child("InitialUnknowns"), "Unknown", d.initial_unknowns);
}

DescriptionFile ParsedDescription::ToDescriptionFile() const {
  DescriptionFile file;
  file.token = token;
  file.model_identifier = model_identifier;
  for (const ParsedVariable& v : variables) {
    file.variables.push_back(
        {v.value_reference, v.type, v.causality, v.variability, v.name, v.start, v.min, v.max});
  }
  return file;
}

}  // namespace kivra::internal::fmu_test
