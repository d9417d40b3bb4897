// The parameter-set entry points of libkivra.
#include <algorithm>
#include <cstddef>
#include <new>

#include "api/api_params.h"
#include "model/battery_constants.h"

namespace kivra::internal::params {

const BatteryParameters& ParamsOf(const kivra_params* params) {
  return params == nullptr ? BuiltInBatteryParameters() : params->set.parameters();
}

kivra_params* NewHandle(ParameterSet set) {
  try {
    return new kivra_params{std::move(set)};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CopyMessage(const std::string& text, char* message, std::size_t message_size) {
  if (message == nullptr || message_size == 0) return;
  const std::size_t n = text.size() < message_size - 1 ? text.size() : message_size - 1;
  text.copy(message, n);
  message[n] = '\0';
}

}  // namespace kivra::internal::params

using kivra::internal::params::NewHandle;
using kivra::internal::params::ParameterSet;

extern "C" {

kivra_status kivra_params_builtin(kivra_params** params) {
  if (params == nullptr) return KIVRA_ERROR_ARGUMENT;
  *params = nullptr;
  try {
    *params = NewHandle(ParameterSet::BuiltIn());
  } catch (const std::bad_alloc&) {
  }
  return *params != nullptr ? KIVRA_OK : KIVRA_ERROR_MEMORY;
}

kivra_status kivra_params_copy(const kivra_params* source, kivra_params** params) {
  if (params == nullptr) return KIVRA_ERROR_ARGUMENT;
  *params = nullptr;
  if (source == nullptr) return KIVRA_ERROR_ARGUMENT;
  try {
    *params = NewHandle(source->set);
  } catch (const std::bad_alloc&) {
  }
  return *params != nullptr ? KIVRA_OK : KIVRA_ERROR_MEMORY;
}

void kivra_params_free(kivra_params* params) { delete params; }

const char* kivra_params_name(const kivra_params* params) {
  return params == nullptr ? "" : params->set.data().name.c_str();
}

double kivra_params_charge_limit(const kivra_params* params, double capacity_Ah,
                                 int* follows_capacity) {
  const kivra::internal::BatteryParameters& p = kivra::internal::params::ParamsOf(params);
  if (follows_capacity != nullptr) *follows_capacity = p.chargeLimitFollowsCapacity ? 1 : 0;
  return kivra::internal::ChargeLimit_As(p, kivra::internal::kSecondsPerHour * capacity_Ah);
}

void kivra_params_ocv_range(const kivra_params* params, double* min_V, double* max_V) {
  const kivra::internal::OcvMaps& ocv = kivra::internal::params::ParamsOf(params).ocv;
  const std::size_t n =
      std::size_t{ocv.temp_C.maxIndex + 1u} * std::size_t{ocv.soc.maxIndex + 1u};
  double low = ocv.discharge_V[0];
  double high = ocv.discharge_V[0];
  for (const double* map : {ocv.discharge_V, ocv.charge_V}) {
    for (std::size_t k = 0; k < n; ++k) {
      low = std::min(low, map[k]);
      high = std::max(high, map[k]);
    }
  }
  if (min_V != nullptr) *min_V = low;
  if (max_V != nullptr) *max_V = high;
}

}  // extern "C"
