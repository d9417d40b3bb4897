// The FMU's resources folder as the importer names it, and the parameter
// files found through it.
#pragma once

#include <string>

namespace kivra::internal::fmu {

// The folder of a file URI (FMI 2.0 fmuResourceLocation: "file:///dir",
// "file:/dir", "file://localhost/dir", percent-escapes decoded; on Windows
// "file:///C:/dir" gives "C:/dir"). "" for a null or non-file URI.
std::string FolderOfFileUri(const char* uri);

// A parameter file's path: an absolute path as it is, a relative one inside
// resources. "" with why set when a relative path has no resources folder.
std::string ResolveInResources(const std::string& file, const std::string& resources,
                               std::string& why);

}  // namespace kivra::internal::fmu
