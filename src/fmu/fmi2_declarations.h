// FMI 2.0 co-simulation interface: the standard's types and the signatures of
// the 34 functions a co-simulation FMU exports, declared from the published
// function list. The binary defines FMU_BUILDING_BINARY; importers get the
// types and one function-pointer type per function.
#pragma once

#include <stddef.h>

#if defined(_WIN32)
// A Windows DLL exposes only symbols marked for export or listed at link time, so an importer
// looking a function up by name depends on this attribute.
#define FMU_EXPORT __declspec(dllexport)
#else
// Keeps the functions visible in the shared object even when the rest is built with
// -fvisibility=hidden.
#define FMU_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The instance handle that fmi2Instantiate returns and the caller passes back as c. This type, the
// environment and the state are all plain void*, so the compiler does not notice when one is
// passed for another.
typedef void* fmi2Component;
// Belongs to the importer: the FMU only hands it back through the callbacks and must not look
// inside.
typedef void* fmi2ComponentEnvironment;
// An opaque snapshot. fmi2GetFMUstate and fmi2FreeFMUstate take its address because they change
// the caller's pointer, while fmi2SetFMUstate takes the pointer itself.
typedef void* fmi2FMUstate;
// A reference is unique only within one base type, so the same number may name a real and an
// integer variable; the getter or setter called decides which is meant.
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
// Boolean arrays have int-sized elements, so an array of C++ bool cannot be passed in their place.
// As it is the same C type as fmi2Integer, mixing up the two compiles silently.
typedef int fmi2Boolean;
typedef char fmi2Char;
// Text received through fmi2GetString stays the FMU's property and may change at a later call, so
// a caller that needs it longer copies it.
typedef const fmi2Char* fmi2String;
// Whether char is signed depends on the platform; convert to unsigned char before doing arithmetic
// on serialized bytes.
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

// The numbers, 0 for fmi2OK to 5 for fmi2Pending, are part of the binary interface, so the order
// must not change. Severity rises only up to fmi2Fatal: fmi2Pending is the largest value but means
// a step still running, so a test such as status > fmi2Warning would take it for a failure.
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;
// fmi2ModelExchange is 0, so a zero-initialised value does not select co-simulation; the importer
// has to pass fmi2CoSimulation explicitly.
typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;
// The kind must match the getter: fmi2DoStepStatus goes with fmi2GetStatus, fmi2PendingStatus with
// the string getter, fmi2LastSuccessfulTime with the real one and fmi2Terminated with the boolean
// one.
typedef enum {
  fmi2DoStepStatus,
  fmi2PendingStatus,
  fmi2LastSuccessfulTime,
  fmi2Terminated
} fmi2StatusKind;

// The message is a printf-style format for the arguments after it, so text that may contain a
// percent sign is passed as an argument to "%s", not as the message.
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment, fmi2String instanceName,
                                   fmi2Status status, fmi2String category,
                                   fmi2String message, ...);
// Called like calloc, with the element count first and the element size second, and returns zeroed
// memory or null.
typedef void* (*fmi2CallbackAllocateMemory)(size_t, size_t);
// Takes back only memory that came from the matching allocateMemory, since the importer may use a
// heap of its own.
typedef void (*fmi2CallbackFreeMemory)(void*);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment, fmi2Status);

// Both sides of the binary boundary read this struct by offset, so members must not be reordered,
// added or removed.
typedef struct {
  fmi2CallbackLogger logger;
  fmi2CallbackAllocateMemory allocateMemory;
  fmi2CallbackFreeMemory freeMemory;
  // May be null when the importer expects fmi2DoStep to finish before it returns.
  fmi2StepFinished stepFinished;
  // Passed as first argument to logger and stepFinished; the two memory callbacks have no
  // parameter for it.
  fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

// One list drives every declaration, so types and exported prototypes cannot drift apart. X
// receives the return type, the name and the parenthesised parameters; the parentheses keep the
// commas inside from splitting the macro argument. Entries have no separator, so X supplies its
// own semicolon.
#define FMI2_FUNCTIONS(X)                                                                   \
  X(const char*, fmi2GetTypesPlatform, (void))                                              \
  X(const char*, fmi2GetVersion, (void))                                                    \
  X(fmi2Status, fmi2SetDebugLogging,                                                        \
    (fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,                            \
     const fmi2String categories[]))                                                        \
  X(fmi2Component, fmi2Instantiate,                                                         \
    (fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,                         \
     fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,               \
     fmi2Boolean visible, fmi2Boolean loggingOn))                                           \
  X(void, fmi2FreeInstance, (fmi2Component c))                                              \
  X(fmi2Status, fmi2SetupExperiment,                                                        \
    (fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,                     \
     fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime))                   \
  X(fmi2Status, fmi2EnterInitializationMode, (fmi2Component c))                             \
  X(fmi2Status, fmi2ExitInitializationMode, (fmi2Component c))                              \
  X(fmi2Status, fmi2Terminate, (fmi2Component c))                                           \
  X(fmi2Status, fmi2Reset, (fmi2Component c))                                               \
  X(fmi2Status, fmi2GetReal,                                                                \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]))         \
  X(fmi2Status, fmi2GetInteger,                                                             \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]))      \
  X(fmi2Status, fmi2GetBoolean,                                                             \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]))      \
  X(fmi2Status, fmi2GetString,                                                              \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]))       \
  X(fmi2Status, fmi2SetReal,                                                                \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]))   \
  X(fmi2Status, fmi2SetInteger,                                                             \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr,                            \
     const fmi2Integer value[]))                                                            \
  X(fmi2Status, fmi2SetBoolean,                                                             \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr,                            \
     const fmi2Boolean value[]))                                                            \
  X(fmi2Status, fmi2SetString,                                                              \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[])) \
  X(fmi2Status, fmi2GetFMUstate, (fmi2Component c, fmi2FMUstate * state))                   \
  X(fmi2Status, fmi2SetFMUstate, (fmi2Component c, fmi2FMUstate state))                     \
  X(fmi2Status, fmi2FreeFMUstate, (fmi2Component c, fmi2FMUstate * state))                  \
  X(fmi2Status, fmi2SerializedFMUstateSize,                                                 \
    (fmi2Component c, fmi2FMUstate state, size_t * size))                                   \
  X(fmi2Status, fmi2SerializeFMUstate,                                                      \
    (fmi2Component c, fmi2FMUstate state, fmi2Byte serializedState[], size_t size))         \
  X(fmi2Status, fmi2DeSerializeFMUstate,                                                    \
    (fmi2Component c, const fmi2Byte serializedState[], size_t size,                        \
     fmi2FMUstate * state))                                                                 \
  X(fmi2Status, fmi2GetDirectionalDerivative,                                               \
    (fmi2Component c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,             \
     const fmi2ValueReference vKnown_ref[], size_t nKnown, const fmi2Real dvKnown[],        \
     fmi2Real dvUnknown[]))                                                                 \
  X(fmi2Status, fmi2SetRealInputDerivatives,                                                \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr,                            \
     const fmi2Integer order[], const fmi2Real value[]))                                    \
  X(fmi2Status, fmi2GetRealOutputDerivatives,                                               \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr,                            \
     const fmi2Integer order[], fmi2Real value[]))                                          \
  X(fmi2Status, fmi2DoStep,                                                                 \
    (fmi2Component c, fmi2Real currentCommunicationPoint,                                   \
     fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint))         \
  X(fmi2Status, fmi2CancelStep, (fmi2Component c))                                          \
  X(fmi2Status, fmi2GetStatus,                                                              \
    (fmi2Component c, const fmi2StatusKind s, fmi2Status * value))                          \
  X(fmi2Status, fmi2GetRealStatus,                                                          \
    (fmi2Component c, const fmi2StatusKind s, fmi2Real * value))                            \
  X(fmi2Status, fmi2GetIntegerStatus,                                                       \
    (fmi2Component c, const fmi2StatusKind s, fmi2Integer * value))                         \
  X(fmi2Status, fmi2GetBooleanStatus,                                                       \
    (fmi2Component c, const fmi2StatusKind s, fmi2Boolean * value))                         \
  X(fmi2Status, fmi2GetStringStatus,                                                        \
    (fmi2Component c, const fmi2StatusKind s, fmi2String * value))

// Function types (fmi2DoStepTYPE, ...) for importers that resolve by name.
#define FMI2_DECLARE_TYPE(ret, name, params) typedef ret name##TYPE params;
// X(void, fmi2FreeInstance, (fmi2Component c)) becomes typedef void
// fmi2FreeInstanceTYPE(fmi2Component c). That is a function type, so a variable for a resolved
// address is declared as fmi2FreeInstanceTYPE*.
FMI2_FUNCTIONS(FMI2_DECLARE_TYPE)
#undef FMI2_DECLARE_TYPE

// The FMU's own definitions, exported from its binary.
#if defined(FMU_BUILDING_BINARY)
#define FMI2_DECLARE_FUNCTION(ret, name, params) FMU_EXPORT ret name params;
FMI2_FUNCTIONS(FMI2_DECLARE_FUNCTION)
#undef FMI2_DECLARE_FUNCTION
#endif

#ifdef __cplusplus
}
#endif
