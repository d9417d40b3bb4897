// modelDescription.xml of the FMI 2.0 or 3.0 FMU and its documentation page,
// both written from the variable table.
#pragma once

#include <string>

namespace kivra::internal::fmu {

// Empty, with problem set, when the table names a unit this tool cannot define.
std::string ModelDescriptionXml(int fmi_version, std::string& problem);
std::string DocumentationHtml(int fmi_version);

// The DefaultExperiment: a short run at the start values.
inline constexpr double kDefaultStopTime = 10.0;
inline constexpr double kDefaultStepSize = 0.01;

}  // namespace kivra::internal::fmu
