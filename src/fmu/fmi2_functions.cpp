// The FMI 2.0 co-simulation functions, each a thin translation onto Slave.
#include <new>
#include <string>

#include "fmu/fmi2_declarations.h"
#include "fmu/resource_location.h"
#include "fmu/slave.h"

namespace {

using kivra::internal::fmu::SavedState;
using kivra::internal::fmu::Slave;
using kivra::internal::fmu::Status;

// The object behind an fmi2Component. The slave's log target holds this object's address, so it
// must stay where it was allocated. Members are destroyed in reverse order, so slave goes first,
// while the callbacks and name that Emit reads still exist.
struct Instance {
  fmi2CallbackFunctions callbacks;
  std::string name;
  std::unique_ptr<Slave> slave;
};

// Anything other than kOk and kWarning becomes fmi2Error, so fmi2Discard, fmi2Fatal and
// fmi2Pending do not come out of here.
fmi2Status ToFmi(Status status) {
  return status == Status::kOk ? fmi2OK : status == Status::kWarning ? fmi2Warning : fmi2Error;
}

// The logger takes a format string: a '%' in the text must not start a conversion.
void Emit(void* context, Status status, const char* category, const char* message) {
  // The context is the Instance that fmi2Instantiate put into the LogTarget.
  const auto* instance = static_cast<const Instance*>(context);
  // Without a logger the message is dropped, and the caller's status is unaffected.
  if (instance->callbacks.logger == nullptr) return;
  std::string text;
  // Doubles each percent sign: "at 50% charge" is passed as "at 50%% charge", which a printf-style
  // logger prints with a single one.
  for (const char* p = message; *p != '\0'; ++p) {
    text += *p;
    if (*p == '%') text += '%';
  }
  instance->callbacks.logger(instance->callbacks.componentEnvironment, instance->name.c_str(),
                             ToFmi(status), category, text.c_str());
}

// Runs body on the instance's slave; a null component or an exception
// (memory exhausted) gives fmi2Error.
template <typename Body>
fmi2Status With(fmi2Component c, const char* function, Body body) {
  // The common path of the calls that work on an instance: check the handle, run the body,
  // translate its status. The caller passes its own __func__, because inside a lambda that name
  // would be the lambda's call operator and messages would lose the FMI function's name.
  auto* instance = static_cast<Instance*>(c);
  if (instance == nullptr || !instance->slave) return fmi2Error;
  // The importer calls through a C interface, so no C++ exception may leave this function.
  try {
    return ToFmi(body(*instance->slave, function));
  } catch (...) {
    instance->slave->Error(function, "out of memory");
    return fmi2Error;
  }
}

// The opaque state handle is a plain SavedState pointer, so a null handle stays null and the way
// back needs no cast.
SavedState* AsState(fmi2FMUstate state) { return static_cast<SavedState*>(state); }

}  // namespace

extern "C" {

const char* fmi2GetTypesPlatform(void) { return "default"; }
const char* fmi2GetVersion(void) { return "2.0"; }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
  // fmi2Boolean is an integer type, so comparing with fmi2False counts every nonzero value as
  // true.
  return With(c, __func__, [&](Slave& s, const char* f) {
    return s.SetDebugLogging(f, loggingOn != fmi2False, nCategories, categories);
  });
}

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean /*visible*/,
                              fmi2Boolean loggingOn) {
  // Without callbacks there is no logger to explain the refusal, so null is the whole answer.
  if (functions == nullptr) return nullptr;
  try {
    auto instance = std::make_unique<Instance>();
    // Copied before anything can fail below, since Emit reads the logger from the instance.
    instance->callbacks = *functions;
    // Building a std::string from a null pointer is undefined, hence the empty text. Slave::Create
    // still gets the raw pointer.
    instance->name = instanceName != nullptr ? instanceName : "";
    // The raw address stays valid after release() below, which gives up ownership without moving
    // the object.
    const kivra::internal::fmu::LogTarget target{&Emit, instance.get()};
    if (fmuType != fmi2CoSimulation) {
      // No slave exists yet, so this message goes straight to Emit.
      Emit(instance.get(), Status::kError, "logStatusError",
           "fmi2Instantiate: this FMU implements co-simulation only (fmuType must be "
           "fmi2CoSimulation)");
      return nullptr;
    }
    instance->slave =
        Slave::Create(__func__, instanceName, fmuGUID, loggingOn != fmi2False, target,
                      kivra::internal::fmu::FolderOfFileUri(fmuResourceLocation));
    // On this return, as on an exception, the unique_ptr frees the instance.
    if (!instance->slave) return nullptr;
    // Ownership passes to the importer, who ends it with fmi2FreeInstance.
    return instance.release();
  } catch (...) {
    return nullptr;
  }
}

// Deleting a null component does nothing; otherwise the slave goes with its instance.
void fmi2FreeInstance(fmi2Component c) { delete static_cast<Instance*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/,
                               fmi2Real /*tolerance*/, fmi2Real startTime,
                               fmi2Boolean /*stopTimeDefined*/, fmi2Real /*stopTime*/) {
  // Only the start time is passed on; the tolerance and stop time are ignored.
  return With(c, __func__, [&](Slave& s, const char* f) { return s.SetupExperiment(f, startTime); });
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  // FMI 2.0 gives no start time in this call; it reached the slave through fmi2SetupExperiment, so
  // the second argument is left empty.
  return With(c, __func__, [&](Slave& s, const char* f) { return s.EnterInitialization(f, {}); });
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.ExitInitialization(f); });
}

fmi2Status fmi2Terminate(fmi2Component c) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.Terminate(f); });
}

fmi2Status fmi2Reset(fmi2Component c) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.Reset(f); });
}

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.GetReal(f, vr, nvr, value); });
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.GetInteger(f, vr, nvr, value); });
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                          fmi2Boolean[]) {
  // The arrays are not touched; only the count goes along with the type name.
  return With(c, __func__, [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, "Boolean", nvr); });
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[]) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.GetString(f, vr, nvr, value); });
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.SetReal(f, vr, nvr, value); });
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.SetInteger(f, vr, nvr, value); });
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                          const fmi2Boolean[]) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.NoVariablesOfType(f, "Boolean", nvr); });
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[]) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.SetString(f, vr, nvr, value); });
}

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    // A local copy is needed because a pointer to void* cannot stand in for a pointer to
    // SavedState*. It starts from the caller's handle, so GetState sees any state already there.
    SavedState* saved = state != nullptr ? AsState(*state) : nullptr;
    const Status status = s.GetState(f, state != nullptr ? &saved : nullptr);
    // On failure the caller's handle keeps its old value. The write relies on GetState not
    // returning kOk when it was given nullptr.
    if (status == Status::kOk) *state = saved;
    return status;
  });
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.SetState(f, AsState(state)); });
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    if (state == nullptr) return s.FreeState(f, nullptr);
    SavedState* saved = AsState(*state);
    // The handle is written back whatever the status, unlike in fmi2GetFMUstate, so the caller
    // sees what FreeState left in it.
    const Status status = s.FreeState(f, &saved);
    *state = saved;
    return status;
  });
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size) {
  return With(c, __func__, [&](Slave& s, const char* f) { return s.StateSize(f, AsState(state), size); });
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state,
                                 fmi2Byte serializedState[], size_t size) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    return s.Serialize(f, AsState(state), serializedState, size);
  });
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                   size_t size, fmi2FMUstate* state) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    // Handled as in fmi2GetFMUstate: an existing handle is offered to the slave, and the caller's
    // copy changes only on kOk.
    SavedState* saved = state != nullptr ? AsState(*state) : nullptr;
    const Status status =
        s.Deserialize(f, serializedState, size, state != nullptr ? &saved : nullptr);
    if (status == Status::kOk) *state = saved;
    return status;
  });
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2ValueReference[], size_t, const fmi2Real[],
                                        fmi2Real[]) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    // The 2.0 model description leaves this flag out, and its default in FMI is false, so the
    // refusal agrees with what importers read there. The same goes for the two functions below.
    return s.Unsupported(f, "providesDirectionalDerivative is false");
  });
}

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                       const fmi2Integer[], const fmi2Real[]) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    return s.Unsupported(f, "canInterpolateInputs is false");
  });
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2Integer[], fmi2Real[]) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    return s.Unsupported(f, "maxOutputDerivativeOrder is 0");
  });
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize,
                      fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    // The hint about restoring earlier states is not used. The time reached can be read afterwards
    // through fmi2GetRealStatus.
    return s.DoStep(f, currentCommunicationPoint, communicationStepSize, nullptr);
  });
}

fmi2Status fmi2CancelStep(fmi2Component c) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    // Cancelling makes sense only after fmi2Pending, a status ToFmi does not produce.
    return s.Unsupported(f, "steps never run asynchronously");
  });
}

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    return s.Unsupported(f, "steps never run asynchronously");
  });
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    // The null check shares the refusal, so value is written only for the one supported kind.
    if (kind != fmi2LastSuccessfulTime || value == nullptr) {
      return s.Unsupported(f, "only fmi2LastSuccessfulTime is available");
    }
    *value = s.LastSuccessfulTime();
    return Status::kOk;
  });
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    return s.Unsupported(f, "no integer status is defined");
  });
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    // As in fmi2GetRealStatus, a wrong kind and a null pointer get the same answer.
    if (kind != fmi2Terminated || value == nullptr) {
      return s.Unsupported(f, "only fmi2Terminated is available");
    }
    *value = fmi2False;  // the FMU never asks to end the simulation
    return Status::kOk;
  });
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) {
  return With(c, __func__, [&](Slave& s, const char* f) {
    return s.Unsupported(f, "steps never run asynchronously");
  });
}

}  // extern "C"
