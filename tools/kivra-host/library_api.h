// The library's entry points as the host calls them, resolved by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dynamic_library.h"

namespace kivra::internal::host {

struct LibraryApi {
  int32_t (*initialize)() = nullptr;
  int32_t (*advance)(const double* inputs, int32_t inputCount, double* outputs,
                     int32_t outputCount, double* stepSize) = nullptr;
  int32_t (*terminate)() = nullptr;
  int32_t (*getnuminputs)(int32_t* count) = nullptr;
  int32_t (*getnumoutputs)(int32_t* count) = nullptr;
  int32_t (*getinpnam)(void* first, void* second) = nullptr;
  int32_t (*getoutnam)(void* first, void* second) = nullptr;
  int32_t (*getnumparams)(int32_t* count) = nullptr;
  int32_t (*getparamnamval)(char* name, double* value, const uint32_t* index) = nullptr;
  int32_t (*tuneparam)(const char* name, const double* value, std::size_t length) = nullptr;
  int32_t (*tunelookup)(const char* name, const int32_t* index, const double* value,
                        std::size_t length) = nullptr;
};

// Looks up all eleven entry points; on failure names the first one missing.
bool ResolveLibraryApi(const DynamicLibrary& library, LibraryApi& api, std::string& missing);

}  // namespace kivra::internal::host
