#include "console_platform.h"

#include <csignal>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kivra::host {

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void OnInterrupt(int signal) {
  interruptRequested = 1;
#if defined(_WIN32)
  // The C runtime on Windows resets the handler before calling it.
  std::signal(signal, OnInterrupt);
#else
  (void)signal;
#endif
}

}  // namespace

bool InterruptRequested() { return interruptRequested != 0; }

#if defined(_WIN32)

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void InstallInterruptHandlers() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

std::FILE* OpenBinaryFileForWriting(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"wb");
}

#else

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::FILE* OpenBinaryFileForWriting(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wb");
}

#endif

}  // namespace kivra::host
