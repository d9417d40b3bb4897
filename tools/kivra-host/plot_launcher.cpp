/*
 * Draws the plot by running a Python script as a separate program: it finds the script, builds the
 * arguments, puts varying ambient values in a side file and turns the exit status into a result.
 * Each failure returns false with message set; success leaves message alone.
 */
#include "plot_launcher.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console_platform.h"
#include "support/number_text.h"
#include "dynamic_library.h"
#include "result_file.h"

namespace kivra::internal::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kScript = "plot_outputs.py";

// Beside the executable (a build tree), where an install puts it, or in the
// source tree above a build tree.
std::optional<fs::path> FindScript() {
  const fs::path dir = ExecutableDirectory();
  for (const fs::path& candidate :
       {dir / kScript, dir.parent_path() / "share" / "kivra" / kScript,
        dir.parent_path() / "tools" / kScript}) {
    std::error_code ec;
    // The error_code overload does not throw for a path that cannot be examined, so the search
    // moves on to the next candidate.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string Python() {
  // An empty KIVRA_PYTHON counts as unset. Its value becomes args[0] whole, so it names a program
  // and cannot carry options.
  if (const char* chosen = std::getenv("KIVRA_PYTHON"); chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
#if defined(_WIN32)
  return "python";
#else
  // Debian's own interpreter sees Debian's matplotlib.
  std::error_code ec;
  return fs::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : "python3";
#endif
}

}  // namespace

bool DrawPlot(const fs::path& data, const fs::path& png, std::optional<double> ambient,
              const std::vector<double>& ambientRows, std::string& message) {
  const std::optional<fs::path> script = FindScript();
  if (!script) {
    message = std::string(kScript) + " was not found beside the executable or in ../share/kivra";
    return false;
  }
  std::vector<std::string> args = {Python(), Utf8FromPath(*script), Utf8FromPath(data), "-o",
                                   Utf8FromPath(png)};
  char buf[40];
  // The varying ambient temperature goes to the script in a file of its own
  // that lives only while it draws.
  ResultFile rows;
  fs::path rowsPath;
  // A single ambient value takes precedence over ambientRows; with neither, the script gets no
  // ambient option.
  if (ambient) {
    *support::FormatNumber(buf, *ambient) = '\0';
    args.insert(args.end(), {"--ambient", buf});
  } else if (!ambientRows.empty()) {
    rowsPath = png;
    // Appends to the full name, so out.png gives out.png.ambient.csv.
    rowsPath += ".ambient.csv";
    if (!rows.Create(rowsPath)) {
      message = "cannot write " + Utf8FromPath(rowsPath) + ": " + rows.error();
      return false;
    }
    for (double v : ambientRows) {
      char* end = support::FormatNumber(buf, v);
      *end++ = '\n';
      rows.Write(buf, static_cast<std::size_t>(end - buf));
    }
    // Commit must come before the launch, because it puts the finished file under the name the
    // script is given.
    if (!rows.Commit()) {
      message = "cannot write " + Utf8FromPath(rowsPath) + ": " + rows.error();
      return false;
    }
    args.insert(args.end(), {"--ambient-rows", Utf8FromPath(rowsPath)});
  }
  // Flushed so that the host's buffered text comes out ahead of anything the script prints.
  std::fflush(stdout);
  std::fflush(stderr);
  std::string error;
  const int status = RunProgram(args, error);
  // Removes the side file whether or not drawing worked; an error in removing it does not change
  // the result.
  if (!rowsPath.empty()) {
    std::error_code ec;
    fs::remove(rowsPath, ec);
  }
  if (status == 0) return true;
  // A negative status means the program could not be run, with the reason in error; a positive one
  // is the script's own exit status.
  message = status < 0 ? "cannot run " + args[0] + ": " + error
                       : std::string(kScript) + " exited with status " + std::to_string(status) +
                             " (its message is above)";
  return false;
}

}  // namespace kivra::internal::host
