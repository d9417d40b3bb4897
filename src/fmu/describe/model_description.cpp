/*
 * Builds the text of modelDescription.xml by appending strings, taking variables, units and
 * outputs from the table behind Variables(). ModelDescriptionXml is the entry point: it checks
 * that the table is usable, writes the root and CoSimulation attributes, then appends the unit,
 * log, experiment and variable sections in that order. FMI 2.0 and 3.0 share the attribute helpers
 * and part ways in Fmi2Variables and Fmi3Variables. The 2.0 text refers to variables by table
 * position, so its passes must walk the table in the same order.
 */
#include "fmu/describe/model_description.h"

#include <set>
#include <vector>

#include "fmu/describe/unit_definitions.h"
#include "fmu/describe/xml_text.h"
#include "fmu/fmu_identity.h"
#include "fmu/instantiation_token.h"
#include "fmu/variable_table.h"
#include "kivra/kivra.h"

namespace kivra::internal::fmu {

namespace {

// No full stop at the end, because ModelDescriptionXml may append the cell file after a semicolon.
// The 1 ms is plain text here and must be kept in step with kStepSeconds by hand.
constexpr const char* kDescription =
    "Battery pack (n_series cells in series, n_parallel branches): charge counter, "
    "open-circuit voltage and series resistance from tables, two RC branches, coulombic "
    "efficiency, lumped thermal model with heat lag, charge and discharge power limits; "
    "fixed internal step of 1 ms";
constexpr const char* kAuthor = "the KIVRA_Battery developers";
constexpr const char* kCopyright = "Copyright (c) 2026, the KIVRA_Battery developers";
constexpr const char* kLicense = "BSD-3-Clause (see LICENSE in the source distribution)";

#ifndef KIVRA_FMU_GENERATION_DATE
// A literal rather than the clock, so repeated runs write identical text; a build can define its
// own value.
#define KIVRA_FMU_GENERATION_DATE "2026-01-01T00:00:00Z"
#endif

// The leading space lets calls be chained straight after an element name or another attribute.
// Only the value is escaped, so name must already be a legal XML name.
std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Escape(value) + "\"";
}

// The inputs an output depends on, as FMI 2.0 indices (1-based positions in
// ModelVariables) or FMI 3.0 value references, and their kinds.
std::string Dependencies(const Variable& output, bool value_references) {
  // Both lists grow together, one kind for each dependency, since FMI pairs them by position.
  std::string list, kinds;
  size_t from = 0;
  const std::string& names = output.depends_on;
  while (from < names.size()) {
    size_t bar = names.find('|', from);
    // The last name has no bar after it, so the end of the text stands in for one. With "a|b" the
    // first pass takes "a" and sets from to 2; the second takes "b" and sets from to 4, past the
    // size of 3, which ends the loop.
    if (bar == std::string::npos) bar = names.size();
    const std::string name = names.substr(from, bar - from);
    from = bar + 1;
    int index = 0;
    for (const Variable& v : Variables()) {
      // Counted before the name test, so skipped variables still take up a position and the first
      // one is 1.
      ++index;
      if (v.name != name) continue;
      if (!list.empty()) {
        list += ' ';
        kinds += ' ';
      }
      list += std::to_string(value_references ? static_cast<int>(v.fmiRow->value_reference) : index);
      kinds += "dependent";
    }
  }
  // With no inputs listed the attribute is still written, but empty. In FMI that means the output
  // depends on nothing, while a missing attribute would mean it depends on everything.
  return Attribute("dependencies", list) + Attribute("dependenciesKind", kinds);
}

// Collects the units in use, then strikes out each one as its definition is written. Whatever
// remains has no definition, and the first of those in sorted order is named in problem.
std::string UnitDefinitions(std::string& problem) {
  std::set<std::string> used;
  for (const Variable& v : Variables()) {
    if (!v.unit.empty()) used.insert(v.unit);
  }
  std::string xml = "  <UnitDefinitions>\n";
  for (const UnitDefinition& unit : KnownUnits()) {
    // erase returns 0 when no variable uses this unit, which keeps unused definitions out of the
    // file.
    if (used.erase(unit.name) == 0) continue;
    xml += "    <Unit" + Attribute("name", unit.name) + ">\n      <BaseUnit";
    const std::pair<const char*, int> exponents[] = {
        {"kg", unit.kg}, {"m", unit.m}, {"s", unit.s}, {"A", unit.A}, {"K", unit.K}};
    for (const auto& [name, exponent] : exponents) {
      // A missing exponent counts as 0 in FMI, so "V" gets kg 1, m 2, s -3 and A -1 but no K, and
      // "1" gets none at all.
      if (exponent != 0) xml += Attribute(name, std::to_string(exponent));
    }
    // Factor 1 and offset 0 are the FMI defaults and are left out; "Ah" writes the factor 3600 and
    // "degC" the offset 273.15.
    if (unit.factor != 1.0) xml += Attribute("factor", Shortest(unit.factor));
    if (unit.offset != 0.0) xml += Attribute("offset", Shortest(unit.offset));
    xml += "/>\n    </Unit>\n";
  }
  if (!used.empty()) problem = "no SI definition for the unit '" + *used.begin() + "'";
  return xml + "  </UnitDefinitions>\n";
}

// Category names here must match the strings handed to the logger, such as the "logStatusError"
// that fmi2Instantiate emits.
std::string LogCategories() {
  return "  <LogCategories>\n"
         "    <Category name=\"logStatusError\" description=\"Errors: calls refused in the "
         "wrong state or with bad arguments, model failures\"/>\n"
         "    <Category name=\"logStatusWarning\" description=\"Warnings: settings that "
         "will not do what they suggest\"/>\n"
         "    <Category name=\"logEngine\" description=\"The model's own console messages "
         "(debug logging)\"/>\n"
         "  </LogCategories>\n";
}

// With the header's values this is 10 s in steps of 0.01 s, or 1000 communication steps.
std::string DefaultExperiment() {
  return "  <DefaultExperiment startTime=\"0\"" + Attribute("stopTime", Shortest(kDefaultStopTime)) +
         Attribute("stepSize", Shortest(kDefaultStepSize)) + "/>\n";
}

// initial= where FMI needs it said: parameters are exact, outputs and locals calculated.
const char* InitialOf(const Variable& v) {
  switch (v.fmiRow->causality) {
    case Causality::kParameter: return "exact";
    case Causality::kOutput:
    case Causality::kLocal: return "calculated";
    // Inputs land here: FMI does not allow initial on them, and CommonAttributes drops the
    // attribute on nullptr.
    default: return nullptr;
  }
}

// Attributes that the 2.0 ScalarVariable and the typed 3.0 elements have in common. It reads
// v.fmiRow unchecked, so every table row must have one.
std::string CommonAttributes(const Variable& v) {
  std::string a = Attribute("name", v.name) +
                  Attribute("valueReference", std::to_string(v.fmiRow->value_reference)) +
                  Attribute("description", v.description) +
                  Attribute("causality", CausalityName(v.fmiRow->causality)) +
                  Attribute("variability", VariabilityName(v.fmiRow->variability));
  if (const char* initial = InitialOf(v)) a += Attribute("initial", initial);
  return a;
}

// min= and max= of a variable with a range.
std::string RangeAttributes(const Variable& v) {
  std::string a;
  // Each bound is tested on its own, so a variable limited on one side gets just that attribute.
  if (v.min) a += Attribute("min", Shortest(*v.min));
  if (v.max) a += Attribute("max", Shortest(*v.max));
  return a;
}

// Walks the table twice, first for the variables and then for the outputs, whose Unknown entries
// point back by position.
std::string Fmi2Variables() {
  std::string xml = "  <ModelVariables>\n";
  int index = 0;
  for (const Variable& v : Variables()) {
    ++index;
    xml += "    <!-- index " + std::to_string(index) + " -->\n";
    xml += "    <ScalarVariable" + CommonAttributes(v) + ">\n";
    if (v.is_string) {
      xml += "      <String" + Attribute("start", v.string_start) + "/>\n";
    } else {
      // Integer has no unit in FMI 2.0.
      xml += v.is_integer ? "      <Integer" : "      <Real";
      if (!v.unit.empty() && !v.is_integer) xml += Attribute("unit", v.unit);
      xml += RangeAttributes(v);
      if (v.has_start) xml += Attribute("start", Shortest(v.start));
      xml += "/>\n";
    }
    xml += "    </ScalarVariable>\n";
  }
  xml += "  </ModelVariables>\n";
  std::string outputs, initial;
  // Restarted so that the second pass counts as the first did; otherwise each Unknown would be off
  // by the table's length.
  index = 0;
  for (const Variable& v : Variables()) {
    ++index;
    if (v.fmiRow->causality == Causality::kOutput) {
      const std::string unknown = "      <Unknown index=\"" + std::to_string(index) + "\"";
      outputs += unknown + Dependencies(v, false) + "/>\n";
      initial += unknown + "/>\n";
    }
  }
  // Every output is calculated, so the initial unknowns are the outputs; at
  // initialization they may depend on every known.
  xml += "  <ModelStructure>\n    <Outputs>\n" + outputs + "    </Outputs>\n";
  xml += "    <InitialUnknowns>\n" + initial + "    </InitialUnknowns>\n  </ModelStructure>\n";
  return xml;
}

// Needs no position counter, since FMI 3.0 refers to variables by value reference. A string's
// start value goes into a child element, while numbers carry theirs as an attribute.
std::string Fmi3Variables() {
  std::string xml = "  <ModelVariables>\n";
  for (const Variable& v : Variables()) {
    if (v.is_string) {
      xml += "    <String" + CommonAttributes(v) + ">\n      <Start" +
             Attribute("value", v.string_start) + "/>\n    </String>\n";
      continue;
    }
    xml += (v.is_integer ? "    <Int32" : "    <Float64") + CommonAttributes(v);
    if (!v.unit.empty() && !v.is_integer) xml += Attribute("unit", v.unit);
    xml += RangeAttributes(v);
    if (v.has_start) xml += Attribute("start", Shortest(v.start));
    xml += "/>\n";
  }
  xml += "  </ModelVariables>\n  <ModelStructure>\n";
  // The element loop is the outer one, so all Output entries come before the first InitialUnknown.
  // Only Output lists its dependencies.
  for (const char* element : {"Output", "InitialUnknown"}) {
    for (const Variable& v : Variables()) {
      if (v.fmiRow->causality == Causality::kOutput) {
        xml += std::string("    <") + element +
               Attribute("valueReference", std::to_string(v.fmiRow->value_reference)) +
               (std::string(element) == "Output" ? Dependencies(v, true) : "") + "/>\n";
      }
    }
  }
  return xml + "  </ModelStructure>\n";
}

}  // namespace

// Any fmi_version other than 3 produces the 2.0 text. Pass problem in empty: it is tested after
// the units are written, and old text in it would discard a good result.
std::string ModelDescriptionXml(int fmi_version, std::string& problem) {
  const std::string* table_problem = nullptr;
  // An empty table means it could not be used, and the reason arrives through table_problem, which
  // is read only in this case.
  if (Variables(&table_problem).empty()) {
    problem = *table_problem;
    return {};
  }
  const bool v3 = fmi_version == 3;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription";
  const FmuIdentity& identity = Identity();
  std::string description = kDescription;
  if (*identity.parameter_file != '\0') {
    description += std::string("; cell: resources/") + identity.parameter_file;
  }
  xml += Attribute("fmiVersion", v3 ? "3.0" : "2.0") +
         Attribute("modelName", identity.model_identifier);
  // One token under two names; a 2.0 importer hands it back to fmi2Instantiate as fmuGUID.
  xml += Attribute(v3 ? "instantiationToken" : "guid", InstantiationToken());
  xml += Attribute("description", description) + Attribute("author", kAuthor) +
         Attribute("version", kivra_version()) + Attribute("copyright", kCopyright) +
         Attribute("license", kLicense);
  xml += Attribute("generationTool", "kivra-fmu-describe") +
         Attribute("generationDateAndTime", KIVRA_FMU_GENERATION_DATE) +
         Attribute("variableNamingConvention", "flat");
  if (!v3) xml += Attribute("numberOfEventIndicators", "0");
  xml += ">\n";
  xml += "  <CoSimulation" + Attribute("modelIdentifier", identity.model_identifier) +
         Attribute("canHandleVariableCommunicationStepSize", "true");
  // The state attributes cannot be shared between versions: 3.0 spells FMUState and 2.0 FMUstate,
  // and XML names are case-sensitive.
  if (v3) {
    xml += Attribute("fixedInternalStepSize", Shortest(kStepSeconds)) +
           Attribute("canGetAndSetFMUState", "true") +
           Attribute("canSerializeFMUState", "true") + Attribute("hasEventMode", "false");
  } else {
    xml += Attribute("canGetAndSetFMUstate", "true") + Attribute("canSerializeFMUstate", "true") +
           Attribute("canNotUseMemoryManagementFunctions", "true");
  }
  xml += Attribute("canBeInstantiatedOnlyOncePerProcess", "false") + "/>\n";
  xml += UnitDefinitions(problem);
  // Drops the half-built text, so a caller cannot mistake it for a complete description.
  if (!problem.empty()) return {};
  xml += LogCategories() + DefaultExperiment();
  xml += v3 ? Fmi3Variables() : Fmi2Variables();
  return xml + "</fmiModelDescription>\n";
}

}  // namespace kivra::internal::fmu
