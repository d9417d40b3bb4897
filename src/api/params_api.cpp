// The parameter-set entry points of libkivra.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

#include "api/api_params.h"
#include "model/battery_constants.h"

namespace kivra::internal::params {

// A null handle stands for the built-in cell; the charge-limit and OCV-range functions rely on
// this to accept null.
const BatteryParameters& ParamsOf(const kivra_params* params) {
  return params == nullptr ? BuiltInBatteryParameters() : params->set.parameters();
}

// Only an allocation failure inside this function becomes null. The argument is taken by value, so
// a copy is made in the caller and may throw there, which is why kivra_params_copy has its own try
// block.
kivra_params* NewHandle(ParameterSet set) {
  try {
    return new kivra_params{std::move(set)};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CopyMessage(const std::string& text, char* message, std::size_t message_size) {
  // A zero size must leave here, since message_size - 1 would wrap round to a huge value.
  if (message == nullptr || message_size == 0) return;
  // One byte is kept for the terminator: with a size of 5, "capacity" is stored as "capa".
  const std::size_t n = text.size() < message_size - 1 ? text.size() : message_size - 1;
  text.copy(message, n);
  message[n] = '\0';
}

namespace {

std::string CounterName(const kivra_params* params) {
  if (params == nullptr) return "the built-in cell's charge counter";
  const std::string name = kivra_params_name(params);
  return name.empty() ? std::string("the parameter set's charge counter")
                      : "the charge counter of parameter set '" + name + "'";
}

bool Given(const char* text) { return text != nullptr && text[0] != '\0'; }

// Empty text means there is nothing to warn of. The cases are tested in order: varying capacity,
// unusable capacity, a limit that matches, then the mismatch, worded for the built-in cell or for
// a given set.
std::string CapacityWarning(const kivra_params* params, double capacity, double socInit,
                            bool varies, const char* source, const char* paramsHint) {
  char buf[1200];
  if (varies) {
    int follows = 0;
    const double limit_As = kivra_params_charge_limit(params, capacity, &follows);
    if (follows) return {};
    std::snprintf(buf, sizeof buf,
                  "capacity_Ah varies over the cycle, but %s holds at most %.6g A*s (%.6g Ah) "
                  "whatever the capacity: the SOC does not follow the capacity",
                  CounterName(params).c_str(), limit_As, limit_As / 3600.0);
    return buf;
  }
  const std::string where = Given(source) ? std::string(" (") + source + ")" : std::string();
  // The negated comparison also catches NaN, and isfinite catches infinity. This must precede the
  // divisions by capacity_As below.
  if (!(capacity > 0.0) || !std::isfinite(capacity)) {
    std::snprintf(buf, sizeof buf,
                  "capacity_Ah is %.6g%s, not a positive capacity: the SOC and what depends on "
                  "it will be NaN or infinite",
                  capacity, where.c_str());
    return buf;
  }
  const double capacity_As = 3600.0 * capacity;
  const double limit_As = kivra_params_charge_limit(params, capacity, nullptr);
  if (limit_As == capacity_As) return {};
  // SOC is charge over capacity, and the counter caps the charge. With a limit of 15840 A*s, 5 Ah
  // is 18000 A*s: soc_init 0.9 asks for 16200, is cut to 15840 and starts at 0.88, which is also
  // the full reading. At 2.2 Ah the full reading would be 2.
  const double startSoc = std::min(socInit * capacity_As, limit_As) / capacity_As;
  const double fullSoc = limit_As / capacity_As;
  if (params == nullptr) {
    const std::string hint = Given(paramsHint) ? std::string(" (") + paramsHint + ")" : std::string();
    std::snprintf(buf, sizeof buf,
                  "capacity_Ah is %.6g%s, but the built-in cell's charge counter holds at most "
                  "15840 A*s (4.4 Ah) whatever the capacity: the SOC starts at %.6g (soc_init "
                  "%.6g) and reads %.6g when the counter is full. For another capacity run with "
                  "a parameter set whose charge limit follows it%s; with the built-in cell keep "
                  "capacity_Ah at 4.4",
                  capacity, where.c_str(), startSoc, socInit, fullSoc, hint.c_str());
    return buf;
  }
  std::snprintf(buf, sizeof buf,
                "capacity_Ah is %.6g%s, but %s holds at most %.6g A*s (%.6g Ah) whatever the "
                "capacity: the SOC starts at %.6g (soc_init %.6g) and reads %.6g when the "
                "counter is full",
                capacity, where.c_str(), CounterName(params).c_str(), limit_As, limit_As / 3600.0,
                startSoc, socInit, fullSoc);
  return buf;
}

}  // namespace

}  // namespace kivra::internal::params

using kivra::internal::params::NewHandle;
using kivra::internal::params::ParameterSet;

extern "C" {

kivra_status kivra_params_builtin(kivra_params** params) {
  if (params == nullptr) return KIVRA_ERROR_ARGUMENT;
  *params = nullptr;
  // An allocation failure thrown while the set is built leaves the handle null, so the test below
  // reports it just like a null from NewHandle.
  try {
    *params = NewHandle(ParameterSet::BuiltIn());
  } catch (const std::bad_alloc&) {
  }
  return *params != nullptr ? KIVRA_OK : KIVRA_ERROR_MEMORY;
}

kivra_status kivra_params_copy(const kivra_params* source, kivra_params** params) {
  if (params == nullptr) return KIVRA_ERROR_ARGUMENT;
  *params = nullptr;
  // Checked after the handle is nulled, so a null source also leaves null behind. A handle already
  // stored there is overwritten, not freed.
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

// The limit is in A*s and is computed from the capacity converted from Ah: 2 Ah goes in as 7200
// A*s.
double kivra_params_charge_limit(const kivra_params* params, double capacity_Ah,
                                 int* follows_capacity) {
  const kivra::internal::BatteryParameters& p = kivra::internal::params::ParamsOf(params);
  if (follows_capacity != nullptr) *follows_capacity = p.chargeLimitFollowsCapacity ? 1 : 0;
  return kivra::internal::ChargeLimit_As(p, kivra::internal::kSecondsPerHour * capacity_Ah);
}

// Returns the whole text's length even when the buffer cut it short, and 0 when there is no
// warning, so a call with a null message can ask for the size first.
size_t kivra_params_capacity_warning(const kivra_params* params, double capacity_Ah,
                                     double soc_init, int capacity_varies, const char* source,
                                     const char* params_hint, char* message,
                                     size_t message_size) {
  std::string text;
  try {
    text = kivra::internal::params::CapacityWarning(params, capacity_Ah, soc_init,
                                                    capacity_varies != 0, source, params_hint);
  } catch (const std::bad_alloc&) {
    text = "capacity_Ah: no memory for the warning";
  }
  kivra::internal::params::CopyMessage(text, message, message_size);
  return text.size();
}

void kivra_params_ocv_range(const kivra_params* params, double* min_V, double* max_V) {
  const kivra::internal::OcvMaps& ocv = kivra::internal::params::ParamsOf(params).ocv;
  // maxIndex is the last index, not the count: 2 and 10 give 3 times 11, or 33 points. The same
  // count is used for both maps.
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
