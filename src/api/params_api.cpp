// The parameter-set entry points of libkivra.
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

}  // extern "C"
