// Many packs stepped together (kivra_lanes_*) for the Python package: each
// lane keeps the inputs in force between calls, as an instance does, so that
// a cycle can give some inputs and every lane keeps its own others.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <vector>

#include "kivra/kivra.h"
#include "params_handle.h"

namespace kivra::internal::python {

class LanesHandle {
 public:
  // params: one entry per lane, null for the built-in cell.
  LanesHandle(std::vector<std::shared_ptr<ParamsHandle>> params, bool checkInputs);
  ~LanesHandle();
  LanesHandle(const LanesHandle&) = delete;
  LanesHandle& operator=(const LanesHandle&) = delete;

  kivra_lanes* handle() const { return lanes_; }
  int32_t count() const { return count_; }
  bool checkInputs() const { return checkInputs_; }
  // count x 14: the inputs each lane holds.
  std::vector<double>& inputs() { return inputs_; }
  // An instance of lane's set (created on first use) for the closing
  // evaluation of a run.
  kivra_instance* Scratch(int32_t lane);
  // Held, with the GIL released, around every call on the lanes.
  std::mutex& mutex() { return mutex_; }

 private:
  std::vector<std::shared_ptr<ParamsHandle>> params_;
  bool checkInputs_;
  int32_t count_ = 0;
  kivra_lanes* lanes_ = nullptr;
  std::vector<double> inputs_;
  std::vector<kivra_instance*> scratch_;
  std::mutex mutex_;
};

void BindLanes(pybind11::module_& m);

}  // namespace kivra::internal::python
