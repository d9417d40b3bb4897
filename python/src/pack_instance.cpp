/*
 * Ties one C API instance to its Python owner: the constructor creates the instance and copies the
 * parameter set, the destructor releases both, and console text comes back through a static
 * callback that finds the object by its context pointer.
 */
#include "pack_instance.h"

#include <new>

#include "api_error.h"

namespace kivra::internal::python {

PackInstance::PackInstance(const kivra_params* params, const std::string& resultPath,
                           int logMaxRows, int logDecimation, bool checkInputs)
    : resultPath_(resultPath) {
  kivra_options options;
  kivra_options_init(&options);
  options.result_path = resultPath_.empty() ? nullptr : resultPath_.c_str();
  options.log_max_rows = logMaxRows;
  options.log_decimation = logDecimation;
  options.log_callback = &PackInstance::OnLog;
  options.log_context = this;
  options.params = params;
  options.unchecked_inputs = checkInputs ? 0 : 1;
  Check(kivra_create(&options, &instance_), nullptr, "cannot create the model instance");
  // The destructor does not run when a constructor throws, so the instance is destroyed by hand.
  if (params != nullptr && kivra_params_copy(params, &params_) != KIVRA_OK) {
    kivra_destroy(instance_);
    throw std::bad_alloc();
  }
}

PackInstance::~PackInstance() {
  kivra_destroy(instance_);
  kivra_params_free(params_);
}

drive::ChargeLimitRule PackInstance::ChargeLimit() const {
  // The rule holds the raw pointer, so it must not outlive this object.
  return [params = params_](double capacity_Ah) {
    return kivra_params_charge_limit(params, capacity_Ah, nullptr);
  };
}

void PackInstance::OnLog(void* context, kivra_log_level level, const char* text) {
  auto* self = static_cast<PackInstance*>(context);
  const bool error = level == KIVRA_LOG_ERROR;
  // Info, info, error arrive as two messages.
  if (!self->messages_.empty() && self->messages_.back().error == error) {
    self->messages_.back().text += text;
  } else {
    self->messages_.push_back({error, text});
  }
}

}  // namespace kivra::internal::python
