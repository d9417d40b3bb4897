// Console, signal, path and process services that differ between POSIX and
// Windows. Text is UTF-8 everywhere; paths convert from and to it here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivra::internal::host {

bool StandardErrorIsTerminal();

// Ctrl-C and termination requests only raise a flag; the run loop looks at
// it after each step.
void InstallInterruptHandlers();
bool InterruptRequested();

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

// Runs a program (found on the search path unless args[0] names a file)
// and waits for it: its exit status, or -1 with the reason in error.
int RunProgram(const std::vector<std::string>& args, std::string& error);

}  // namespace kivra::internal::host
