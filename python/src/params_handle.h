// A parameter-set handle owned by Python (kivra_params of the C API).
#pragma once

#include <memory>
#include <string>

#include "kivra/kivra_params.h"

namespace kivra::internal::python {

class ParamsHandle {
 public:
  static std::shared_ptr<ParamsHandle> Builtin();
  // ValueError naming the key path for an invalid set, OSError for a file
  // that cannot be read.
  static std::shared_ptr<ParamsHandle> LoadFile(const std::string& path);
  static std::shared_ptr<ParamsHandle> LoadJson(const std::string& text);

  explicit ParamsHandle(kivra_params* params) : params_(params) {}
  ~ParamsHandle() { kivra_params_free(params_); }
  ParamsHandle(const ParamsHandle&) = delete;
  ParamsHandle& operator=(const ParamsHandle&) = delete;

  const kivra_params* get() const { return params_; }
  std::string Name() const { return kivra_params_name(params_); }
  // The set as its JSON file (shortest numbers that read back to the same doubles).
  std::string ToJson() const;
  // Written beside path and renamed into place.
  void WriteFile(const std::string& path) const;

 private:
  kivra_params* params_;
};

}  // namespace kivra::internal::python
