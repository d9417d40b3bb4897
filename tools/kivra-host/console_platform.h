// Console, signal and file services that differ between POSIX and Windows.
#pragma once

#include <cstdio>
#include <filesystem>

namespace kivra::host {

bool StandardErrorIsTerminal();

// Ctrl-C and termination requests only raise a flag; the run loop looks at
// it after each step.
void InstallInterruptHandlers();
bool InterruptRequested();

// fopen(path, "wb") that also takes non-ASCII paths on Windows.
std::FILE* OpenBinaryFileForWriting(const std::filesystem::path& path);

}  // namespace kivra::host
