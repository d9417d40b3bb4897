// Where a program named as on a command line lives, without /proc.
#pragma once

#include <filesystem>
#include <string>

namespace kivra::internal::host {

// The file a program name stands for: a name with a directory part is taken
// against workDir; a bare name is looked up in the directories of
// searchPath (a PATH value), the first executable regular file winning.
// Empty if nothing matches.
std::filesystem::path ResolveProgramPath(const std::string& name, const std::string& searchPath,
                                         const std::filesystem::path& workDir);

}  // namespace kivra::internal::host
