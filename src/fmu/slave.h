// One FMU instance, apart from the FMI version: the calling-sequence checks,
// value-reference access, stepping in whole 1 ms steps, FMU states and the
// messages to the importer's logger. It drives one library instance through
// the public C API. The version bindings (fmi2_functions.cpp,
// fmi3_functions.cpp) translate their arguments and statuses and pass the FMI
// function's name, which starts every message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kivra/kivra.h"
#include "kivra/kivra_params.h"

namespace kivra::internal::fmu {

struct Variable;

// kWarning is only ever logged: the call itself still succeeds.
enum class Status { kOk, kWarning, kError };

// Where the FMU's messages go. status is kError for an error, kWarning for
// a warning, kOk for a debug message.
struct LogTarget {
  void (*emit)(void* context, Status status, const char* category, const char* message);
  void* context;
};

// An FMU state taken by GetState or rebuilt from bytes by Deserialize.
struct SavedState {
  std::vector<unsigned char> bytes;
};

class Slave {
 public:
  // A new instance, or nullptr after a message to target when the token is
  // not this binary's or the library instance cannot be made. resources is
  // the FMU's resources folder ("" when the importer gave none).
  static std::unique_ptr<Slave> Create(const char* function, const char* instance_name,
                                       const char* token, bool logging_on, LogTarget target,
                                       std::string resources);
  ~Slave();
  Slave(const Slave&) = delete;
  Slave& operator=(const Slave&) = delete;

  const std::string& instance_name() const { return instance_name_; }

  Status SetDebugLogging(const char* function, bool on, size_t n_categories,
                         const char* const categories[]);
  // FMI 2.0 SetupExperiment; FMI 3.0 passes the start time to EnterInitialization.
  Status SetupExperiment(const char* function, double start_time);
  Status EnterInitialization(const char* function, std::optional<double> start_time);
  Status ExitInitialization(const char* function);
  Status DoStep(const char* function, double current_point, double step_size,
                double* last_successful_time);
  Status Terminate(const char* function);
  Status Reset(const char* function);

  Status GetReal(const char* function, const uint32_t refs[], size_t n, double values[]);
  Status SetReal(const char* function, const uint32_t refs[], size_t n, const double values[]);
  // Integer (fmi2) and Int32 (fmi3) variables: the counts.
  Status GetInteger(const char* function, const uint32_t refs[], size_t n, int32_t values[]);
  Status SetInteger(const char* function, const uint32_t refs[], size_t n, const int32_t values[]);
  Status GetString(const char* function, const uint32_t refs[], size_t n, const char* values[]);
  Status SetString(const char* function, const uint32_t refs[], size_t n,
                   const char* const values[]);
  // Access to a type this FMU has no variable of: n == 0 is fine, anything else an error.
  Status NoVariablesOfType(const char* function, const char* type, size_t n);

  Status GetState(const char* function, SavedState** state);
  Status SetState(const char* function, const SavedState* state);
  Status FreeState(const char* function, SavedState** state);
  Status StateSize(const char* function, const SavedState* state, size_t* size);
  Status Serialize(const char* function, const SavedState* state, void* buffer, size_t size);
  Status Deserialize(const char* function, const void* data, size_t size, SavedState** state);

  // A function of the interface this FMU does not provide (its capability
  // flag is false): logs why and returns kError.
  Status Unsupported(const char* function, const char* reason);
  // Model time: the start time plus the steps taken x 0.001 s.
  double Time() const;
  // The master's time after the last step (tc + h), the start time before any.
  double LastSuccessfulTime() const { return master_time_; }
  // Logs an error message that starts with the function's name.
  void Error(const char* function, const std::string& message);

 private:
  enum class Phase { kInstantiated, kInitialization, kStepping, kTerminated, kFailed };
  using PhaseSet = unsigned;

  Slave(std::string instance_name, bool logging_on, LogTarget target);

  static constexpr PhaseSet Bit(Phase p) { return 1u << static_cast<unsigned>(p); }
  bool Allowed(const char* function, PhaseSet phases);
  // Rebuilds the library instance when result_path_ or parameter_file_
  // differ from what it was made with; the inputs are carried over. False,
  // with a message and the instance as it was, when the parameter file
  // cannot be loaded.
  bool Configure(const char* function);
  bool Configured() const;
  // A library instance for the file parameters as set, not yet in use.
  struct Built {
    kivra_instance* engine = nullptr;
    kivra_params* cell = nullptr;
    bool new_cell = false;  // cell is not cell_ and belongs to this record
  };
  bool Build(const char* function, Built& built);
  void Adopt(Built& built);
  static void Discard(Built& built);
  bool LoadCell(const char* function, const std::string& parameter_file, kivra_params** cell);
  std::string& StringOf(const Variable& v);
  bool EngineCall(const char* function, kivra_status status);
  bool Refresh(const char* function);
  enum class Kind { kReal, kInteger };
  // Get and set of the inputs and parameters of one kind; value(i) is the
  // i-th value as a double.
  template <typename Value>
  Status SetInputs(const char* function, Kind kind, const uint32_t refs[], size_t n,
                   const void* values, Value value);
  bool CheckRefs(const char* function, Kind kind, const uint32_t refs[], size_t n);
  void WarnCapacity();
  static void EngineText(void* context, kivra_log_level level, const char* text);
  void FlushEngineText();
  void Debug(const char* message);

  std::string instance_name_;
  LogTarget target_;
  bool logging_on_;
  bool log_engine_ = true;  // category logEngine
  Phase phase_ = Phase::kInstantiated;
  kivra_instance* engine_ = nullptr;
  std::string resources_;
  // The file parameters as set, and as the library instance was made with.
  std::string result_path_, parameter_file_;
  std::string engine_result_path_, engine_parameter_file_;
  kivra_params* cell_ = nullptr;  // the engine's cell; nullptr: the built-in one
  double start_time_ = 0.0;
  double master_time_ = 0.0;
  bool fresh_ = false;  // the cached values belong to the current time and inputs
  std::vector<double> outputs_, states_, signals_;
  std::string engine_text_;
  kivra_log_level engine_text_level_ = KIVRA_LOG_INFO;
};

}  // namespace kivra::internal::fmu
