// The one place that decides how the library's entry points are exported.
#pragma once

#if defined(_WIN32)
#define KIVRA_EXPORT __declspec(dllexport)
#else
#define KIVRA_EXPORT __attribute__((visibility("default")))
#endif
