// --plot: runs tools/plot_outputs.py on the run's result file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kivra::host {

// Draws png from data (outputs.csv or outputs.mat). ambient: the ambient
// temperature when it was constant over the run. True when the picture was
// drawn; otherwise message says why.
bool DrawPlot(const std::filesystem::path& data, const std::filesystem::path& png,
              std::optional<double> ambient, std::string& message);

}  // namespace kivra::host
