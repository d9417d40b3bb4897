// Small helpers shared by the logging tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "logging/log_info.h"
#include "logging/log_memory.h"
#include "logging/log_message.h"
#include "logging/log_var.h"
#include "support/non_finites.h"

namespace kivra::internal::test {

// A configuration with an empty LogVarSet attached, released on exit.
class LogSetFixture : public ::testing::Test {
 protected:
  // Starts each test from the same state. Any leftover allocation failure is disarmed and the
  // block baseline is taken before the test creates variables, so that LeakedBlocks measures only
  // what comes later.
  void SetUp() override {
    InitNonFinites(sizeof(double));
    LogFailAllocation(0);
    baselineBlocks_ = LogLiveBlocks();
    info_ = LogInfo{};
    info_.namePrefix = "rt_";
    info_.decimation = 1;
    info_.logVarSet = &set_;
  }
  // Frees the listed variables, then clears the set so that no pointer to them remains. The
  // countdown is disarmed again because it is global: one left pending would fail an allocation in
  // a later test.
  void TearDown() override {
    FreeLogVarList(set_.logVarList);
    set_ = LogVarSet{};
    LogFailAllocation(0);
  }
  // Variables still on the list count too, so this reaches zero only after they have been freed.
  int64_t LeakedBlocks() const { return LogLiveBlocks() - baselineBlocks_; }

  // A listed double variable of one column in a buffer of the given rows.
  LogVar* Scalar(const char* name, int32_t maxRows, double finalTime = 100.0) {
    const int32_t one = 1;
    return CreateLogVar(&info_, 0.0, finalTime, 1.0, &status_, name, kTypeDouble, nullptr, 0, 0,
                        1, 1, &one, 0, nullptr, nullptr, maxRows, 1, 1.0, 1);
  }

  LogInfo info_{};
  LogVarSet set_{};
  const char* status_ = nullptr;
  int64_t baselineBlocks_ = 0;
};

// The index counts elements of T, not bytes. Copying with memcpy allows any alignment, but T must
// be trivially copyable and match the stored type, and the caller must stay within the buffer.
template <typename T>
T ElementAt(const void* buffer, int64_t index) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(buffer) + index * sizeof(T), sizeof value);
  return value;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A message sink that keeps what reaches each stream.
struct CapturedMessages {
  std::string out;
  std::string err;
  static void Write(void* context, int stream, const char* text) {
    auto* self = static_cast<CapturedMessages*>(context);
    (stream == kMessageStdout ? self->out : self->err) += text;
  }
  // The sink carries a pointer to this object, which must therefore stay in place for as long as
  // messages may arrive.
  MessageSink Sink() { return MessageSink{Write, this}; }
};

// Replaces any earlier content.
inline void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Names in a directory (links included, not followed).
inline std::set<std::string> DirectoryNames(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Reads little-endian on any host by starting from the highest byte: 01 02 00 00 gives 0x0201 =
// 513. An offset past the end throws through at().
inline uint32_t U32At(const std::vector<unsigned char>& bytes, size_t offset) {
  uint32_t v = 0;
  for (int b = 3; b >= 0; --b) v = (v << 8) | bytes.at(offset + b);
  return v;
}

// Takes the bytes in host order, unlike U32At. All 8 bytes from offset must lie inside the vector.
inline double DoubleAt(const std::vector<unsigned char>& bytes, size_t offset) {
  double v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

}  // namespace kivra::internal::test
