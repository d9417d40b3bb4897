/*
 * Runs one FMU instance on a library instance, engine_, and turns importer calls into library
 * calls. Allowed tests phase_, which moves from instantiated through initialization and step mode
 * to terminated, or to error when a model step fails. The file parameters are options fixed when
 * engine_ is created, so setters change only the wanted paths, and Configure builds a replacement
 * when these differ from the paths engine_ was built with. Computed values are cached by Refresh
 * until fresh_ is cleared, so code that changes the model must clear it. Failures are reported
 * through Error and returned as a status.
 */
#include "fmu/slave.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fmu/fmu_identity.h"
#include "fmu/instantiation_token.h"
#include "fmu/resource_location.h"
#include "fmu/saved_state_format.h"
#include "fmu/variable_table.h"
#include "logging/result_target.h"
#include "kivra/kivra_params.h"
#include "model/variables.h"
#include "support/number_text.h"

namespace kivra::internal::fmu {

namespace {

using support::NumberText;

constexpr const char* kCategoryError = "logStatusError";
constexpr const char* kCategoryEngine = "logEngine";
constexpr const char* kCategoryWarning = "logStatusWarning";

// The names are indexed by the numeric value of Phase, so their order has to follow that enum; the
// bit masks built from plain shifts further down depend on the same numbers.
const char* PhaseName(unsigned phase) {
  static constexpr const char* kNames[] = {"instantiated", "initialization mode", "step mode",
                                           "terminated", "error"};
  return phase < 5 ? kNames[phase] : "?";
}

std::string RefText(uint32_t ref) { return "value reference " + std::to_string(ref); }

// Evaluated at compile time: with the assertion below, renaming the signal stops the build instead
// of leaving Refresh with an index of -1.
constexpr int SignalSlot(std::string_view name) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (name == kSignalVariables[i].name) return i;
  }
  return -1;
}
constexpr int kTermVoltsSignal = SignalSlot("term_volts_V");
static_assert(kTermVoltsSignal >= 0);

}  // namespace

Slave::Slave(std::string instance_name, bool logging_on, LogTarget target)
    : instance_name_(std::move(instance_name)), target_(target), logging_on_(logging_on) {}

// The instance goes before the cell it was created with. The flush comes last so that a line still
// without its newline reaches the logger.
Slave::~Slave() {
  kivra_destroy(engine_);
  kivra_params_free(cell_);
  FlushEngineText();
}

// Gives a Slave that already has a working engine_, or null after the reason has been logged. The
// table is tested before the token because the token is computed from it. The value buffers are
// sized here once, and Refresh hands their sizes to the library.
std::unique_ptr<Slave> Slave::Create(const char* function, const char* instance_name,
                                     const char* token, bool logging_on, LogTarget target,
                                     std::string resources) {
  std::unique_ptr<Slave> slave(
      new Slave(instance_name != nullptr ? instance_name : "", logging_on, target));
  const std::string* problem = nullptr;
  if (Variables(&problem).empty()) {
    slave->Error(function, "the variable table does not match the library: " + *problem);
    return nullptr;
  }
  const std::string& expected = InstantiationToken();
  if (token == nullptr || expected != token) {
    slave->Error(function, std::string("the token '") + (token != nullptr ? token : "(null)") +
                               "' is not this FMU's; expected '" + expected +
                               "' (the binary and modelDescription.xml must come from one build)");
    return nullptr;
  }
  slave->outputs_.assign(static_cast<size_t>(kivra_output_count()), 0.0);
  slave->states_.assign(static_cast<size_t>(kivra_state_count()), 0.0);
  slave->signals_.assign(static_cast<size_t>(kivra_signal_count()), 0.0);
  slave->resources_ = std::move(resources);
  // Set before Configure, which loads this cell into the first library instance.
  slave->parameter_file_ = Identity().parameter_file;
  if (!slave->Configure(function)) return nullptr;
  return slave;
}

// Pending library text is flushed first, so the log keeps the order in which things happened.
// Errors go out whether or not logging is on; only Debug looks at logging_on_ and log_engine_.
void Slave::Error(const char* function, const std::string& message) {
  FlushEngineText();
  const std::string text = std::string(function) + ": " + message;
  if (target_.emit != nullptr) target_.emit(target_.context, Status::kError, kCategoryError,
                                            text.c_str());
}

void Slave::Debug(const char* message) {
  if (logging_on_ && log_engine_ && target_.emit != nullptr) {
    target_.emit(target_.context, Status::kOk, kCategoryEngine, message);
  }
}

// The library's console text arrives in pieces; whole lines go to the logger.
void Slave::EngineText(void* context, kivra_log_level level, const char* text) {
  auto* self = static_cast<Slave*>(context);
  if (level != self->engine_text_level_) self->FlushEngineText();
  self->engine_text_level_ = level;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      self->FlushEngineText();
      self->engine_text_level_ = level;
    } else {
      self->engine_text_ += *p;
    }
  }
}

void Slave::FlushEngineText() {
  if (engine_text_.empty()) return;
  std::string line;
  // The buffer is emptied before the logger is called, so a call that comes back here finds
  // nothing to send twice. The error branch calls the logger itself because Error would flush
  // again and put a function name in front.
  line.swap(engine_text_);
  if (engine_text_level_ == KIVRA_LOG_ERROR) {
    if (target_.emit != nullptr) {
      target_.emit(target_.context, Status::kError, kCategoryError, line.c_str());
    }
  } else {
    Debug(line.c_str());
  }
}

bool Slave::LoadCell(const char* function, const std::string& parameter_file,
                     kivra_params** cell) {
  *cell = nullptr;
  // An empty name is no error: the cell stays null, which stands for the built-in one.
  if (parameter_file.empty()) return true;
  std::string why;
  const std::string path = ResolveInResources(parameter_file, resources_, why);
  if (path.empty()) {
    Error(function, "parameter_file '" + parameter_file + "': " + why);
    return false;
  }
  char message[1024] = "";
  // The reader's message starts with the path it read.
  if (kivra_params_load_file(path.c_str(), cell, message, sizeof message) != KIVRA_OK) {
    Error(function, std::string("parameter_file: ") + message);
    return false;
  }
  return true;
}

// Makes a library instance for the current paths without touching engine_ or cell_, so the caller
// can still go back. On success the caller must pass built to Adopt or Discard. The cell is loaded
// again only for the first instance or when parameter_file_ has changed; with only a new result
// path, built borrows cell_ and new_cell is false. Inputs are carried over, but time and model
// state are not, so a replacement fits only before the first step or ahead of a restore.
bool Slave::Build(const char* function, Built& built) {
  built = Built{nullptr, cell_, engine_ == nullptr || parameter_file_ != engine_parameter_file_};
  if (built.new_cell && !LoadCell(function, parameter_file_, &built.cell)) return false;
  kivra_options options;
  kivra_options_init(&options);
  options.result_path = result_path_.empty() ? nullptr : result_path_.c_str();
  options.log_callback = &Slave::EngineText;
  options.log_context = this;
  options.params = built.cell;
  const kivra_status status = kivra_create(&options, &built.engine);
  if (status != KIVRA_OK) {
    Discard(built);
    Error(function, "the model instance could not be created (status " +
                        std::to_string(static_cast<int>(status)) + ")");
    return false;
  }
  if (engine_ != nullptr) {
    // Carry the inputs over: only the options change.
    double inputs[KIVRA_INPUT_COUNT];
    if (kivra_get_inputs(engine_, inputs, KIVRA_INPUT_COUNT) != KIVRA_OK ||
        kivra_set_inputs(built.engine, inputs, KIVRA_INPUT_COUNT) != KIVRA_OK) {
      Discard(built);
      Error(function, "the inputs could not be carried over to the new model instance");
      return false;
    }
  }
  return true;
}

// Frees the cell only if Build loaded it, since otherwise it is the one engine_ still uses.
// Clearing built leaves nothing for a second call to release, which SetState relies on after a
// failed Build.
void Slave::Discard(Built& built) {
  kivra_destroy(built.engine);
  if (built.new_cell) kivra_params_free(built.cell);
  built = Built{};
}

// Takes ownership of what Build made. The old instance is destroyed before the old cell, which it
// was created with. Recording both paths makes Configured true again, and fresh_ is cleared
// because the cached values belong to the old instance.
void Slave::Adopt(Built& built) {
  kivra_destroy(engine_);
  engine_ = built.engine;
  if (built.new_cell) {
    kivra_params_free(cell_);
    cell_ = built.cell;
  }
  built = Built{};
  engine_result_path_ = result_path_;
  engine_parameter_file_ = parameter_file_;
  fresh_ = false;
}

bool Slave::Configured() const {
  return engine_ != nullptr && result_path_ == engine_result_path_ &&
         parameter_file_ == engine_parameter_file_;
}

// Cheap when nothing has changed, so callers use it freely before they need engine_. On failure
// the old instance stays in place while the wanted paths still differ, so the next call tries
// again.
bool Slave::Configure(const char* function) {
  if (Configured()) return true;
  Built built;
  if (!Build(function, built)) return false;
  Adopt(built);
  return true;
}

// Wraps a library call on engine_: the text it produced is sent even on success, and a failure is
// logged with the library's last message. It reads the message from engine_, so it does not suit
// calls on an instance that is not adopted yet.
bool Slave::EngineCall(const char* function, kivra_status status) {
  FlushEngineText();
  if (status == KIVRA_OK) return true;
  Error(function, std::string("the model failed: ") + kivra_last_error(engine_));
  return false;
}

// Bit p of phases stands for phase p. Reading a real in phase 0 with kReadable, for example, gives
// "not allowed in instantiated (allowed in: initialization mode, step mode, terminated, error)".
bool Slave::Allowed(const char* function, PhaseSet phases) {
  if ((phases & Bit(phase_)) != 0) return true;
  std::string allowed;
  for (unsigned p = 0; p < 5; ++p) {
    if ((phases & (1u << p)) == 0) continue;
    if (!allowed.empty()) allowed += ", ";
    allowed += PhaseName(p);
  }
  Error(function, std::string("not allowed in ") + PhaseName(static_cast<unsigned>(phase_)) +
                      " (allowed in: " + allowed + ")");
  return false;
}

// Fills all three buffers together, so values read in one call belong to the same moment. On
// failure fresh_ stays false and the next read tries again.
bool Slave::Refresh(const char* function) {
  if (fresh_) return true;
  if (!EngineCall(function, kivra_evaluate(engine_, outputs_.data())) ||
      !EngineCall(function, kivra_get_states(engine_, states_.data(),
                                             static_cast<int32_t>(states_.size()))) ||
      !EngineCall(function, kivra_get_signals(engine_, signals_.data(),
                                              static_cast<int32_t>(signals_.size())))) {
    return false;
  }
  // Before the first step no terminal voltage is held yet: the output is the
  // terminal voltage at the start, which the first step then holds.
  uint64_t taken = 0;
  if (!EngineCall(function, kivra_get_step_count(engine_, &taken))) return false;
  // Has to follow kivra_get_signals, which fills the value copied here.
  if (taken == 0) outputs_[kOutVolts] = signals_[kTermVoltsSignal];
  fresh_ = true;
  return true;
}

// The library counts from zero, so the start time is added: a start at 10 s and 0.5 s of model
// time give 10.5 s.
double Slave::Time() const {
  double t = 0.0;
  kivra_get_time(engine_, &t);
  return start_time_ + t;
}

Status Slave::SetDebugLogging(const char* function, bool on, size_t n_categories,
                              const char* const categories[]) {
  if (n_categories > 0 && categories == nullptr) {
    Error(function, "nCategories > 0 but categories is null");
    return Status::kError;
  }
  // All names are checked before a setting changes, so a call with an unknown category leaves
  // logging as it was.
  for (size_t i = 0; i < n_categories; ++i) {
    const char* c = categories[i];
    if (c == nullptr ||
        (std::strcmp(c, kCategoryEngine) != 0 && std::strcmp(c, kCategoryError) != 0 &&
         std::strcmp(c, kCategoryWarning) != 0)) {
      Error(function, std::string("unknown log category '") + (c != nullptr ? c : "(null)") +
                          "'; the categories are " + kCategoryError + ", " + kCategoryWarning +
                          " and " + kCategoryEngine);
      return Status::kError;
    }
  }
  // An empty list means all categories. Only the engine category acts as a filter; the other two
  // are accepted, but errors and warnings are sent in any case.
  logging_on_ = on;
  if (n_categories == 0) {
    log_engine_ = true;
  } else {
    log_engine_ = false;
    for (size_t i = 0; i < n_categories; ++i) {
      if (std::strcmp(categories[i], kCategoryEngine) == 0) log_engine_ = true;
    }
  }
  return Status::kOk;
}

Status Slave::SetupExperiment(const char* function, double start_time) {
  if (!Allowed(function, Bit(Phase::kInstantiated))) return Status::kError;
  if (!std::isfinite(start_time)) {
    Error(function, "startTime = " + NumberText(start_time) + " is not a finite number");
    return Status::kError;
  }
  start_time_ = start_time;
  master_time_ = start_time;
  return Status::kOk;
}

// Without a start_time the one already held stays in force. Paths set while instantiated take
// effect here, so a parameter file that cannot be loaded is reported now, and the phase does not
// change.
Status Slave::EnterInitialization(const char* function, std::optional<double> start_time) {
  if (!Allowed(function, Bit(Phase::kInstantiated))) return Status::kError;
  if (start_time && SetupExperiment(function, *start_time) != Status::kOk) return Status::kError;
  if (!Configure(function)) return Status::kError;
  phase_ = Phase::kInitialization;
  fresh_ = false;
  return Status::kOk;
}

// A failure leaves the instance in initialization mode, where SetString is still allowed, so the
// importer can name another file and try again.
Status Slave::ExitInitialization(const char* function) {
  if (!Allowed(function, Bit(Phase::kInitialization))) return Status::kError;
  if (!Configure(function)) return Status::kError;
  // The result file is written at terminate: find out now, before any step,
  // whether it can be.
  if (!result_path_.empty()) {
    const std::string problem = ResultTargetProblem(result_path_.c_str());
    if (!problem.empty()) {
      Error(function, "result_file '" + result_path_ + "' cannot be written: " + problem);
      return Status::kError;
    }
  }
  phase_ = Phase::kStepping;
  WarnCapacity();
  return Status::kOk;
}

// The library's capacity warning, for the cell and the parameters the run starts with.
void Slave::WarnCapacity() {
  double inputs[KIVRA_INPUT_COUNT];
  // The warning is advice only, so a failure to read the inputs is passed over and does not stop
  // the run.
  if (kivra_get_inputs(engine_, inputs, KIVRA_INPUT_COUNT) != KIVRA_OK) return;
  char text[1200];
  const size_t n = kivra_params_capacity_warning(cell_, inputs[kCapacityAh], inputs[kSocInit], 0,
                                                 nullptr, nullptr, text, sizeof text);
  if (n > 0 && target_.emit != nullptr) {
    target_.emit(target_.context, Status::kWarning, kCategoryWarning, text);
  }
}

// The master's time after the step, tc + h, is the FMU's time; the model
// steps to the grid point nearest to it, so rounding in the master's sum of
// step sizes never accumulates. tc itself must lie within half a step (and a
// few units of rounding, growing with t) of the grid point the model is at.
Status Slave::DoStep(const char* function, double current_point, double step_size,
                     double* last_successful_time) {
  if (!Allowed(function, Bit(Phase::kStepping))) return Status::kError;
  // Written as a negated comparison so that NaN, for which each comparison is false, is refused
  // along with zero and negative steps.
  if (!(step_size > 0.0) || !std::isfinite(step_size)) {
    Error(function, "communicationStepSize = " + NumberText(step_size) +
                        " s is not allowed: it must be a positive finite number");
    return Status::kError;
  }
  uint64_t taken = 0;
  if (!EngineCall(function, kivra_get_step_count(engine_, &taken))) return Status::kError;
  const double now = Time();
  const double end_time = current_point + step_size;
  // How far the master is from the model, in internal steps. With a start at 0 and 10 steps of
  // 0.001 s taken, a point of 0.0104 s is 0.4 steps ahead and accepted; 0.0106 s is 0.6 ahead and
  // refused.
  const double offset_steps =
      (current_point - start_time_) / kStepSeconds - static_cast<double>(taken);
  const double rounding_steps =
      kGridTolerance * std::fmax(1.0, std::fabs(current_point)) / kStepSeconds;
  // The finite test is needed on its own: an infinite point makes the offset and the rounding
  // allowance both infinite, and the comparison alone would let it pass.
  if (!std::isfinite(current_point) || !(std::fabs(offset_steps) <= 0.5 + rounding_steps)) {
    Error(function, "expected currentCommunicationPoint = " + NumberText(now) +
                        " (within half the internal step of 0.001 s) but was " +
                        NumberText(current_point));
    return Status::kError;
  }
  // Counted from the start time and not from the last step, so each call corrects the rounding of
  // the one before it.
  const double target = SecondsToSteps(end_time - start_time_);
  if (!(target <= kMaxSteps)) {
    Error(function, "communicationStepSize = " + NumberText(step_size) +
                        " s takes the model beyond its last step");
    return Status::kError;
  }
  const double ahead = target - static_cast<double>(taken);
  // Zero steps is a valid result. With 10 steps taken at 0.010 s, a step size of 0.0004 s ends at
  // 0.0104 s, still nearest to grid point 10; the next one ends at 0.0108 s and takes the model to
  // 11. A negative difference must not reach the cast, which is undefined for it.
  const uint64_t n = ahead > 0.0 ? static_cast<uint64_t>(ahead) : 0;
  fresh_ = false;
  for (uint64_t i = 0; i < n; ++i) {
    if (!EngineCall(function, kivra_step(engine_, nullptr))) {
      // Only a failing model step leads to this phase; refused arguments leave the phase alone so
      // that the master can call again. Values can still be read here, and Reset is the one way
      // out.
      phase_ = Phase::kFailed;
      if (last_successful_time != nullptr) *last_successful_time = Time();
      return Status::kError;
    }
  }
  master_time_ = end_time;
  if (last_successful_time != nullptr) *last_successful_time = end_time;
  return Status::kOk;
}

Status Slave::Terminate(const char* function) {
  if (!Allowed(function, Bit(Phase::kStepping))) return Status::kError;
  // The values read after terminate are those at the end of the last step.
  const bool evaluated = Refresh(function);
  phase_ = Phase::kTerminated;
  if (!EngineCall(function, kivra_finish(engine_))) return Status::kError;
  return evaluated ? Status::kOk : Status::kError;
}

// Allowed in each phase, including after a failed step. Build copies the old inputs into a
// replacement, so kivra_reset is called whether or not Configure has just made one.
Status Slave::Reset(const char* function) {
  // Back to the start values of the file parameters too.
  result_path_.clear();
  parameter_file_ = Identity().parameter_file;
  if (!Configure(function)) return Status::kError;
  if (!EngineCall(function, kivra_reset(engine_))) return Status::kError;
  phase_ = Phase::kInstantiated;
  start_time_ = 0.0;
  master_time_ = 0.0;
  fresh_ = false;
  return Status::kOk;
}

namespace {

// Initialization mode, step mode, terminated and error; reading while merely instantiated is
// refused.
constexpr unsigned kReadable = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4);

}  // namespace

// Any variable that is not the parameter file maps to the result path, so callers must have
// checked is_string first.
std::string& Slave::StringOf(const Variable& v) {
  return v.fmiRow->source == Source::kParameterFile ? parameter_file_ : result_path_;
}

// Runs over the whole list before a value is moved. The callers rely on it when they use the
// result of FindVariable without a null test.
bool Slave::CheckRefs(const char* function, Kind kind, const uint32_t refs[], size_t n) {
  const char* type = kind == Kind::kReal ? "real" : "integer";
  for (size_t i = 0; i < n; ++i) {
    const Variable* v = FindVariable(refs[i]);
    if (v == nullptr || v->is_string || v->is_integer != (kind == Kind::kInteger)) {
      Error(function, RefText(refs[i]) + " is not " + (kind == Kind::kReal ? "a " : "an ") +
                          type + " variable of this FMU");
      return false;
    }
  }
  return true;
}

Status Slave::GetReal(const char* function, const uint32_t refs[], size_t n, double values[]) {
  // An empty request succeeds in each phase and may come with null arrays, hence the place before
  // the other tests.
  if (n == 0) return Status::kOk;
  if (!Allowed(function, kReadable)) return Status::kError;
  if (refs == nullptr || values == nullptr) {
    Error(function, "null value-reference or value array");
    return Status::kError;
  }
  if (!CheckRefs(function, Kind::kReal, refs, n)) return Status::kError;
  double inputs[KIVRA_INPUT_COUNT];
  if (!EngineCall(function, kivra_get_inputs(engine_, inputs, KIVRA_INPUT_COUNT))) {
    return Status::kError;
  }
  for (size_t i = 0; i < n; ++i) {
    const Variable& v = *FindVariable(refs[i]);
    const auto k = static_cast<size_t>(v.index);
    switch (v.fmiRow->source) {
      case Source::kTime: values[i] = Time(); break;
      case Source::kInput: values[i] = inputs[k]; break;
      case Source::kOutput:
      case Source::kState:
      case Source::kSignal:
        // Evaluates the model only when a computed value is asked for; after the first one fresh_
        // is set, and further calls in this loop return at once.
        if (!Refresh(function)) return Status::kError;
        values[i] = v.fmiRow->source == Source::kOutput  ? outputs_[k]
                    : v.fmiRow->source == Source::kState ? states_[k]
                                                       : signals_[k];
        break;
      case Source::kResultFile:
      case Source::kParameterFile: break;
    }
  }
  return Status::kOk;
}

// The integer variables are inputs (the counts), held by the library as
// whole doubles within the Int32 range.
Status Slave::GetInteger(const char* function, const uint32_t refs[], size_t n, int32_t values[]) {
  if (n == 0) return Status::kOk;
  if (!Allowed(function, kReadable)) return Status::kError;
  if (refs == nullptr || values == nullptr) {
    Error(function, "null value-reference or value array");
    return Status::kError;
  }
  if (!CheckRefs(function, Kind::kInteger, refs, n)) return Status::kError;
  double inputs[KIVRA_INPUT_COUNT];
  if (!EngineCall(function, kivra_get_inputs(engine_, inputs, KIVRA_INPUT_COUNT))) {
    return Status::kError;
  }
  for (size_t i = 0; i < n; ++i) {
    // The index is a position in the library's input array, since integer variables are inputs.
    values[i] = static_cast<int32_t>(inputs[FindVariable(refs[i])->index]);
  }
  return Status::kOk;
}

// All values are taken or none: the library refuses a value out of its
// range, and the inputs stay as they were.
template <typename Value>
Status Slave::SetInputs(const char* function, Kind kind, const uint32_t refs[], size_t n,
                        const void* values, Value value) {
  if (n == 0) return Status::kOk;
  constexpr PhaseSet kWritable =
      Bit(Phase::kInstantiated) | Bit(Phase::kInitialization) | Bit(Phase::kStepping);
  if (!Allowed(function, kWritable)) return Status::kError;
  if (refs == nullptr || values == nullptr) {
    Error(function, "null value-reference or value array");
    return Status::kError;
  }
  if (!CheckRefs(function, kind, refs, n)) return Status::kError;
  double inputs[KIVRA_INPUT_COUNT];
  if (!EngineCall(function, kivra_get_inputs(engine_, inputs, KIVRA_INPUT_COUNT))) {
    return Status::kError;
  }
  for (size_t i = 0; i < n; ++i) {
    const Variable* v = FindVariable(refs[i]);
    if (v->fmiRow->source != Source::kInput) {
      Error(function, v->name + " (" + RefText(refs[i]) + ") is " +
                          CausalityName(v->fmiRow->causality) + " and cannot be set");
      return Status::kError;
    }
    // Fixed parameters may still change while instantiated or in initialization mode; step mode is
    // the only writable phase that refuses them.
    if (v->fmiRow->variability == Variability::kFixed && phase_ == Phase::kStepping) {
      Error(function, "the fixed parameter " + v->name +
                          " can only be set before ExitInitializationMode");
      return Status::kError;
    }
    inputs[v->index] = value(i);
  }
  const kivra_status status = kivra_set_inputs(engine_, inputs, KIVRA_INPUT_COUNT);
  FlushEngineText();
  // Handled apart from other failures so that the library's text appears alone, without "the model
  // failed" in front: a refused value does not harm the model.
  if (status == KIVRA_ERROR_RANGE) {
    Error(function, kivra_last_error(engine_));
    return Status::kError;
  }
  if (!EngineCall(function, status)) return Status::kError;
  fresh_ = false;
  return Status::kOk;
}

Status Slave::SetReal(const char* function, const uint32_t refs[], size_t n,
                      const double values[]) {
  return SetInputs(function, Kind::kReal, refs, n, values,
                   [values](size_t i) { return values[i]; });
}

Status Slave::SetInteger(const char* function, const uint32_t refs[], size_t n,
                         const int32_t values[]) {
  return SetInputs(function, Kind::kInteger, refs, n, values,
                   [values](size_t i) { return static_cast<double>(values[i]); });
}

Status Slave::GetString(const char* function, const uint32_t refs[], size_t n,
                        const char* values[]) {
  if (n == 0) return Status::kOk;
  if (!Allowed(function, kReadable)) return Status::kError;
  if (refs == nullptr || values == nullptr) {
    Error(function, "null value-reference or value array");
    return Status::kError;
  }
  for (size_t i = 0; i < n; ++i) {
    const Variable* v = FindVariable(refs[i]);
    if (v == nullptr || !v->is_string) {
      Error(function, RefText(refs[i]) + " is not a string variable of this FMU");
      return Status::kError;
    }
  }
  // The pointers lead into this object's own strings, so they hold only until the path is next
  // changed, as by SetString, Reset or SetState.
  for (size_t i = 0; i < n; ++i) values[i] = StringOf(*FindVariable(refs[i])).c_str();
  return Status::kOk;
}

Status Slave::SetString(const char* function, const uint32_t refs[], size_t n,
                        const char* const values[]) {
  if (n == 0) return Status::kOk;
  if (!Allowed(function, Bit(Phase::kInstantiated) | Bit(Phase::kInitialization))) {
    return Status::kError;
  }
  if (refs == nullptr || values == nullptr) {
    Error(function, "null value-reference or value array");
    return Status::kError;
  }
  for (size_t i = 0; i < n; ++i) {
    const Variable* v = FindVariable(refs[i]);
    if (v == nullptr || !v->is_string) {
      Error(function, RefText(refs[i]) + " is not a string variable of this FMU");
      return Status::kError;
    }
    if (values[i] == nullptr) {
      Error(function, "null string for " + v->name);
      return Status::kError;
    }
  }
  // Kept for the way back: if the new files cannot be used, restoring both paths makes them match
  // engine_ again. In the instantiated phase a bad file is accepted here and reported when
  // Configure next runs.
  const std::string result_before = result_path_, cell_before = parameter_file_;
  for (size_t i = 0; i < n; ++i) StringOf(*FindVariable(refs[i])) = values[i];
  // Both files are options of the library instance: no step has been taken
  // yet, so a new instance with the same inputs takes its place, at once in
  // initialization mode, else when initialization starts.
  if (phase_ != Phase::kInitialization || Configure(function)) return Status::kOk;
  result_path_ = result_before;
  parameter_file_ = cell_before;
  return Status::kError;
}

// Answers calls for variable types this FMU does not have: an empty request is fine, one that
// names variables is an error.
Status Slave::NoVariablesOfType(const char* function, const char* type, size_t n) {
  if (n == 0) return Status::kOk;
  Error(function, std::string("this FMU has no variables of type ") + type);
  return Status::kError;
}

namespace {
// States can be taken in each phase but error, and set in each but terminated and error.
constexpr unsigned kStateReadable = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3);
constexpr unsigned kStateWritable = (1u << 0) | (1u << 1) | (1u << 2);
}  // namespace

Status Slave::GetState(const char* function, SavedState** state) {
  if (!Allowed(function, kStateReadable)) return Status::kError;
  if (state == nullptr) {
    Error(function, "null FMU state pointer");
    return Status::kError;
  }
  // The state holds the library instance of the file parameters as set.
  if (!Configure(function)) return Status::kError;
  size_t size = 0;
  if (!EngineCall(function, kivra_state_size(engine_, &size))) return Status::kError;
  std::vector<unsigned char> engine_bytes(size);
  size_t written = 0;
  if (!EngineCall(function, kivra_save_state(engine_, engine_bytes.data(), size, &written))) {
    return Status::kError;
  }
  // The size asked for beforehand only sizes the buffer; the number of bytes written decides what
  // is kept.
  engine_bytes.resize(written);
  // A state passed in is overwritten and reused, a null one is allocated. The caller owns it and
  // gives it back through FreeState. Allocation waits until the library calls have succeeded, so
  // their failures leave nothing to free.
  SavedState* target = *state != nullptr ? *state : new SavedState;
  const StateHeader header{static_cast<uint32_t>(phase_), start_time_, result_path_,
                           parameter_file_};
  target->bytes = PackState(InstantiationToken(), header, engine_bytes);
  *state = target;
  return Status::kOk;
}

// Works in two stages: the bytes are checked and a matching instance is prepared first, and only
// then do phase and times change. unpacked.engine points into state->bytes, which must stay
// unchanged until the restore is done.
Status Slave::SetState(const char* function, const SavedState* state) {
  if (!Allowed(function, kStateWritable)) return Status::kError;
  if (state == nullptr) {
    Error(function, "null FMU state");
    return Status::kError;
  }
  UnpackedState unpacked;
  std::string why;
  if (!UnpackState(state->bytes.data(), state->bytes.size(), InstantiationToken(), unpacked,
                   why)) {
    Error(function, "FMU state refused: " + why);
    return Status::kError;
  }
  const StateHeader& header = unpacked.header;
  // Refuses the error phase too, which GetState never saves, and keeps the cast to Phase below
  // within known values.
  if (header.phase > static_cast<uint32_t>(Phase::kTerminated)) {
    Error(function, "FMU state refused: unknown phase " + std::to_string(header.phase));
    return Status::kError;
  }
  // The state's file parameters first, then its run: the instance is then
  // where the one that took the state was, whatever this one has done.
  const std::string result_before = result_path_, cell_before = parameter_file_;
  result_path_ = header.result_file;
  parameter_file_ = header.parameter_file;
  Built built;
  // Noted before Build, because it later decides which instance is the target and whether built
  // must be adopted or discarded. An instance with the same file parameters is restored in place.
  const bool rebuild = !Configured();
  bool restored = !rebuild || Build(function, built);
  if (restored) {
    kivra_instance* target = rebuild ? built.engine : engine_;
    restored = kivra_restore_state(target, unpacked.engine, unpacked.engine_size) == KIVRA_OK;
    // Asks target for its message, since on a rebuild engine_ is still the old instance, and does
    // so before Discard destroys target.
    if (!restored) Error(function, std::string("the model failed: ") + kivra_last_error(target));
  }
  if (!restored) {
    if (rebuild) Discard(built);
    result_path_ = result_before;
    parameter_file_ = cell_before;
    return Status::kError;
  }
  if (rebuild) Adopt(built);
  phase_ = static_cast<Phase>(header.phase);
  // Must precede Time(), which adds start_time_ to the restored model time.
  start_time_ = header.start_time;
  master_time_ = Time();
  fresh_ = false;
  return Status::kOk;
}

Status Slave::FreeState(const char* function, SavedState** state) {
  if (state == nullptr) {
    Error(function, "null FMU state pointer");
    return Status::kError;
  }
  // Deleting null does nothing, so a state that is already freed and set to null can be passed
  // again.
  delete *state;
  *state = nullptr;
  return Status::kOk;
}

Status Slave::StateSize(const char* function, const SavedState* state, size_t* size) {
  if (state == nullptr || size == nullptr) {
    Error(function, "null FMU state or size pointer");
    return Status::kError;
  }
  *size = state->bytes.size();
  return Status::kOk;
}

Status Slave::Serialize(const char* function, const SavedState* state, void* buffer,
                        size_t size) {
  if (state == nullptr || buffer == nullptr) {
    Error(function, "null FMU state or buffer");
    return Status::kError;
  }
  // The size must match exactly, so the importer has to ask StateSize first; a larger buffer is
  // refused as well.
  if (size != state->bytes.size()) {
    Error(function, "buffer of " + std::to_string(size) + " bytes; the state needs " +
                        std::to_string(state->bytes.size()));
    return Status::kError;
  }
  std::memcpy(buffer, state->bytes.data(), size);
  return Status::kOk;
}

Status Slave::Deserialize(const char* function, const void* data, size_t size,
                          SavedState** state) {
  if (data == nullptr || state == nullptr) {
    Error(function, "null serialized state or FMU state pointer");
    return Status::kError;
  }
  UnpackedState unpacked;
  std::string why;
  // Unpacked only to check the bytes, so a damaged or foreign state is refused here and not first
  // in SetState. The bytes are then stored as they came, and an existing state object is left
  // alone on failure.
  if (!UnpackState(static_cast<const unsigned char*>(data), size, InstantiationToken(), unpacked,
                   why)) {
    Error(function, "serialized FMU state refused: " + why);
    return Status::kError;
  }
  SavedState* target = *state != nullptr ? *state : new SavedState;
  const auto* bytes = static_cast<const unsigned char*>(data);
  target->bytes.assign(bytes, bytes + size);
  *state = target;
  return Status::kOk;
}

Status Slave::Unsupported(const char* function, const char* reason) {
  Error(function, std::string("not supported by this FMU (") + reason + ")");
  return Status::kError;
}

}  // namespace kivra::internal::fmu
