// The parameter-file entry points of the public API.
#include <cstring>
#include <new>

#include "params/parameter_file.h"
#include "api/api_params.h"

using namespace kivra::internal::params;

namespace {

// Without a set, the loader's message is passed on and its unreadable flag picks the I/O status
// over the parameter status. With one, the set is moved into the new handle, which the caller then
// owns.
kivra_status Deliver(LoadResult result, kivra_params** params, char* message,
                     size_t message_size) {
  if (!result.set) {
    CopyMessage(result.message, message, message_size);
    return result.unreadable ? KIVRA_ERROR_IO : KIVRA_ERROR_PARAMS;
  }
  *params = NewHandle(std::move(*result.set));
  // NewHandle reports lack of memory as null instead of throwing, so the catch in Guarded would
  // not see it.
  if (*params == nullptr) {
    CopyMessage("out of memory", message, message_size);
    return KIVRA_ERROR_MEMORY;
  }
  CopyMessage("", message, message_size);
  return KIVRA_OK;
}

// Frame for both load functions: the handle is nulled before load runs, so a failure leaves null
// rather than an old pointer, and bad_alloc becomes a status instead of crossing the C boundary.
template <typename Load>
kivra_status Guarded(kivra_params** params, char* message, size_t message_size, Load load) {
  if (params == nullptr) {
    CopyMessage("no place for the handle (params is NULL)", message, message_size);
    return KIVRA_ERROR_ARGUMENT;
  }
  *params = nullptr;
  try {
    return load();
  } catch (const std::bad_alloc&) {
    CopyMessage("out of memory", message, message_size);
    return KIVRA_ERROR_MEMORY;
  }
}

}  // namespace

extern "C" {

kivra_status kivra_params_load_file(const char* path, kivra_params** params, char* message,
                                    size_t message_size) {
  return Guarded(params, message, message_size, [&] {
    // Tested inside the callback so that the handle has already been nulled when this error
    // returns.
    if (path == nullptr) {
      CopyMessage("no path (path is NULL)", message, message_size);
      return KIVRA_ERROR_ARGUMENT;
    }
    return Deliver(ReadParameterFile(path), params, message, message_size);
  });
}

kivra_status kivra_params_load_json(const char* text, kivra_params** params, char* message,
                                    size_t message_size) {
  return Guarded(params, message, message_size, [&] {
    if (text == nullptr) {
      CopyMessage("no text (text is NULL)", message, message_size);
      return KIVRA_ERROR_ARGUMENT;
    }
    return Deliver(ReadParameterJson(text), params, message, message_size);
  });
}

kivra_status kivra_params_write_file(const kivra_params* params, const char* path,
                                     char* message, size_t message_size) {
  if (params == nullptr || path == nullptr) {
    CopyMessage("params and path must not be NULL", message, message_size);
    return KIVRA_ERROR_ARGUMENT;
  }
  try {
    std::string problem;
    if (!WriteParameterFile(params->set, path, &problem)) {
      CopyMessage(problem, message, message_size);
      return KIVRA_ERROR_IO;
    }
  } catch (const std::bad_alloc&) {
    CopyMessage("out of memory", message, message_size);
    return KIVRA_ERROR_MEMORY;
  }
  CopyMessage("", message, message_size);
  return KIVRA_OK;
}

kivra_status kivra_params_to_json(const kivra_params* params, char* buffer, size_t capacity,
                                  size_t* length) {
  if (params == nullptr) return KIVRA_ERROR_ARGUMENT;
  try {
    const std::string text = ParameterJson(params->set);
    // The length excludes the terminating zero and is stored before the buffer is judged, so a
    // call with a null buffer returns the argument status yet tells the size needed. A
    // 10-character text needs a capacity of 11.
    if (length != nullptr) *length = text.size();
    if (buffer == nullptr || capacity <= text.size()) return KIVRA_ERROR_ARGUMENT;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  } catch (const std::bad_alloc&) {
    return KIVRA_ERROR_MEMORY;
  }
  return KIVRA_OK;
}

}  // extern "C"
