// --plot: runs tools/plot_outputs.py on the run's result file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivra::internal::host {

// Draws png from data (outputs.csv or outputs.mat). The ambient temperature
// is drawn from ambient when it was constant over the run, otherwise from
// ambientRows (one value per row of data). True when the picture was drawn;
// otherwise message says why.
bool DrawPlot(const std::filesystem::path& data, const std::filesystem::path& png,
              std::optional<double> ambient, const std::vector<double>& ambientRows,
              std::string& message);

}  // namespace kivra::internal::host
