// The FMI 3.0 functions. Co-Simulation is translated onto Slave; Model
// Exchange, Scheduled Execution, events, clocks, configuration mode and
// derivatives are not provided (their capability flags are false) and
// answer with a logged error.
#include <new>
#include <string>

#include "fmu/fmi3_declarations.h"
#include "fmu/slave.h"

namespace {

using kivra::internal::fmu::SavedState;
using kivra::internal::fmu::Slave;
using kivra::internal::fmu::Status;

// What an fmi3Instance handle points to: the importer's logging callback with its environment,
// plus the Slave that does the work. The Slave is created with this object's address as its
// logging context, so an Instance must stay at one heap address for as long as its Slave lives.
// The Slave is declared last and so is destroyed first, while the callback fields are still
// intact.
struct Instance {
  fmi3InstanceEnvironment environment;
  fmi3LogMessageCallback log_message;
  std::unique_ptr<Slave> slave;
};

// Collapses every status other than kOk and kWarning to fmi3Error, so this layer never returns
// fmi3Discard or fmi3Fatal. A new Status value would also come out as fmi3Error until it gets its
// own case here.
fmi3Status ToFmi(Status status) {
  return status == Status::kOk ? fmi3OK : status == Status::kWarning ? fmi3Warning : fmi3Error;
}

// Log sink handed to the Slave as a plain function pointer, with the Instance travelling as the
// untyped context. It reads only environment and log_message, so it already works before the slave
// field is set, which instantiation depends on. Without a callback the message is dropped.
void Emit(void* context, Status status, const char* category, const char* message) {
  const auto* instance = static_cast<const Instance*>(context);
  if (instance->log_message != nullptr) {
    instance->log_message(instance->environment, ToFmi(status), category, message);
  }
}

// Common entry path for the calls that take an instance: it resolves the handle, runs body on the
// Slave and converts the resulting Status. The function name is passed through as an argument
// because __func__ inside a lambda would name the lambda's call operator, not the FMI function
// that the log should mention.
template <typename Body>
fmi3Status With(fmi3Instance i, const char* function, Body body) {
  // The cast is unchecked: the handle must be null or come from fmi3InstantiateCoSimulation and
  // not yet have been freed.
  auto* instance = static_cast<Instance*>(i);
  // With a null handle there is no callback to report through, so the only sign of the failure is
  // the returned fmi3Error.
  if (instance == nullptr || !instance->slave) return fmi3Error;
  try {
    return ToFmi(body(*instance->slave, function));
  } catch (...) {
    // Exceptions stop here because the callers are extern "C" functions, and their C callers
    // cannot handle a C++ exception. Error is called for its log entry; the returned status is
    // fixed on the next line.
    instance->slave->Error(function, "out of memory");
    return fmi3Error;
  }
}

// Answers a call that this FMU does not provide. It still goes through With, so a null handle
// gives a plain fmi3Error, while a live one lets the Slave log the reason under the FMI function's
// name. Output arguments of the calling function are left unwritten. Capturing reason by reference
// is fine because the lambda runs before this function returns.
fmi3Status Unsupported(fmi3Instance i, const char* function, const char* reason) {
  return With(i, function, [&](Slave& s, const char* f) { return s.Unsupported(f, reason); });
}

// Scalar variables only: one value per value reference.
bool SameCount(Slave& s, const char* function, size_t n_refs, size_t n_values) {
  // Two equal counts pass, including 0 and 0. With 2 references and 3 values the test fails and
  // the log reads "3 values for 2 value references (all variables are scalars)". The getters and
  // setters rely on this check, since they pass only the reference count on to the Slave.
  if (n_refs == n_values) return true;
  s.Error(function, std::to_string(n_values) + " values for " + std::to_string(n_refs) +
                        " value references (all variables are scalars)");
  return false;
}

// Used by the two instantiate functions that cannot succeed. No Instance exists at that point, so
// the message goes straight to the importer's callback with the environment it supplied, not
// through Emit.
fmi3Instance RefuseInterface(fmi3InstanceEnvironment environment,
                             fmi3LogMessageCallback log_message, const char* function) {
  if (log_message != nullptr) {
    const std::string text = std::string(function) +
                             ": this FMU implements Co-Simulation only; use "
                             "fmi3InstantiateCoSimulation";
    // The text belongs to a local string, so the pointer is valid only during this callback.
    log_message(environment, fmi3Error, "logStatusError", text.c_str());
  }
  // The importer gets a null handle, and With answers any later call made on it with fmi3Error.
  return nullptr;
}

// fmi3FMUState is an untyped pointer, so the cast cannot detect a foreign handle. It must be null
// or a state that came out of fmi3GetFMUState or fmi3DeserializeFMUState.
SavedState* AsState(fmi3FMUState state) { return static_cast<SavedState*>(state); }

}  // namespace

// Defines the getter and setter for a type that no variable has. T is pasted into the function
// name and also turned into the text for the log: Int8 yields fmi3GetInt8, fmi3SetInt8 and "Int8".
// V is the C element type, and Q is the qualifier placed before it in the setter only. Just the
// reference count n reaches the Slave; the arrays and the value count are ignored.
#define FMI3_NO_VARIABLES(T, V, Q)                                                       \
  fmi3Status fmi3Get##T(fmi3Instance instance, const fmi3ValueReference[], size_t n,    \
                        V[], size_t) {                                                   \
    return With(instance, __func__,                                                      \
                [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, #T, n); }); \
  }                                                                                      \
  fmi3Status fmi3Set##T(fmi3Instance instance, const fmi3ValueReference[], size_t n,    \
                        Q V[], size_t) {                                                 \
    return With(instance, __func__,                                                      \
                [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, #T, n); }); \
  }

extern "C" {

// Needs no instance, so an importer can call it before instantiating. The literal has static
// storage and must not be freed.
const char* fmi3GetVersion(void) { return "3.0"; }

fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,
                               const fmi3String categories[]) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    return s.SetDebugLogging(f, loggingOn, nCategories, categories);
  });
}

// Takes the same leading arguments as the Co-Simulation variant but uses only the logging pair, to
// explain the refusal.
fmi3Instance fmi3InstantiateModelExchange(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                          fmi3Boolean, fmi3InstanceEnvironment environment,
                                          fmi3LogMessageCallback logMessage) {
  return RefuseInterface(environment, logMessage, __func__);
}

// Builds the Instance in a fixed order: callback fields first, then the event mode check, then the
// Slave. Until release the unique_ptr owns everything, so each failing path frees the Instance and
// returns null. The visible flag, the early return flag, the intermediate variables and the update
// callback have no effect.
fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean /*earlyReturnAllowed*/, const fmi3ValueReference[] /*requiredIntermediate*/,
    size_t /*nRequiredIntermediateVariables*/, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
  try {
    auto instance = std::make_unique<Instance>();
    // Both fields must be filled before Emit or Slave::Create runs, because messages logged during
    // creation already read them.
    instance->environment = instanceEnvironment;
    instance->log_message = logMessage;
    // An importer that asks for event mode would go on to call functions that only return errors
    // here, so instantiation is refused at once. Emit is called directly because there is no Slave
    // yet to log through.
    if (eventModeUsed) {
      Emit(instance.get(), Status::kError, "logStatusError",
           "fmi3InstantiateCoSimulation: this FMU has no event mode (hasEventMode is false); "
           "eventModeUsed must be false");
      return nullptr;
    }
    // The target keeps a raw pointer to the Instance. It stays valid after the release below,
    // since release gives up ownership without moving the object.
    const kivra::internal::fmu::LogTarget target{&Emit, instance.get()};
    // A null resourcePath is turned into an empty string, so Create never receives a null path.
    // The instance name and token are passed on as they came.
    instance->slave = Slave::Create(__func__, instanceName, instantiationToken, loggingOn, target,
                                    resourcePath != nullptr ? resourcePath : "");
    if (!instance->slave) return nullptr;
    // Ownership passes to the importer, which must give the handle back through fmi3FreeInstance.
    return instance.release();
  } catch (...) {
    // The Instance was local to the try block and has already been destroyed, so there is nothing
    // left to log through and null is the only signal.
    return nullptr;
  }
}

fmi3Instance fmi3InstantiateScheduledExecution(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                               fmi3Boolean, fmi3InstanceEnvironment environment,
                                               fmi3LogMessageCallback logMessage,
                                               fmi3ClockUpdateCallback, fmi3LockPreemptionCallback,
                                               fmi3UnlockPreemptionCallback) {
  return RefuseInterface(environment, logMessage, __func__);
}

// Deletes the Slave along with the Instance, and does nothing for a null handle. The handle must
// not be used afterwards.
void fmi3FreeInstance(fmi3Instance instance) { delete static_cast<Instance*>(instance); }

// Only the start time is forwarded; tolerance and stop time are accepted but do not influence the
// run.
fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean /*toleranceDefined*/,
                                       fmi3Float64 /*tolerance*/, fmi3Float64 startTime,
                                       fmi3Boolean /*stopTimeDefined*/,
                                       fmi3Float64 /*stopTime*/) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.EnterInitialization(f, startTime); });
}

fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.ExitInitialization(f); });
}

fmi3Status fmi3EnterEventMode(fmi3Instance instance) {
  return Unsupported(instance, __func__, "hasEventMode is false");
}

fmi3Status fmi3Terminate(fmi3Instance instance) {
  return With(instance, __func__, [&](Slave& s, const char* f) { return s.Terminate(f); });
}

// The Instance and its handle survive a reset, so the importer keeps using the same pointer and
// the same logging callback.
fmi3Status fmi3Reset(fmi3Instance instance) {
  return With(instance, __func__, [&](Slave& s, const char* f) { return s.Reset(f); });
}

// Float64 variables are the Slave's reals. The count check comes first because GetReal is told a
// single count and uses it for both arrays.
fmi3Status fmi3GetFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, fmi3Float64 values[], size_t nValues) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    // Both return statements must have the type Status, since the lambda's return type is deduced
    // from them.
    if (!SameCount(s, f, nValueReferences, nValues)) return Status::kError;
    return s.GetReal(f, valueReferences, nValueReferences, values);
  });
}

fmi3Status fmi3SetFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, const fmi3Float64 values[], size_t nValues) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    if (!SameCount(s, f, nValueReferences, nValues)) return Status::kError;
    return s.SetReal(f, valueReferences, nValueReferences, values);
  });
}

// The values array receives pointers, not characters. Nothing is copied or allocated in this
// layer, so how long the strings live is decided by the Slave.
fmi3Status fmi3GetString(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3String values[], size_t nValues) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    if (!SameCount(s, f, nValueReferences, nValues)) return Status::kError;
    return s.GetString(f, valueReferences, nValueReferences, values);
  });
}

fmi3Status fmi3SetString(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3String values[], size_t nValues) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    if (!SameCount(s, f, nValueReferences, nValues)) return Status::kError;
    return s.SetString(f, valueReferences, nValueReferences, values);
  });
}

// Int32 is missing from this run of types because it maps to the Slave's integers and has its own
// pair of functions below.
FMI3_NO_VARIABLES(Float32, fmi3Float32, const)
FMI3_NO_VARIABLES(Int8, fmi3Int8, const)
FMI3_NO_VARIABLES(UInt8, fmi3UInt8, const)
FMI3_NO_VARIABLES(Int16, fmi3Int16, const)
FMI3_NO_VARIABLES(UInt16, fmi3UInt16, const)
fmi3Status fmi3GetInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3Int32 values[], size_t nValues) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    if (!SameCount(s, f, nValueReferences, nValues)) return Status::kError;
    return s.GetInteger(f, valueReferences, nValueReferences, values);
  });
}

fmi3Status fmi3SetInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3Int32 values[], size_t nValues) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    if (!SameCount(s, f, nValueReferences, nValues)) return Status::kError;
    return s.SetInteger(f, valueReferences, nValueReferences, values);
  });
}

FMI3_NO_VARIABLES(UInt32, fmi3UInt32, const)
FMI3_NO_VARIABLES(Int64, fmi3Int64, const)
FMI3_NO_VARIABLES(UInt64, fmi3UInt64, const)
FMI3_NO_VARIABLES(Boolean, fmi3Boolean, const)

fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference[], size_t n, size_t[],
                         fmi3Binary[], size_t) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, "Binary", n); });
}

fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference[], size_t n,
                         const size_t[], const fmi3Binary[], size_t) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, "Binary", n); });
}

// Clock accessors carry no separate value count, so they do not fit the macro either.
fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference[], size_t n,
                        fmi3Clock[]) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, "Clock", n); });
}

fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference[], size_t n,
                        const fmi3Clock[]) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, "Clock", n); });
}

// The count is not written, so an importer must not read it after this error. It has to assume
// full dependency instead, as the message says.
fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance, fmi3ValueReference,
                                               size_t*) {
  return Unsupported(instance, __func__,
                     "dependencies are not declared: every output may depend on every input");
}

fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference, size_t[],
                                       fmi3ValueReference[], size_t[], fmi3DependencyKind[],
                                       size_t) {
  return Unsupported(instance, __func__,
                     "dependencies are not declared: every output may depend on every input");
}

// Works on a local copy of the handle and stores it back only on success, so a failed call leaves
// the importer's handle as it was.
fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    // The incoming handle is read, not just overwritten, so the importer must initialise it to
    // null or to an earlier state. An uninitialised pointer would be passed on to the Slave.
    SavedState* saved = FMUState != nullptr ? AsState(*FMUState) : nullptr;
    const Status status = s.GetState(f, FMUState != nullptr ? &saved : nullptr);
    // This dereference relies on GetState never answering kOk when it was given a null slot.
    if (status == Status::kOk) *FMUState = saved;
    return status;
  });
}

fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.SetState(f, AsState(FMUState)); });
}

// Passes the address of a local handle so that the Slave can change it, then copies the result
// back to the importer.
fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    // A null slot is still passed to the Slave, which chooses the status, but there is no handle
    // to write back, so this path returns early.
    if (FMUState == nullptr) return s.FreeState(f, nullptr);
    SavedState* saved = AsState(*FMUState);
    // Unlike the get and deserialize calls, the handle is stored back whatever the status, so the
    // importer sees exactly what FreeState left in it.
    const Status status = s.FreeState(f, &saved);
    *FMUState = saved;
    return status;
  });
}

// Gives the byte count to allocate before calling fmi3SerializeFMUState with the same state.
fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState,
                                      size_t* size) {
  return With(instance, __func__,
              [&](Slave& s, const char* f) { return s.StateSize(f, AsState(FMUState), size); });
}

fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                 fmi3Byte serializedState[], size_t size) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    return s.Serialize(f, AsState(FMUState), serializedState, size);
  });
}

// Follows the same handle rules as fmi3GetFMUState: the old handle is read, a null slot is passed
// on as null, and the new handle is stored only on kOk. The resulting state is released with
// fmi3FreeFMUState.
fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte serializedState[],
                                   size_t size, fmi3FMUState* FMUState) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    SavedState* saved = FMUState != nullptr ? AsState(*FMUState) : nullptr;
    const Status status =
        s.Deserialize(f, serializedState, size, FMUState != nullptr ? &saved : nullptr);
    if (status == Status::kOk) *FMUState = saved;
    return status;
  });
}

// The reason text names the capability flag that tells an importer not to call this, so the two
// need to change together. The same holds for the adjoint variant.
fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference[],
                                        size_t, const fmi3ValueReference[], size_t,
                                        const fmi3Float64[], size_t, fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "providesDirectionalDerivatives is false");
}

fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                    const fmi3ValueReference[], size_t, const fmi3Float64[],
                                    size_t, fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "providesAdjointDerivatives is false");
}

fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
  return Unsupported(instance, __func__, "there are no structural parameters");
}

fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
  return Unsupported(instance, __func__, "there are no structural parameters");
}

// The interval and shift functions, decimal and fraction alike, share this answer and leave their
// output arrays unwritten.
fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                  fmi3Float64[], fmi3IntervalQualifier[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3GetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                   fmi3UInt64[], fmi3UInt64[], fmi3IntervalQualifier[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                               fmi3Float64[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                fmi3UInt64[], fmi3UInt64[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                  const fmi3Float64[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3SetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                   const fmi3UInt64[], const fmi3UInt64[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                               const fmi3Float64[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                const fmi3UInt64[], const fmi3UInt64[]) {
  return Unsupported(instance, __func__, "there are no clocks");
}

fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance) {
  return Unsupported(instance, __func__, "there is no event mode");
}

// None of the flags nor the next event time is written, so they hold no usable value after this
// error.
fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean*, fmi3Boolean*,
                                    fmi3Boolean*, fmi3Boolean*, fmi3Boolean*, fmi3Float64*) {
  return Unsupported(instance, __func__, "there is no event mode");
}

fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance, fmi3Boolean, fmi3Boolean*,
                                       fmi3Boolean*) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t*) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t*) {
  return Unsupported(instance, __func__, "Model Exchange is not provided");
}

// The message points to the path that does work: leaving initialization puts the instance straight
// into step mode.
fmi3Status fmi3EnterStepMode(fmi3Instance instance) {
  return Unsupported(instance, __func__,
                     "there is no event mode: ExitInitializationMode enters step mode");
}

fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                    const fmi3Int32[], fmi3Float64[], size_t) {
  return Unsupported(instance, __func__, "maxOutputDerivativeOrder is 0");
}

// Advances the Slave from the given point by the given step size. The hint about earlier state
// restores is ignored, and the last successful time is left for Slave::DoStep to report.
fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                      fmi3Float64 communicationStepSize,
                      fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                      fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                      fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
  return With(instance, __func__, [&](Slave& s, const char* f) {
    // The three flags are cleared before stepping, so they are defined even when DoStep fails or
    // throws. Each may be null. They stay false after a step too, because nothing later in this
    // call sets them. With a null instance this body never runs and the flags are left untouched.
    if (eventHandlingNeeded != nullptr) *eventHandlingNeeded = fmi3False;
    if (terminateSimulation != nullptr) *terminateSimulation = fmi3False;
    if (earlyReturn != nullptr) *earlyReturn = fmi3False;
    return s.DoStep(f, currentCommunicationPoint, communicationStepSize, lastSuccessfulTime);
  });
}

fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference, fmi3Float64) {
  return Unsupported(instance, __func__, "Scheduled Execution is not provided");
}

}  // extern "C"
