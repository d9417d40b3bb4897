/*
 * Plays the importer's cycle through the library's C API, reached only by symbol lookup at run
 * time. RunApiCycle loads the library, resolves the functions into a table of pointers, reads the
 * cell and creates one instance from it. The given parameters are set once; then every
 * communication point sets the cycle's inputs, evaluates, records the outputs and steps on. That
 * order matters, because the outputs recorded belong to the time before the step. A failure ends
 * the run with false and a message in error.
 */
#include "api_reference.h"

#include <cstring>
#include <memory>

#include "dynamic_library.h"
#include "importer_fixture.h"
#include "kivra/kivra.h"
#include "kivra/kivra_params.h"

namespace kivra::internal::fmu_test {

namespace {

// decltype takes each pointer's type from the declaration in the public header, so the table
// follows a changed signature. Its operand is not evaluated, so naming the functions here needs no
// link to the library.
struct Api {
  decltype(&kivra_options_init) options_init;
  decltype(&kivra_create) create;
  decltype(&kivra_destroy) destroy;
  decltype(&kivra_set_input) set_input;
  decltype(&kivra_evaluate) evaluate;
  decltype(&kivra_step) step;
  decltype(&kivra_get_signals) get_signals;
  decltype(&kivra_signal_count) signal_count;
  decltype(&kivra_signal_info) signal_info;
  decltype(&kivra_params_load_file) load_file;
  decltype(&kivra_params_free) free_params;
};

// Leaves f null and names the symbol in error when the lookup fails. The caller joins the calls
// with ||, so the first missing symbol is the one reported.
template <typename F>
bool Find(const host::DynamicLibrary& library, const char* name, F& f, std::string& error) {
  f = reinterpret_cast<F>(library.Symbol(name));
  if (f == nullptr) error = std::string("the library lacks ") + name;
  return f != nullptr;
}

}  // namespace

bool RunApiCycle(const std::filesystem::path& library_path, const std::filesystem::path& cell,
                 const std::vector<std::pair<std::string, double>>& parameters, int64_t to,
                 int64_t every, std::vector<double>& trace, std::string& error) {
  host::DynamicLibrary library;
  if (!library.Open(library_path)) {
    error = "cannot load " + library_path.string() + ": " + library.error();
    return false;
  }
  Api api{};
  if (!Find(library, "kivra_options_init", api.options_init, error) ||
      !Find(library, "kivra_create", api.create, error) ||
      !Find(library, "kivra_destroy", api.destroy, error) ||
      !Find(library, "kivra_set_input", api.set_input, error) ||
      !Find(library, "kivra_evaluate", api.evaluate, error) ||
      !Find(library, "kivra_step", api.step, error) ||
      !Find(library, "kivra_get_signals", api.get_signals, error) ||
      !Find(library, "kivra_signal_count", api.signal_count, error) ||
      !Find(library, "kivra_signal_info", api.signal_info, error) ||
      !Find(library, "kivra_params_load_file", api.load_file, error) ||
      !Find(library, "kivra_params_free", api.free_params, error)) {
    return false;
  }
  kivra_params* params = nullptr;
  char message[512] = "";
  if (api.load_file(cell.string().c_str(), &params, message, sizeof message) != KIVRA_OK) {
    error = "cannot load " + cell.string() + ": " + message;
    return false;
  }
  kivra_options options;
  api.options_init(&options);
  options.params = params;
  kivra_instance* raw = nullptr;
  const kivra_status created = api.create(&options, &raw);
  // Freed before created is checked, so both outcomes release the set. The instance is used after
  // this, so the run relies on kivra_create needing the set no longer.
  api.free_params(params);
  if (created != KIVRA_OK) {
    error = "kivra_create failed";
    return false;
  }
  // Declared after library, so it is destroyed first and kivra_destroy runs while the library
  // object still exists.
  const std::unique_ptr<kivra_instance, decltype(api.destroy)> instance(raw, api.destroy);
  int32_t term_volts = -1;
  const int32_t n_signals = api.signal_count();
  for (int32_t i = 0; i < n_signals; ++i) {
    if (std::strcmp(api.signal_info(i)->name, "term_volts_V") == 0) term_volts = i;
  }
  std::vector<double> signals(static_cast<size_t>(n_signals));
  // Without a term_volts_V signal ok starts false, so no input is set, the cycle is skipped and
  // the index -1 is never used.
  bool ok = term_volts >= 0;
  for (const auto& [name, value] : parameters) {
    ok = ok && api.set_input(raw, name.c_str(), value) == KIVRA_OK;
  }
  double outputs[KIVRA_OUTPUT_COUNT];
  // With to = 8000 and every = 10 this records 800 points, the last at step 7990, and leaves the
  // model at step 8000.
  for (int64_t k = 0; ok && k < to; k += every) {
    const CycleInputs in = CycleAt(k);
    ok = api.set_input(raw, "current1_A", in.current1_A) == KIVRA_OK &&
         api.set_input(raw, "current2_A", in.current2_A) == KIVRA_OK &&
         api.set_input(raw, "ambient_temp_C", in.ambient_temp_C) == KIVRA_OK &&
         api.set_input(raw, "passthru_in", in.passthru_in) == KIVRA_OK &&
         api.set_input(raw, "heat_cond_WK", in.heat_cond_WK) == KIVRA_OK &&
         api.evaluate(raw, outputs) == KIVRA_OK;
    // Before the first step the FMU's held voltage is the terminal voltage at the start.
    if (ok && k == 0) {
      ok = api.get_signals(raw, signals.data(), n_signals) == KIVRA_OK;
      outputs[1] = signals[static_cast<size_t>(term_volts)];
    }
    trace.insert(trace.end(), outputs, outputs + KIVRA_OUTPUT_COUNT);
    for (int64_t i = 0; ok && i < every; ++i) ok = api.step(raw, nullptr) == KIVRA_OK;
  }
  if (!ok) error = "a call of the C API failed";
  return ok;
}

}  // namespace kivra::internal::fmu_test
