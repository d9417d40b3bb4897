#include "dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include <cstdlib>

#include "program_path.h"
#endif

#include <system_error>

namespace kivra::internal::host {

#if defined(_WIN32)

namespace {
std::string LastErrorText() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 ? std::string(text, n) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}
}  // namespace

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool DynamicLibrary::Open(const std::filesystem::path& path) {
  handle_ = LoadLibraryW(path.c_str());
  if (handle_ == nullptr) error_ = LastErrorText();
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::filesystem::path ExecutableDirectory() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
}

#else

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool DynamicLibrary::Open(const std::filesystem::path& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : "unknown reason";
  }
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

namespace {

// The loader names the executable that holds this function as it was
// started (argv[0]); a bare name came through PATH. Links are resolved so
// that a linked host finds the module beside its real file.
std::filesystem::path FindExecutableDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindExecutableDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const char* path = std::getenv("PATH");
  std::error_code ec;
  const std::filesystem::path self = ResolveProgramPath(
      info.dli_fname, path != nullptr ? path : "", std::filesystem::current_path(ec));
  if (self.empty()) return {};
  const std::filesystem::path real = std::filesystem::weakly_canonical(self, ec);
  return (ec ? self : real).parent_path();
}

}  // namespace

// Found once: a relative program name holds only in the directory the
// process started in, and the host later changes into its out directory.
std::filesystem::path ExecutableDirectory() {
  static const std::filesystem::path dir = FindExecutableDirectory();
  return dir;
}

#endif

}  // namespace kivra::internal::host
