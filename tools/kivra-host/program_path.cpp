/*
 * Turns a program name into the path of an executable file, or an empty path if there is none. A
 * name containing a slash is tested at one place only, and a bare name is tried in each search
 * directory in order.
 */
#include "program_path.h"

#include <system_error>

namespace kivra::internal::host {

namespace fs = std::filesystem;

namespace {

// Follows symbolic links, so a link to an executable counts; a status error counts as no match.
bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::is_regular_file(status) &&
         (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                  fs::perms::others_exec)) != fs::perms::none;
}

}  // namespace

fs::path ResolveProgramPath(const std::string& name, const std::string& searchPath,
                            const fs::path& workDir) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) {
    const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : workDir / name;
    return IsExecutableFile(path) ? path.lexically_normal() : fs::path{};
  }
  std::size_t start = 0;
  // The <= lets an empty last entry count: for "/bin:" start becomes 5, equal to the size, and
  // workDir is tried.
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    // An empty entry means the current directory, as for the shell.
    const fs::path dir = end > start ? fs::path(searchPath.substr(start, end - start)) : workDir;
    const fs::path candidate = (dir.is_absolute() ? dir : workDir / dir) / name;
    if (IsExecutableFile(candidate)) return candidate.lexically_normal();
    start = end + 1;
  }
  return {};
}

}  // namespace kivra::internal::host
