#include "host_params.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "kivra/kivra.h"
#include "kivra/kivra_params.h"
#include "model/step_size.h"
#include "usage_error.h"

namespace kivra::internal::host {

namespace {

kivra_params* loaded = nullptr;
kivra_instance* instance = nullptr;

void PrintEngineText(void* /*context*/, kivra_log_level level, const char* text) {
  std::fputs(text, level == KIVRA_LOG_ERROR ? stderr : stdout);
}

int32_t ApiInitialize() {
  kivra_options options;
  kivra_options_init(&options);
  options.result_path = "KIVRA_Battery.mat";
  options.log_callback = PrintEngineText;
  options.params = loaded;
  return kivra_create(&options, &instance) == KIVRA_OK ? 0 : 1;
}

int32_t ApiAdvance(const double* inputs, int32_t inputCount, double* outputs,
                   int32_t outputCount, double* stepSize) {
  if (inputCount != KIVRA_INPUT_COUNT || outputCount != KIVRA_OUTPUT_COUNT) return 1;
  if (kivra_set_inputs(instance, inputs, inputCount) != KIVRA_OK ||
      kivra_step(instance, outputs) != KIVRA_OK) {
    std::fprintf(stderr, "kivra-host: %s\n", kivra_last_error(instance));
    return 1;
  }
  *stepSize = kStepSeconds;
  return 0;
}

int32_t ApiTerminate() {
  const kivra_status status = kivra_finish(instance);
  if (status != KIVRA_OK) std::fprintf(stderr, "kivra-host: %s\n", kivra_last_error(instance));
  kivra_destroy(instance);
  instance = nullptr;
  return status == KIVRA_OK ? 0 : 1;
}

}  // namespace

void LoadParams(const HostOptions& options) {
  if (options.paramsPath.empty()) return;
  char message[1024];
  const kivra_status status =
      kivra_params_load_file(options.paramsPath.c_str(), &loaded, message, sizeof message);
  if (status != KIVRA_OK) throw UsageError(std::string("--params ") + message);
}

bool HaveParams() { return loaded != nullptr; }

const kivra_params* LoadedParams() { return loaded; }

drive::ChargeLimitRule ChargeLimit() {
  return [params = loaded](double capacity_Ah) {
    return kivra_params_charge_limit(params, capacity_Ah, nullptr);
  };
}

int WriteParams(const HostOptions& options) {
  kivra_params* builtIn = nullptr;
  if (loaded == nullptr && kivra_params_builtin(&builtIn) != KIVRA_OK) {
    std::fprintf(stderr, "kivra-host: out of memory\n");
    return 1;
  }
  char message[1024];
  const kivra_status status = kivra_params_write_file(loaded != nullptr ? loaded : builtIn,
                                                      options.writeParamsPath.c_str(), message,
                                                      sizeof message);
  kivra_params_free(builtIn);
  if (status != KIVRA_OK) {
    std::fprintf(stderr, "kivra-host: --write-params %s\n", message);
    return 1;
  }
  return 0;
}

void UseInstanceApi(LibraryApi& api) {
  api.initialize = ApiInitialize;
  api.advance = ApiAdvance;
  api.terminate = ApiTerminate;
}

}  // namespace kivra::internal::host
