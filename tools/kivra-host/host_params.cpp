/*
 * Keeps the parameter set given by --params and can run the model with it through a single kivra
 * instance. LoadParams has to come first, because the charge limit, WriteParams and ApiInitialize
 * read the pointer it fills, where null stands for the built-in set. UseInstanceApi puts the three
 * Api functions in place of the library's exports, so the run loop calls initialize, advance and
 * terminate the same way for either source.
 */
#include "host_params.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "console_platform.h"
#include "host_run.h"
#include "kivra/kivra.h"
#include "kivra/kivra_params.h"
#include "model/step_size.h"
#include "usage_error.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace kivra::internal::host {

namespace {

// Stays allocated after loading, since the rule returned by ChargeLimit goes on using the pointer
// during the run.
kivra_params* loaded = nullptr;
kivra_instance* instance = nullptr;

void PrintEngineText(void* /*context*/, kivra_log_level level, const char* text) {
  std::fputs(text, level == KIVRA_LOG_ERROR ? stderr : stdout);
}

int32_t ApiInitialize() {
  kivra_options options;
  kivra_options_init(&options);
  // The relative name lands in the output directory because RunHost changes the working directory
  // before it calls initialize.
  options.result_path = "KIVRA_Battery.mat";
  options.log_callback = PrintEngineText;
  options.params = loaded;
  return kivra_create(&options, &instance) == KIVRA_OK ? 0 : 1;
}

int32_t ApiAdvance(const double* inputs, int32_t inputCount, double* outputs,
                   int32_t outputCount, double* stepSize) {
  // Both arrays are used without further length checks, so a caller with other counts is turned
  // away before they are touched.
  if (inputCount != KIVRA_INPUT_COUNT || outputCount != KIVRA_OUTPUT_COUNT) return 1;
  if (kivra_set_inputs(instance, inputs, inputCount) != KIVRA_OK ||
      kivra_step(instance, outputs) != KIVRA_OK) {
    std::fprintf(stderr, "kivra-host: %s\n", kivra_last_error(instance));
    return 1;
  }
  *stepSize = kStepSeconds;
  return 0;
}

int32_t ApiTerminate() {
  // The error text is asked for through the instance, so it is printed before the instance is
  // destroyed.
  const kivra_status status = kivra_finish(instance);
  if (status != KIVRA_OK) std::fprintf(stderr, "kivra-host: %s\n", kivra_last_error(instance));
  kivra_destroy(instance);
  instance = nullptr;
  return status == KIVRA_OK ? 0 : 1;
}

// The new file is renamed over the target: a device, pipe, directory or
// link (/dev/stdout is one) would be replaced by a regular file.
bool IsOtherThanRegularFile(const std::string& path) {
  // symlink_status looks at the link itself and not at its target. A path that does not exist
  // yields false, so a new file can be created there.
  std::error_code ec;
  const std::filesystem::file_status status =
      std::filesystem::symlink_status(PathFromUtf8(path), ec);
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

int WriteToStandardOutput(const kivra_params* set) {
  // The first call passes no buffer and only obtains the length. The second fills length + 1
  // bytes, and the resize drops the terminator so that it is not written out.
  std::size_t length = 0;
  kivra_params_to_json(set, nullptr, 0, &length);
  std::string text(length + 1, '\0');
  if (kivra_params_to_json(set, text.data(), text.size(), nullptr) != KIVRA_OK) {
    std::fprintf(stderr, "kivra-host: out of memory\n");
    return kExitLibraryFailure;
  }
  text.resize(length);
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as the file
#endif
  // Buffered output may fail only when it is flushed, on a full disk for example, so both results
  // count.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kivra-host: --write-params -: cannot write to standard output: %s\n",
                 std::strerror(errno));
    return kExitLibraryFailure;
  }
  return kExitOk;
}

}  // namespace

void LoadParams(const HostOptions& options) {
  if (options.paramsPath.empty()) return;
  char message[1024];
  const kivra_status status =
      kivra_params_load_file(options.paramsPath.c_str(), &loaded, message, sizeof message);
  if (status != KIVRA_OK) throw UsageError(std::string("--params ") + message);
}

bool HaveParams() { return loaded != nullptr; }

const kivra_params* LoadedParams() { return loaded; }

drive::ChargeLimitRule ChargeLimit() {
  // The pointer is copied into the rule when ChargeLimit is called; a set loaded later would not
  // reach it.
  return [params = loaded](double capacity_Ah) {
    return kivra_params_charge_limit(params, capacity_Ah, nullptr);
  };
}

int WriteParams(const HostOptions& options) {
  // Only builtIn belongs to this function and is freed at its end; loaded is borrowed.
  kivra_params* builtIn = nullptr;
  if (loaded == nullptr && kivra_params_builtin(&builtIn) != KIVRA_OK) {
    std::fprintf(stderr, "kivra-host: out of memory\n");
    return 1;
  }
  const kivra_params* set = loaded != nullptr ? loaded : builtIn;
  const std::string& path = options.writeParamsPath;
  int exitStatus = kExitOk;
  if (path == "-") {
    exitStatus = WriteToStandardOutput(set);
  } else if (IsOtherThanRegularFile(path)) {
    std::fprintf(stderr,
                 "kivra-host: --write-params %s: not a regular file (a link, device, pipe or "
                 "directory); only regular files are replaced (--write-params - writes to "
                 "standard output)\n",
                 path.c_str());
    exitStatus = kExitUsage;
  } else {
    char message[1024];
    if (kivra_params_write_file(set, path.c_str(), message, sizeof message) != KIVRA_OK) {
      std::fprintf(stderr, "kivra-host: --write-params %s\n", message);
      exitStatus = kExitLibraryFailure;
    }
  }
  kivra_params_free(builtIn);
  return exitStatus;
}

void UseInstanceApi(LibraryApi& api) {
  api.initialize = ApiInitialize;
  api.advance = ApiAdvance;
  api.terminate = ApiTerminate;
}

}  // namespace kivra::internal::host
