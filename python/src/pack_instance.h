// One model instance owned by a Python Pack: the C API handle, a lock that
// keeps two Python threads from using it at once, and the engine's console
// text gathered until Python collects it.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "drive/run_metrics.h"
#include "kivra/kivra.h"
#include "kivra/kivra_params.h"

namespace kivra::internal::python {

struct LogMessage {
  bool error;  // the engine's standard-error text; otherwise standard output
  std::string text;
};

class PackInstance {
 public:
  // params may be null (the built-in cell); the instance keeps its own copy.
  // checkInputs false passes inputs out of range to the model as given.
  PackInstance(const kivra_params* params, const std::string& resultPath, int logMaxRows,
               int logDecimation, bool checkInputs);
  ~PackInstance();
  PackInstance(const PackInstance&) = delete;
  PackInstance& operator=(const PackInstance&) = delete;

  kivra_instance* handle() const { return instance_; }
  // The charge counter's limit of the instance's parameter set.
  drive::ChargeLimitRule ChargeLimit() const;
  // Held, with the GIL released, around every call on the handle.
  std::mutex& mutex() { return mutex_; }
  // The console text since the last call; take it with the lock held.
  std::vector<LogMessage> TakeMessages() { return std::exchange(messages_, {}); }

 private:
  static void OnLog(void* context, kivra_log_level level, const char* text);

  std::string resultPath_;  // the options point into it
  kivra_params* params_ = nullptr;  // a copy of the set; null: the built-in cell
  kivra_instance* instance_ = nullptr;
  std::mutex mutex_;
  std::vector<LogMessage> messages_;
};

}  // namespace kivra::internal::python
