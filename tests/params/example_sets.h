// The example parameter sets, loaded for tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "params/parameter_file.h"

namespace kivra::internal::test {

inline std::string ExamplePath(const std::string& name) {
  return std::string(KIVRA_EXAMPLES_DIR) + "/" + name;
}

inline params::ParameterSet LoadExample(const std::string& name) {
  params::LoadResult r = params::ReadParameterFile(ExamplePath(name));
  // A failed load fails the running test without stopping it; the built-in set is returned so that
  // the caller still has a complete set to work with.
  if (!r.set) {
    ADD_FAILURE() << r.message;
    return params::ParameterSet::BuiltIn();
  }
  return *r.set;
}

}  // namespace kivra::internal::test
