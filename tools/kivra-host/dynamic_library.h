// Loads a shared library at run time and looks up its exports by name.
#pragma once

#include <filesystem>
#include <string>

namespace kivra::internal::host {

// File name of the library as built for this platform.
#if defined(_WIN32)
inline constexpr const char* kDefaultLibraryName = "KIVRA_Battery.dll";
#else
inline constexpr const char* kDefaultLibraryName = "KIVRA_Battery.so";
#endif

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary();

  // On failure returns false and leaves the system's reason in error().
  bool Open(const std::filesystem::path& path);
  // Address of the named export, or null.
  void* Symbol(const char* name) const;
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Directory holding the running executable (empty if it cannot be found),
// as found at the first call.
std::filesystem::path ExecutableDirectory();

}  // namespace kivra::internal::host
