// What a kivra_params handle holds, for the parts of the library that
// create and read handles.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "kivra/kivra_params.h"
#include "params/parameter_set.h"

struct kivra_params {
  kivra::internal::params::ParameterSet set;
};

namespace kivra::internal::params {

// The model's record of a handle; the built-in set for NULL.
const BatteryParameters& ParamsOf(const kivra_params* params);

// A new handle owning the set; NULL when memory could not be had.
kivra_params* NewHandle(ParameterSet set);

// Copies text into message (message_size bytes, always NUL-terminated when
// message_size > 0), cutting it if it does not fit.
void CopyMessage(const std::string& text, char* message, std::size_t message_size);

}  // namespace kivra::internal::params
