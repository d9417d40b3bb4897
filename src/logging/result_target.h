// Whether a result MAT-file may go to a path before a run starts, so that a
// run is never taken only to find at its end that its file cannot be
// written, and a file that is not a result of an earlier run is never
// replaced by one.
#pragma once

#include <cstddef>
#include <string>

namespace kivra::internal {

// True when the bytes begin with the 128-byte header of a Level 5 MAT-file.
bool IsMatHeader(const unsigned char* bytes, std::size_t size);

// Why a result file cannot be written to target: its directory is missing,
// no file can be created in it, or something other than a MAT-file (a
// directory, a text file, an empty file) is in its place. Empty when it
// can be written.
std::string ResultTargetProblem(const char* target);

}  // namespace kivra::internal
