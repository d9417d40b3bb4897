// FMI 3.0 interface: the standard's types and the signatures of every function
// an FMU exports (Model Exchange, Co-Simulation and Scheduled Execution),
// declared from the published function list. The binary defines
// FMU_BUILDING_BINARY; importers get the types and one function-pointer type
// per function.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
// A Windows DLL exports only what is marked or listed, so without this an importer could not find
// the functions by name.
#define FMU_EXPORT __declspec(dllexport)
#else
// Keeps the functions visible even when the binary is compiled with hidden visibility as its
// default, so they can still be looked up by name.
#define FMU_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// An opaque handle whose real type is known only to the FMU. Being void*, it converts silently to
// and from the other handle types here, so the compiler does not notice swapped arguments.
typedef void* fmi3Instance;
// Belongs to the importer: the FMU stores it at instantiation and hands it back unchanged in
// callbacks, without looking inside.
typedef void* fmi3InstanceEnvironment;
// A handle to a saved state. fmi3GetFMUState and fmi3DeserializeFMUState take a pointer to it so
// that they can fill it in, and fmi3FreeFMUState takes one so that it can clear it; the calls that
// only read the state take it by value.
typedef void* fmi3FMUState;
// The number written as valueReference in the model description. It is a key, not a position, so
// values may have gaps and must not be used to index an array.
typedef uint32_t fmi3ValueReference;
typedef float fmi3Float32;
// The type of physical variables in this FMU's 3.0 description, and of times and step sizes in
// these signatures.
typedef double fmi3Float64;
// Exact widths are used because these values cross between binaries that different compilers may
// have built, where plain int or long could differ in size.
typedef int8_t fmi3Int8;
typedef uint8_t fmi3UInt8;
typedef int16_t fmi3Int16;
typedef uint16_t fmi3UInt16;
// The type under which Fmi3Variables lists the integer variables.
typedef int32_t fmi3Int32;
typedef uint32_t fmi3UInt32;
typedef int64_t fmi3Int64;
// Also carries the counters and resolutions of clock intervals. Such a pair states a time exactly
// as a fraction: counter 1 with resolution 1000 is 1 ms, which a double can only approximate.
typedef uint64_t fmi3UInt64;
// A real bool, unlike the integer fmi2Boolean, so an array of one cannot be passed off as an array
// of the other; each element must be converted.
typedef bool fmi3Boolean;
typedef char fmi3Char;
// Zero-terminated and read-only for whoever receives it. The pointer says nothing about ownership,
// so a receiver that needs the text later should copy it.
typedef const fmi3Char* fmi3String;
typedef uint8_t fmi3Byte;
// Only a start address: the data may contain zero bytes, so its length cannot be found from the
// pointer. That is why fmi3GetBinary and fmi3SetBinary carry a separate valueSizes array.
typedef const fmi3Byte* fmi3Binary;
// The same underlying type as fmi3Boolean, so the compiler accepts one for the other; only the
// function called tells a clock from a Boolean variable.
typedef bool fmi3Clock;

// Plain aliases, here so that code written with the FMI names compiles; true and false work
// equally well.
#define fmi3True true
#define fmi3False false

// The values run from 0 for fmi3OK to 4 for fmi3Fatal in rising severity, so the worse of two
// results is the larger one. They cross the binary interface as numbers, so the order must not
// change. Unlike FMI 2.0 there is no pending status.
typedef enum { fmi3OK, fmi3Warning, fmi3Discard, fmi3Error, fmi3Fatal } fmi3Status;
// Filled in by fmi3GetVariableDependencies, one for each dependency. The numbers 0 to 5 follow
// from the order and are part of the interface. The model description states the same kinds as
// words, and Dependencies writes "dependent" for each one.
typedef enum {
  fmi3Independent,
  fmi3Constant,
  fmi3Fixed,
  fmi3Tunable,
  fmi3Discrete,
  fmi3Dependent
} fmi3DependencyKind;
// Returned beside each interval by the two fmi3GetInterval functions, so a caller should look at
// it before using the number: with fmi3IntervalNotYetKnown there is no usable interval. Values run
// from 0 to 2 in this order.
typedef enum {
  fmi3IntervalNotYetKnown,
  fmi3IntervalUnchanged,
  fmi3IntervalChanged
} fmi3IntervalQualifier;

typedef void (*fmi3LogMessageCallback)(fmi3InstanceEnvironment instanceEnvironment,
                                       fmi3Status status, fmi3String category,
                                       fmi3String message);
// Taken only by fmi3InstantiateScheduledExecution. It carries no clock reference, so the importer
// must query the clocks to learn what changed.
typedef void (*fmi3ClockUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment);
// Taken only by fmi3InstantiateCoSimulation. The four flags passed by value tell the importer what
// it may do at this moment; the two pointers at the end are its reply. A time in earlyReturnTime
// counts only if earlyReturnRequested is set to true, and asking makes sense only when
// canReturnEarly is true.
typedef void (*fmi3IntermediateUpdateCallback)(
    fmi3InstanceEnvironment instanceEnvironment, fmi3Float64 intermediateUpdateTime,
    fmi3Boolean intermediateVariableSetRequested, fmi3Boolean intermediateVariableGetAllowed,
    fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly,
    fmi3Boolean* earlyReturnRequested, fmi3Float64* earlyReturnTime);
// Has no parameter at all, not even the environment, so an importer running two instances cannot
// tell from the call which one wants the lock and has to keep that state itself.
typedef void (*fmi3LockPreemptionCallback)(void);
// The counterpart of the lock callback: the FMU must call it on each path out of the protected
// section, or the importer's other tasks stay held back.
typedef void (*fmi3UnlockPreemptionCallback)(void);

// Getter and setter of one variable type T with value type V.
#define FMI3_GETTER(X, T, V)                                                         \
  X(fmi3Status, fmi3Get##T,                                                          \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, V values[], size_t nValues))
// Differs from the getter only in the name and the const on values. The two counts are separate
// because an array variable has one reference but several values: a scalar and an array of 3 read
// together give nValueReferences 2 and nValues 4.
#define FMI3_SETTER(X, T, V)                                                         \
  X(fmi3Status, fmi3Set##T,                                                          \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const V values[], size_t nValues))
// T is pasted onto the function names and V is used as the value type, so Float64 with fmi3Float64
// yields fmi3GetFloat64 and fmi3SetFloat64. Nothing separates the two entries, because X must
// supply its own semicolon.
#define FMI3_ACCESSORS(X, T, V) FMI3_GETTER(X, T, V) FMI3_SETTER(X, T, V)

// The single list of functions, from which types and prototypes are both made, so a change here
// reaches both. Each entry gives X a return type, a name and a parameter list, whose parentheses
// keep its commas inside one macro argument. Binary and Clock are written out because their lists
// differ from FMI3_ACCESSORS: one adds valueSizes, the other has no nValues. Every line but the
// last needs its backslash, and a // comment inside would swallow the rest of the list, since
// lines are joined before comments are removed.
#define FMI3_FUNCTIONS(X)                                                            \
  X(const char*, fmi3GetVersion, (void))                                             \
  X(fmi3Status, fmi3SetDebugLogging,                                                 \
    (fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,               \
     const fmi3String categories[]))                                                 \
  X(fmi3Instance, fmi3InstantiateModelExchange,                                      \
    (fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, \
     fmi3Boolean visible, fmi3Boolean loggingOn,                                     \
     fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage)) \
  X(fmi3Instance, fmi3InstantiateCoSimulation,                                       \
    (fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, \
     fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,          \
     fmi3Boolean earlyReturnAllowed,                                                 \
     const fmi3ValueReference requiredIntermediateVariables[],                       \
     size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment, \
     fmi3LogMessageCallback logMessage,                                              \
     fmi3IntermediateUpdateCallback intermediateUpdate))                             \
  X(fmi3Instance, fmi3InstantiateScheduledExecution,                                 \
    (fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, \
     fmi3Boolean visible, fmi3Boolean loggingOn,                                     \
     fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage, \
     fmi3ClockUpdateCallback clockUpdate, fmi3LockPreemptionCallback lockPreemption, \
     fmi3UnlockPreemptionCallback unlockPreemption))                                 \
  X(void, fmi3FreeInstance, (fmi3Instance instance))                                 \
  X(fmi3Status, fmi3EnterInitializationMode,                                         \
    (fmi3Instance instance, fmi3Boolean toleranceDefined, fmi3Float64 tolerance,     \
     fmi3Float64 startTime, fmi3Boolean stopTimeDefined, fmi3Float64 stopTime))      \
  X(fmi3Status, fmi3ExitInitializationMode, (fmi3Instance instance))                 \
  X(fmi3Status, fmi3EnterEventMode, (fmi3Instance instance))                         \
  X(fmi3Status, fmi3Terminate, (fmi3Instance instance))                              \
  X(fmi3Status, fmi3Reset, (fmi3Instance instance))                                  \
  FMI3_ACCESSORS(X, Float32, fmi3Float32)                                            \
  FMI3_ACCESSORS(X, Float64, fmi3Float64)                                            \
  FMI3_ACCESSORS(X, Int8, fmi3Int8)                                                  \
  FMI3_ACCESSORS(X, UInt8, fmi3UInt8)                                                \
  FMI3_ACCESSORS(X, Int16, fmi3Int16)                                                \
  FMI3_ACCESSORS(X, UInt16, fmi3UInt16)                                              \
  FMI3_ACCESSORS(X, Int32, fmi3Int32)                                                \
  FMI3_ACCESSORS(X, UInt32, fmi3UInt32)                                              \
  FMI3_ACCESSORS(X, Int64, fmi3Int64)                                                \
  FMI3_ACCESSORS(X, UInt64, fmi3UInt64)                                              \
  FMI3_ACCESSORS(X, Boolean, fmi3Boolean)                                            \
  FMI3_ACCESSORS(X, String, fmi3String)                                              \
  X(fmi3Status, fmi3GetBinary,                                                       \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, size_t valueSizes[], fmi3Binary values[], size_t nValues)) \
  X(fmi3Status, fmi3SetBinary,                                                       \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const size_t valueSizes[], const fmi3Binary values[],  \
     size_t nValues))                                                                \
  X(fmi3Status, fmi3GetClock,                                                        \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, fmi3Clock values[]))                                   \
  X(fmi3Status, fmi3SetClock,                                                        \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const fmi3Clock values[]))                             \
  X(fmi3Status, fmi3GetNumberOfVariableDependencies,                                 \
    (fmi3Instance instance, fmi3ValueReference valueReference, size_t* nDependencies)) \
  X(fmi3Status, fmi3GetVariableDependencies,                                         \
    (fmi3Instance instance, fmi3ValueReference dependent,                            \
     size_t elementIndicesOfDependent[], fmi3ValueReference independents[],          \
     size_t elementIndicesOfIndependents[], fmi3DependencyKind dependencyKinds[],    \
     size_t nDependencies))                                                          \
  X(fmi3Status, fmi3GetFMUState, (fmi3Instance instance, fmi3FMUState * FMUState))   \
  X(fmi3Status, fmi3SetFMUState, (fmi3Instance instance, fmi3FMUState FMUState))     \
  X(fmi3Status, fmi3FreeFMUState, (fmi3Instance instance, fmi3FMUState * FMUState))  \
  X(fmi3Status, fmi3SerializedFMUStateSize,                                          \
    (fmi3Instance instance, fmi3FMUState FMUState, size_t * size))                   \
  X(fmi3Status, fmi3SerializeFMUState,                                               \
    (fmi3Instance instance, fmi3FMUState FMUState, fmi3Byte serializedState[],       \
     size_t size))                                                                   \
  X(fmi3Status, fmi3DeserializeFMUState,                                             \
    (fmi3Instance instance, const fmi3Byte serializedState[], size_t size,           \
     fmi3FMUState * FMUState))                                                       \
  X(fmi3Status, fmi3GetDirectionalDerivative,                                        \
    (fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,   \
     const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[],    \
     size_t nSeed, fmi3Float64 sensitivity[], size_t nSensitivity))                  \
  X(fmi3Status, fmi3GetAdjointDerivative,                                            \
    (fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,   \
     const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[],    \
     size_t nSeed, fmi3Float64 sensitivity[], size_t nSensitivity))                  \
  X(fmi3Status, fmi3EnterConfigurationMode, (fmi3Instance instance))                 \
  X(fmi3Status, fmi3ExitConfigurationMode, (fmi3Instance instance))                  \
  X(fmi3Status, fmi3GetIntervalDecimal,                                              \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, fmi3Float64 intervals[],                               \
     fmi3IntervalQualifier qualifiers[]))                                            \
  X(fmi3Status, fmi3GetIntervalFraction,                                             \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, fmi3UInt64 counters[], fmi3UInt64 resolutions[],       \
     fmi3IntervalQualifier qualifiers[]))                                            \
  X(fmi3Status, fmi3GetShiftDecimal,                                                 \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, fmi3Float64 shifts[]))                                 \
  X(fmi3Status, fmi3GetShiftFraction,                                                \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, fmi3UInt64 counters[], fmi3UInt64 resolutions[]))      \
  X(fmi3Status, fmi3SetIntervalDecimal,                                              \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const fmi3Float64 intervals[]))                        \
  X(fmi3Status, fmi3SetIntervalFraction,                                             \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const fmi3UInt64 counters[],                           \
     const fmi3UInt64 resolutions[]))                                                \
  X(fmi3Status, fmi3SetShiftDecimal,                                                 \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const fmi3Float64 shifts[]))                           \
  X(fmi3Status, fmi3SetShiftFraction,                                                \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const fmi3UInt64 counters[],                           \
     const fmi3UInt64 resolutions[]))                                                \
  X(fmi3Status, fmi3EvaluateDiscreteStates, (fmi3Instance instance))                 \
  X(fmi3Status, fmi3UpdateDiscreteStates,                                            \
    (fmi3Instance instance, fmi3Boolean * discreteStatesNeedUpdate,                  \
     fmi3Boolean * terminateSimulation, fmi3Boolean * nominalsOfContinuousStatesChanged, \
     fmi3Boolean * valuesOfContinuousStatesChanged, fmi3Boolean * nextEventTimeDefined, \
     fmi3Float64 * nextEventTime))                                                   \
  X(fmi3Status, fmi3EnterContinuousTimeMode, (fmi3Instance instance))                \
  X(fmi3Status, fmi3CompletedIntegratorStep,                                         \
    (fmi3Instance instance, fmi3Boolean noSetFMUStatePriorToCurrentPoint,            \
     fmi3Boolean * enterEventMode, fmi3Boolean * terminateSimulation))               \
  X(fmi3Status, fmi3SetTime, (fmi3Instance instance, fmi3Float64 time))              \
  X(fmi3Status, fmi3SetContinuousStates,                                             \
    (fmi3Instance instance, const fmi3Float64 continuousStates[],                    \
     size_t nContinuousStates))                                                      \
  X(fmi3Status, fmi3GetContinuousStateDerivatives,                                   \
    (fmi3Instance instance, fmi3Float64 derivatives[], size_t nContinuousStates))    \
  X(fmi3Status, fmi3GetEventIndicators,                                              \
    (fmi3Instance instance, fmi3Float64 eventIndicators[], size_t nEventIndicators)) \
  X(fmi3Status, fmi3GetContinuousStates,                                             \
    (fmi3Instance instance, fmi3Float64 continuousStates[], size_t nContinuousStates)) \
  X(fmi3Status, fmi3GetNominalsOfContinuousStates,                                   \
    (fmi3Instance instance, fmi3Float64 nominals[], size_t nContinuousStates))       \
  X(fmi3Status, fmi3GetNumberOfEventIndicators,                                      \
    (fmi3Instance instance, size_t * nEventIndicators))                              \
  X(fmi3Status, fmi3GetNumberOfContinuousStates,                                     \
    (fmi3Instance instance, size_t * nContinuousStates))                             \
  X(fmi3Status, fmi3EnterStepMode, (fmi3Instance instance))                          \
  X(fmi3Status, fmi3GetOutputDerivatives,                                            \
    (fmi3Instance instance, const fmi3ValueReference valueReferences[],              \
     size_t nValueReferences, const fmi3Int32 orders[], fmi3Float64 values[],        \
     size_t nValues))                                                                \
  X(fmi3Status, fmi3DoStep,                                                          \
    (fmi3Instance instance, fmi3Float64 currentCommunicationPoint,                   \
     fmi3Float64 communicationStepSize, fmi3Boolean noSetFMUStatePriorToCurrentPoint, \
     fmi3Boolean * eventHandlingNeeded, fmi3Boolean * terminateSimulation,           \
     fmi3Boolean * earlyReturn, fmi3Float64 * lastSuccessfulTime))                   \
  X(fmi3Status, fmi3ActivateModelPartition,                                          \
    (fmi3Instance instance, fmi3ValueReference clockReference,                       \
     fmi3Float64 activationTime))

// Function types (fmi3DoStepTYPE, ...) for importers that resolve by name.
#define FMI3_DECLARE_TYPE(ret, name, params) typedef ret name##TYPE params;
// Expands to one typedef per entry; the one for fmi3Reset becomes typedef fmi3Status
// fmi3ResetTYPE(fmi3Instance instance). These are function types, not pointers, so an importer
// declares fmi3ResetTYPE* to hold a looked-up address. No semicolon follows because the macro ends
// each typedef itself. The helper macro is undefined straight afterwards, so it does not leak into
// files that include this header.
FMI3_FUNCTIONS(FMI3_DECLARE_TYPE)
#undef FMI3_DECLARE_TYPE

// The FMU's own definitions, exported from its binary.
#if defined(FMU_BUILDING_BINARY)
#define FMI3_DECLARE_FUNCTION(ret, name, params) FMU_EXPORT ret name params;
FMI3_FUNCTIONS(FMI3_DECLARE_FUNCTION)
#undef FMI3_DECLARE_FUNCTION
#endif

#ifdef __cplusplus
}
#endif
