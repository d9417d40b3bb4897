#include "fmu/describe/model_description.h"

#include <set>
#include <vector>

#include "fmu/describe/unit_definitions.h"
#include "fmu/describe/xml_text.h"
#include "fmu/instantiation_token.h"
#include "fmu/variable_table.h"
#include "kivra/kivra.h"

namespace kivra::internal::fmu {

namespace {

constexpr const char* kDescription =
    "Battery pack (n_series cells in series, n_parallel branches): charge counter, "
    "open-circuit voltage and series resistance from tables, two RC branches, coulombic "
    "efficiency, lumped thermal model with heat lag, charge and discharge power limits; "
    "fixed internal step of 1 ms";

std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Escape(value) + "\"";
}

std::string UnitDefinitions(std::string& problem) {
  std::set<std::string> used;
  for (const Variable& v : Variables()) {
    if (!v.unit.empty()) used.insert(v.unit);
  }
  std::string xml = "  <UnitDefinitions>\n";
  for (const UnitDefinition& unit : KnownUnits()) {
    if (used.erase(unit.name) == 0) continue;
    xml += "    <Unit" + Attribute("name", unit.name) + ">\n      <BaseUnit";
    const std::pair<const char*, int> exponents[] = {
        {"kg", unit.kg}, {"m", unit.m}, {"s", unit.s}, {"A", unit.A}, {"K", unit.K}};
    for (const auto& [name, exponent] : exponents) {
      if (exponent != 0) xml += Attribute(name, std::to_string(exponent));
    }
    if (unit.factor != 1.0) xml += Attribute("factor", Shortest(unit.factor));
    if (unit.offset != 0.0) xml += Attribute("offset", Shortest(unit.offset));
    xml += "/>\n    </Unit>\n";
  }
  if (!used.empty()) problem = "no SI definition for the unit '" + *used.begin() + "'";
  return xml + "  </UnitDefinitions>\n";
}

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
    default: return nullptr;
  }
}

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
  if (v.min) a += Attribute("min", Shortest(*v.min));
  if (v.max) a += Attribute("max", Shortest(*v.max));
  return a;
}

std::string Fmi2Variables() {
  std::string xml = "  <ModelVariables>\n";
  int index = 0;
  for (const Variable& v : Variables()) {
    ++index;
    xml += "    <!-- index " + std::to_string(index) + " -->\n";
    xml += "    <ScalarVariable" + CommonAttributes(v) + ">\n";
    if (v.is_string) {
      xml += "      <String start=\"\"/>\n";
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
  std::string outputs;
  index = 0;
  for (const Variable& v : Variables()) {
    ++index;
    if (v.fmiRow->causality == Causality::kOutput) {
      outputs += "      <Unknown index=\"" + std::to_string(index) + "\"/>\n";
    }
  }
  // Every output is calculated, so the initial unknowns are the outputs.
  xml += "  <ModelStructure>\n    <Outputs>\n" + outputs + "    </Outputs>\n";
  xml += "    <InitialUnknowns>\n" + outputs + "    </InitialUnknowns>\n  </ModelStructure>\n";
  return xml;
}

std::string Fmi3Variables() {
  std::string xml = "  <ModelVariables>\n";
  for (const Variable& v : Variables()) {
    if (v.is_string) {
      xml += "    <String" + CommonAttributes(v) + ">\n      <Start value=\"\"/>\n    </String>\n";
      continue;
    }
    xml += (v.is_integer ? "    <Int32" : "    <Float64") + CommonAttributes(v);
    if (!v.unit.empty() && !v.is_integer) xml += Attribute("unit", v.unit);
    xml += RangeAttributes(v);
    if (v.has_start) xml += Attribute("start", Shortest(v.start));
    xml += "/>\n";
  }
  xml += "  </ModelVariables>\n  <ModelStructure>\n";
  for (const char* element : {"Output", "InitialUnknown"}) {
    for (const Variable& v : Variables()) {
      if (v.fmiRow->causality == Causality::kOutput) {
        xml += std::string("    <") + element +
               Attribute("valueReference", std::to_string(v.fmiRow->value_reference)) + "/>\n";
      }
    }
  }
  return xml + "  </ModelStructure>\n";
}

}  // namespace

std::string ModelDescriptionXml(int fmi_version, std::string& problem) {
  const std::string* table_problem = nullptr;
  if (Variables(&table_problem).empty()) {
    problem = *table_problem;
    return {};
  }
  const bool v3 = fmi_version == 3;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription";
  xml += Attribute("fmiVersion", v3 ? "3.0" : "2.0") + Attribute("modelName", kModelName);
  xml += Attribute(v3 ? "instantiationToken" : "guid", InstantiationToken());
  xml += Attribute("description", kDescription) + Attribute("version", kivra_version());
  xml += Attribute("generationTool", "kivra-fmu-describe") +
         Attribute("variableNamingConvention", "flat");
  if (!v3) xml += Attribute("numberOfEventIndicators", "0");
  xml += ">\n";
  xml += "  <CoSimulation" + Attribute("modelIdentifier", kModelIdentifier) +
         Attribute("canHandleVariableCommunicationStepSize", "true");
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
  if (!problem.empty()) return {};
  xml += LogCategories() + DefaultExperiment();
  xml += v3 ? Fmi3Variables() : Fmi2Variables();
  return xml + "</fmiModelDescription>\n";
}

}  // namespace kivra::internal::fmu
