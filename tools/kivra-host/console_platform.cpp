/*
 * Gives the host one interface to console, signal, path and process services on Windows and POSIX.
 * The signal handler only raises a flag, which the run loop polls through InterruptRequested, so a
 * run can stop between steps and still complete its files. Path conversion is shared code, while
 * the terminal test, handler installation and RunProgram have a version for each platform.
 */
#include "console_platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace kivra::internal::host {

namespace {

// A handler may write this type without the loop seeing a half-written value. Nothing sets it back
// to 0.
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

std::filesystem::path PathFromUtf8(const std::string& text) {
  // The char8_t string marks the bytes as UTF-8; from a plain std::string, Windows would read them
  // in the active code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

#if defined(_WIN32)

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void InstallInterruptHandlers() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

int RunProgram(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::wstring> wide;
  for (const std::string& a : args) {
    // The C runtime joins the arguments into one command line: quote each.
    wide.push_back(L"\"" + PathFromUtf8(a).wstring() + L"\"");
  }
  std::vector<const wchar_t*> argv;
  for (const auto& w : wide) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const intptr_t status = _wspawnvp(_P_WAIT, PathFromUtf8(args[0]).c_str(), argv.data());
  if (status == -1) {
    error = std::strerror(errno);
    return -1;
  }
  return static_cast<int>(status);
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

int RunProgram(const std::vector<std::string>& args, std::string& error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    error = std::strerror(spawned);
    return -1;
  }
  int status = 0;
  // The handlers are installed without SA_RESTART, so Ctrl-C can break the wait with EINTR.
  // Waiting again keeps the child from being left unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = std::strerror(errno);
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  error = "ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

#endif

}  // namespace kivra::internal::host
