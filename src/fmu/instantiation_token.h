// The token that ties a binary to its model description (FMI 2.0 guid, FMI
// 3.0 instantiationToken): a digest of the variable table and the library
// version, so that any change of the interface gives a new token.
#pragma once

#include <string>

namespace kivra::internal::fmu {

// "{8-4-4-4-12 hex digits}"; the same string for both FMI versions.
const std::string& InstantiationToken();

}  // namespace kivra::internal::fmu
