/* KIVRA_Battery public C API: independent instances of the battery pack model.
 *
 * Every call returns a kivra_status; when it is not KIVRA_OK the reason is in
 * kivra_last_error(instance). Nothing here prints or ends the process: the
 * engine's console lines (completion line, log wrap notices, file messages)
 * go to the log callback given at creation, or nowhere.
 *
 * Threads: distinct instances may be used concurrently from different
 * threads. One instance must not be used from two threads at once without a
 * lock of the caller's.
 *
 * C99-compatible. */
#ifndef KIVRA_KIVRA_H
#define KIVRA_KIVRA_H

#include <stddef.h>
#include <stdint.h>

#define KIVRA_VERSION_MAJOR 1
#define KIVRA_VERSION_MINOR 0
#define KIVRA_VERSION_PATCH 0
#define KIVRA_VERSION_STRING "1.0.0"
/* major * 10000 + minor * 100 + patch */
#define KIVRA_VERSION_NUMBER 10000

#define KIVRA_INPUT_COUNT 14
#define KIVRA_OUTPUT_COUNT 13
#define KIVRA_STATE_COUNT 7
/* Length of one model step in seconds (every step is 1 ms of model time). */
#define KIVRA_STEP_SIZE 0.001

#if defined(KIVRA_STATIC)
#define KIVRA_API
#elif defined(_WIN32)
#if defined(KIVRA_BUILDING_API)
#define KIVRA_API __declspec(dllexport)
#else
#define KIVRA_API __declspec(dllimport)
#endif
#else
#define KIVRA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kivra_instance kivra_instance;
/* A cell and pack parameter set (kivra/kivra_params.h). */
typedef struct kivra_params kivra_params;

typedef enum kivra_status {
  KIVRA_OK = 0,
  KIVRA_ERROR_ARGUMENT = 1, /* null handle or array, count out of range, bad option */
  KIVRA_ERROR_NAME = 2,     /* a name that is not a variable of the model */
  KIVRA_ERROR_STATE = 3,    /* a call the instance's state does not allow (step after finish) */
  KIVRA_ERROR_BLOB = 4,     /* a saved state that is truncated, foreign, damaged or of another version */
  KIVRA_ERROR_IO = 5,       /* the result file could not be written */
  KIVRA_ERROR_MEMORY = 6,   /* memory could not be had */
  KIVRA_ERROR_MODEL = 7,    /* the model could not start or compute a step */
  KIVRA_ERROR_PARAMS = 8,   /* an invalid parameter set */
  KIVRA_ERROR_RANGE = 9     /* an input outside the range the model computes with (refused) */
} kivra_status;

/* Message levels of the log callback. */
typedef enum kivra_log_level {
  KIVRA_LOG_INFO = 0,  /* what the engine prints on standard output */
  KIVRA_LOG_ERROR = 1  /* what the engine prints on standard error */
} kivra_log_level;

/* Receives the engine's console text, one piece at a time (a piece may hold
 * several lines or part of one; lines end with "\n"). */
typedef void (*kivra_log_callback)(void* context, kivra_log_level level, const char* text);

typedef struct kivra_options {
  /* Set by kivra_options_init; lets later versions add fields. */
  uint32_t struct_size;
  /* Where finish writes the result MAT-file (the logged model times,
   * variable "rt_tout"); NULL or "" writes none (the default). */
  const char* result_path;
  /* Rows the time log keeps (a circular buffer of the last rows): default
   * 1000, at least 1. */
  int32_t log_max_rows;
  /* Log one step in this many: default 1, at least 1. */
  int32_t log_decimation;
  kivra_log_callback log_callback; /* NULL: console text is dropped */
  void* log_context;
  /* NULL: the built-in cell. The instance keeps its own copy. */
  const kivra_params* params;
  /* 0 (the default): inputs the model cannot compute with are refused with
   * KIVRA_ERROR_RANGE (see "Input ranges" below). Non-zero: every value is
   * passed to the model as given, as the gt_sim_* exports take them. */
  int32_t unchecked_inputs;
} kivra_options;

typedef struct kivra_variable_info {
  const char* name;
  const char* unit; /* "" for dimensionless */
  const char* description;
} kivra_variable_info;

/* Version of the library actually loaded. */
KIVRA_API const char* kivra_version(void);
KIVRA_API uint32_t kivra_version_number(void);

/* Fills *options with the defaults. */
KIVRA_API void kivra_options_init(kivra_options* options);

/* A new instance at time 0 with the default inputs (those of kivra-host:
 * 4.4 Ah, SOC 0.5, 1 parallel, 8 series, 25 degC, gain 1, 1000 J/K, 1 W/K,
 * no current). options may be NULL for the defaults. On failure *instance is
 * NULL and the status says why (no message object exists to hold it). */
KIVRA_API kivra_status kivra_create(const kivra_options* options, kivra_instance** instance);
/* Releases the instance without writing a file. NULL is ignored. */
KIVRA_API void kivra_destroy(kivra_instance* instance);

/* The message of the last failed call on this instance ("" after a
 * successful one). Valid until the next call on the instance. */
KIVRA_API const char* kivra_last_error(const kivra_instance* instance);

/* Inputs: all 14 in host order, or one by name. They apply from the next step.
 *
 * Input ranges: unless the instance was created with unchecked_inputs, a
 * value the model cannot compute with is refused with KIVRA_ERROR_RANGE and
 * a message naming the input, its value and its range; the inputs stay as
 * they were (of an array, none is taken), so the next step is the one a run
 * that never saw the value would take. The ranges:
 *   n_series, n_parallel   whole numbers from 1 to 2147483647
 *   capacity_Ah            finite, > 0 (from 2.2250738585072014e-308, the
 *   thermal_mass_JK        smallest normal double)
 *   soc_init               from 0 to 1
 *   heat_cond_WK           finite, >= 0
 *   current1_A, current2_A, ambient_temp_C, temp_init_C, volts_gain: finite
 *   passthru_in, spare_in6, spare_in7: any value (the model does not compute
 *   with them), NaN and infinities included. */
KIVRA_API kivra_status kivra_set_inputs(kivra_instance* instance, const double* inputs,
                                        int32_t count);
KIVRA_API kivra_status kivra_set_input(kivra_instance* instance, const char* name, double value);
KIVRA_API kivra_status kivra_get_inputs(const kivra_instance* instance, double* inputs,
                                        int32_t count);

/* One step of 1 ms. outputs (13 values, may be NULL) receives what the host
 * exports return: the values at the start of the step, computed with the
 * inputs in force. */
KIVRA_API kivra_status kivra_step(kivra_instance* instance, double* outputs);

/* n steps: row k of inputs (n x 14, row-major) is set before step k and row k
 * of outputs (n x 13, may be NULL) receives that step's outputs. On a failure
 * at step k the rows before k are done and *done (may be NULL) says how many;
 * a row out of range is not set, so the inputs are those of row k - 1. */
KIVRA_API kivra_status kivra_step_batch(kivra_instance* instance, const double* inputs,
                                        double* outputs, int64_t n, int64_t* done);

/* The outputs at the current time with the inputs in force, without taking a
 * step (what a step taken now would return). */
KIVRA_API kivra_status kivra_evaluate(kivra_instance* instance, double* outputs);

/* The outputs of the last step (or evaluation); the 7 states; the internal
 * signals (kivra_signal_info) as the last evaluation of the model left them:
 * call kivra_evaluate first for their values at the current time (after a
 * step they hold the integrator's last stage). count must be the table's
 * size. */
KIVRA_API kivra_status kivra_get_outputs(const kivra_instance* instance, double* outputs,
                                         int32_t count);
KIVRA_API kivra_status kivra_get_states(const kivra_instance* instance, double* states,
                                        int32_t count);
KIVRA_API kivra_status kivra_get_signals(const kivra_instance* instance, double* signals,
                                         int32_t count);

/* Model time (step count x 0.001 s, exactly as the model's own clock) and
 * the number of steps taken since creation or reset. */
KIVRA_API kivra_status kivra_get_time(const kivra_instance* instance, double* time);
KIVRA_API kivra_status kivra_get_step_count(const kivra_instance* instance, uint64_t* steps);

/* Back to time 0 with the default inputs; the log restarts empty. Allowed
 * in any state, after finish too. */
KIVRA_API kivra_status kivra_reset(kivra_instance* instance);

/* Ends the run: writes the result file if one was configured. Afterwards
 * only reset, the getters, save and destroy are allowed; finishing twice is
 * KIVRA_ERROR_STATE. A file that could not be written is KIVRA_ERROR_IO
 * (the run is finished all the same). */
KIVRA_API kivra_status kivra_finish(kivra_instance* instance);

/* Saved state: a self-checking byte blob of the complete run (clocks,
 * states, work memory, inputs, outputs and the time log), taken at any point
 * (at creation, after reset or finish too). Restoring it into an instance
 * created with the same parameter set and log options continues bit for
 * bit; a refused blob (KIVRA_ERROR_BLOB, or KIVRA_ERROR_RANGE for inputs out
 * of range in a checking instance) leaves the instance as it was. The
 * bytes depend only on the run. size receives the blob's length in bytes. */
KIVRA_API kivra_status kivra_state_size(const kivra_instance* instance, size_t* size);
KIVRA_API kivra_status kivra_save_state(const kivra_instance* instance, void* buffer,
                                        size_t capacity, size_t* written);
KIVRA_API kivra_status kivra_restore_state(kivra_instance* instance, const void* blob,
                                           size_t size);

/* Lanes: count independent packs stepped together (in vector registers
 * where the CPU has AVX2), each with its own inputs, states and parameter
 * set; all sets need the same table sizes. Every lane's outputs, states,
 * signals and run are bit for bit those of an instance of the same set fed
 * the same inputs. Lanes keep no log and write no result file.
 * params: NULL (every lane the built-in cell) or count handles (NULL for the
 * built-in cell); the lanes keep their own copies. flags: 0, or
 * KIVRA_LANES_PORTABLE for the code without vector instructions (also
 * chosen when the environment variable KIVRA_LANES_PORTABLE is set, other
 * than to "0"), and KIVRA_LANES_UNCHECKED to pass every input to the model
 * as given (as unchecked_inputs does for an instance). Without it, a step
 * call with an input out of range (the table of "Input ranges" above) is
 * refused whole with KIVRA_ERROR_RANGE: no lane steps, and the message
 * names the step, the lane and the input. */
typedef struct kivra_lanes kivra_lanes;
#define KIVRA_LANES_PORTABLE 1u
#define KIVRA_LANES_UNCHECKED 2u
KIVRA_API kivra_status kivra_lanes_create(int32_t count, const kivra_params* const* params,
                                          uint32_t flags, kivra_lanes** lanes);
KIVRA_API void kivra_lanes_destroy(kivra_lanes* lanes);
/* The message of the last failed call on lanes ("" after a success). */
KIVRA_API const char* kivra_lanes_last_error(const kivra_lanes* lanes);
KIVRA_API int32_t kivra_lanes_count(const kivra_lanes* lanes);
/* 1 when the lanes step in AVX2 instructions, 0 for the portable code. */
KIVRA_API int32_t kivra_lanes_vectorized(const kivra_lanes* lanes);
/* n steps of every lane: inputs n x count x 14 (step by step, lane by lane),
 * outputs (may be NULL) n x count x 13 in the same order. */
KIVRA_API kivra_status kivra_lanes_step(kivra_lanes* lanes, const double* inputs, double* outputs,
                                        int64_t n);
/* Every lane back to time 0 with the default inputs. */
KIVRA_API kivra_status kivra_lanes_reset(kivra_lanes* lanes);
KIVRA_API kivra_status kivra_lanes_get_step_count(const kivra_lanes* lanes, uint64_t* steps);
/* One lane's outputs of the last step, states, and signals (as the last
 * evaluation left them), as the kivra_get_* calls give them. */
KIVRA_API kivra_status kivra_lanes_get_outputs(const kivra_lanes* lanes, int32_t lane,
                                               double* outputs, int32_t count);
KIVRA_API kivra_status kivra_lanes_get_states(const kivra_lanes* lanes, int32_t lane,
                                              double* states, int32_t count);
KIVRA_API kivra_status kivra_lanes_get_signals(const kivra_lanes* lanes, int32_t lane,
                                               double* signals, int32_t count);
/* A lane's run into a running instance of the same parameter set (its
 * clocks, states, work memory, inputs, outputs and step count; the
 * instance's log goes on from its own rows), and an instance's run into a
 * lane: this needs the instance at the lanes' step count. Saving the
 * instance then gives the lane's saved state. */
KIVRA_API kivra_status kivra_lanes_copy_to_instance(const kivra_lanes* lanes, int32_t lane,
                                                    kivra_instance* instance);
KIVRA_API kivra_status kivra_lanes_copy_from_instance(kivra_lanes* lanes, int32_t lane,
                                                      const kivra_instance* instance);

/* Variable tables: index 0 ... count - 1, NULL outside. Input, output and
 * state indices are the positions used by the arrays above. */
KIVRA_API int32_t kivra_input_count(void);
KIVRA_API int32_t kivra_output_count(void);
KIVRA_API int32_t kivra_state_count(void);
KIVRA_API int32_t kivra_signal_count(void);
KIVRA_API const kivra_variable_info* kivra_input_info(int32_t index);
KIVRA_API const kivra_variable_info* kivra_output_info(int32_t index);
KIVRA_API const kivra_variable_info* kivra_state_info(int32_t index);
KIVRA_API const kivra_variable_info* kivra_signal_info(int32_t index);
/* Position of an input by name, -1 when there is none. */
KIVRA_API int32_t kivra_input_index(const char* name);
/* The default value of input index (NaN outside the table). */
KIVRA_API double kivra_input_default(int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* KIVRA_KIVRA_H */
