// Saved state: restoring continues bit for bit; damaged, foreign or
// mismatched blobs are refused and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/cycles.h"
#include "kivra/kivra.hpp"
#include "kivra/kivra_params.h"
#include "support/fnv1a.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

std::vector<double> RunRows(Pack& pack, const test::InputRows& rows, size_t from, size_t to) {
  std::vector<double> inputs(rows.begin() + static_cast<long>(from * 14),
                             rows.begin() + static_cast<long>(to * 14));
  return pack.StepBatch(inputs);
}

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where a blob's fields are: a 32-byte header (length at 16, hash at 24),
// the payload starting with the run phase, and last the time log's record
// (seven 4- or 8-byte fields, then 1000 rows of one double).
constexpr size_t kHeaderBytes = 32;
constexpr size_t kTimeLogBytes = 1000 * sizeof(double);
constexpr size_t kTimeLogRecord = 32;

size_t TimeLogField(const std::vector<unsigned char>& blob, size_t offset) {
  return blob.size() - kTimeLogBytes - kTimeLogRecord + offset;
}

template <typename T>
T Field(const std::vector<unsigned char>& blob, size_t at) {
  T v;
  std::memcpy(&v, blob.data() + at, sizeof v);
  return v;
}

template <typename T>
void SetField(std::vector<unsigned char>& blob, size_t at, T v) {
  std::memcpy(blob.data() + at, &v, sizeof v);
}

// Length and checksum made to fit an edited payload: only the field checks
// can refuse it.
void Reseal(std::vector<unsigned char>& blob) {
  SetField<uint64_t>(blob, 16, blob.size() - kHeaderBytes);
  SetField<uint64_t>(blob, 24, support::Fnv1a(blob.data() + kHeaderBytes, blob.size() - kHeaderBytes));
}

// Save at 2.6 s (the time log has wrapped), run on, restore, run again: the
// same outputs and the same result file; a second instance restored from the
// blob continues the same way.
TEST(ApiState, RestoreContinuesBitForBit) {
  test::ScopedTempDir dir;
  const test::InputRows rows = test::DynamicProfile(4000);
  const std::string pathA = (dir.path() / "a.mat").string();
  const std::string pathB = (dir.path() / "b.mat").string();
  Pack pack(Options(pathA.c_str()));
  RunRows(pack, rows, 0, 2600);
  const std::vector<unsigned char> blob = pack.SaveState();
  const std::vector<double> first = RunRows(pack, rows, 2600, 4000);
  const States statesFirst = pack.GetStates();

  pack.RestoreState(blob);
  EXPECT_EQ(pack.StepCount(), 2600U);
  EXPECT_EQ(pack.Time(), 2600 * 0.001);
  const std::vector<double> again = RunRows(pack, rows, 2600, 4000);
  EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(double)), 0);
  EXPECT_EQ(pack.GetStates(), statesFirst);
  pack.Finish();

  Pack other(Options(pathB.c_str()));
  other.RestoreState(blob);
  const std::vector<double> elsewhere = RunRows(other, rows, 2600, 4000);
  EXPECT_EQ(std::memcmp(first.data(), elsewhere.data(), first.size() * sizeof(double)), 0);
  other.Finish();
  EXPECT_EQ(FileBytes(pathA), FileBytes(pathB));
  EXPECT_EQ(FileBytes(pathA).size(), 8192U);
}

// A state taken at any point restores into another instance (one that has
// run elsewhere) and gives the same blob again; running on from it gives the
// original's outputs, states and result file. A finished run stays finished
// and continues after reset.
TEST(ApiState, StateTakenAnywhereRestoresAndContinues) {
  const test::InputRows rows = test::DynamicProfile(2700);
  struct Case {
    const char* when;
    size_t steps;  // before the state is taken
    bool reset;
    bool finish;
  };
  const Case cases[] = {
      {"at creation", 0, false, false},          {"after one step", 1, false, false},
      {"after 1200 steps (wrapped log)", 1200, false, false},
      {"after reset", 700, true, false},         {"after finish", 700, false, true},
      {"after finish at creation", 0, false, true},
  };
  for (const Case& c : cases) {
    test::ScopedTempDir dir;
    const std::string pathA = (dir.path() / "a.mat").string();
    const std::string pathB = (dir.path() / "b.mat").string();
    Pack original(Options(pathA.c_str()));
    if (c.steps > 0) RunRows(original, rows, 0, c.steps);
    if (c.reset) original.Reset();
    if (c.finish) original.Finish();
    const std::vector<unsigned char> blob = original.SaveState();

    Pack restored(Options(pathB.c_str()));
    RunRows(restored, rows, 0, 300);
    ASSERT_EQ(kivra_restore_state(restored.handle(), blob.data(), blob.size()), KIVRA_OK)
        << c.when << ": " << kivra_last_error(restored.handle());
    EXPECT_EQ(restored.SaveState(), blob) << c.when;
    EXPECT_EQ(restored.StepCount(), original.StepCount()) << c.when;
    if (c.finish) {
      EXPECT_EQ(kivra_step(restored.handle(), nullptr), KIVRA_ERROR_STATE) << c.when;
      original.Reset();
      restored.Reset();
    }
    const size_t from = c.reset || c.finish ? 0 : c.steps;
    const std::vector<double> expected = RunRows(original, rows, from, from + 1500);
    const std::vector<double> continued = RunRows(restored, rows, from, from + 1500);
    EXPECT_EQ(std::memcmp(expected.data(), continued.data(), expected.size() * sizeof(double)), 0)
        << c.when;
    EXPECT_EQ(restored.GetStates(), original.GetStates()) << c.when;
    EXPECT_EQ(restored.SaveState(), original.SaveState()) << c.when;
    original.Finish();
    restored.Finish();
    EXPECT_EQ(FileBytes(pathA), FileBytes(pathB)) << c.when;
  }
}

// A time log allowed more rows than a fresh run's buffer (1372 s) grows as
// the run passes that length; its state restores into a fresh instance.
TEST(ApiState, StateOfAGrownLogRestores) {
  kivra_options options = Options();
  options.log_max_rows = 2000000;
  Pack original(options);
  for (int k = 0; k < 1373500; ++k) ASSERT_EQ(kivra_step(original.handle(), nullptr), KIVRA_OK);
  const std::vector<unsigned char> blob = original.SaveState();
  Pack restored(options);
  restored.RestoreState(blob);
  EXPECT_EQ(restored.SaveState(), blob);
  for (int k = 0; k < 1500; ++k) {
    ASSERT_EQ(kivra_step(original.handle(), nullptr), KIVRA_OK);
    ASSERT_EQ(kivra_step(restored.handle(), nullptr), KIVRA_OK);
  }
  EXPECT_EQ(restored.SaveState(), original.SaveState());
}

// Every refused blob leaves the instance as it was: its saved state is the
// same bytes afterwards and it steps on as if nothing had been tried.
TEST(ApiState, RefusedBlobsChangeNothing) {
  const test::InputRows rows = test::DynamicProfile(1800);
  Pack pack;
  RunRows(pack, rows, 0, 1200);
  const std::vector<unsigned char> good = pack.SaveState();
  RunRows(pack, rows, 1200, 1500);
  const std::vector<unsigned char> before = pack.SaveState();
  ASSERT_EQ(Field<uint32_t>(good, TimeLogField(good, 0) - 4), 1U) << "the log is not one variable";
  ASSERT_EQ(Field<int32_t>(good, TimeLogField(good, 0)), 1000) << "the time log's record moved";

  struct Case {
    const char* what;
    std::vector<unsigned char> blob;
    const char* messagePart;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "not a saved state"});
  cases.push_back({"header only", {good.begin(), good.begin() + 20}, "header"});
  cases.push_back({"one byte short", {good.begin(), good.end() - 1}, "bytes long"});
  cases.push_back({"one byte more", good, "bytes long"});
  cases.back().blob.push_back(0);
  cases.push_back({"other magic", good, "not a saved state"});
  cases.back().blob[0] = 'X';
  cases.push_back({"other format version", good, "format version"});
  cases.back().blob[8] = 2;
  cases.push_back({"a flipped state bit", good, "checksum"});
  cases.back().blob[200] ^= 0x10;
  cases.push_back({"a flipped log bit", good, "checksum"});
  cases.back().blob[good.size() - 3] ^= 0x80;
  // Sealed again after the edit: the field checks must find these.
  cases.push_back({"a shorter time log", {good.begin(), good.end() - 8}, "other shapes"});
  SetField<int32_t>(cases.back().blob, TimeLogField(good, 0), 999);
  cases.push_back({"a wider time log", good, "other shapes"});
  SetField<int32_t>(cases.back().blob, TimeLogField(good, 0), 500);
  SetField<int32_t>(cases.back().blob, TimeLogField(good, 4), 2);
  cases.push_back({"next row past the end", good, "inconsistent"});
  SetField<int32_t>(cases.back().blob, TimeLogField(good, 16), 1001);
  cases.push_back({"skipped count out of range", good, "inconsistent"});
  SetField<int32_t>(cases.back().blob, TimeLogField(good, 28), -2);
  cases.push_back({"no log", {good.begin(), good.end() - kTimeLogBytes - kTimeLogRecord}, "other shapes"});
  SetField<uint32_t>(cases.back().blob, cases.back().blob.size() - 4, 0);
  cases.push_back({"a finished run with a log", good, "finished run with a log"});
  SetField<uint32_t>(cases.back().blob, kHeaderBytes, 1);
  cases.push_back({"unknown phase", good, "phase"});
  SetField<uint32_t>(cases.back().blob, kHeaderBytes, 7);
  for (size_t k = 8; k < cases.size(); ++k) Reseal(cases[k].blob);

  for (const Case& c : cases) {
    EXPECT_EQ(kivra_restore_state(pack.handle(), c.blob.data(), c.blob.size()), KIVRA_ERROR_BLOB)
        << c.what;
    EXPECT_NE(std::string(kivra_last_error(pack.handle())).find(c.messagePart), std::string::npos)
        << c.what << ": " << kivra_last_error(pack.handle());
    EXPECT_EQ(pack.SaveState(), before) << c.what;
  }
  Pack untouched;
  untouched.RestoreState(before);
  const std::vector<double> expected = RunRows(untouched, rows, 1500, 1800);
  const std::vector<double> after = RunRows(pack, rows, 1500, 1800);
  EXPECT_EQ(std::memcmp(expected.data(), after.data(), expected.size() * sizeof(double)), 0);

  // A blob of an instance with other log options.
  kivra_options options = Options();
  options.log_max_rows = 10;
  Pack shortLog(options);
  EXPECT_EQ(kivra_restore_state(shortLog.handle(), good.data(), good.size()), KIVRA_ERROR_BLOB);
  EXPECT_NE(std::string(kivra_last_error(shortLog.handle())).find("log_max_rows 1000"),
            std::string::npos);
  EXPECT_EQ(shortLog.StepCount(), 0U);

  // A blob of another cell.
  kivra_params* cell = nullptr;
  char message[256] = "";
  ASSERT_EQ(kivra_params_load_file(KIVRA_SOURCE_DIR "/examples/params/example-20Ah-cell.json",
                                   &cell, message, sizeof message),
            KIVRA_OK)
      << message;
  kivra_options other = Options();
  other.params = cell;
  Pack otherCell(other);
  kivra_params_free(cell);
  EXPECT_EQ(kivra_restore_state(otherCell.handle(), good.data(), good.size()), KIVRA_ERROR_BLOB);
  EXPECT_NE(std::string(kivra_last_error(otherCell.handle())).find("another parameter set"),
            std::string::npos);
  EXPECT_EQ(otherCell.StepCount(), 0U);
}

// Memory full of a marker, freed before the instances are made: a blob
// depends on the run only, never on what the heap held.
TEST(ApiState, BlobsHoldNoStrayMemory) {
  const std::string marker = "PLANTED-HEAP-MARKER";
  auto plant = [&](unsigned char salt) {
    std::vector<void*> blocks;
    for (size_t bytes : {8000, 8016, 8192, 16384, 400, 1024, 65536}) {
      for (int k = 0; k < 16; ++k) {
        auto* b = static_cast<char*>(std::malloc(bytes));
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < bytes; ++i) {
          b[i] = i % 64 < marker.size() ? marker[i % 64] : static_cast<char>(salt);
        }
        blocks.push_back(b);
      }
    }
    for (void* b : blocks) std::free(b);
  };
  const test::InputRows rows = test::DynamicProfile(300);
  std::vector<std::vector<unsigned char>> blobs;
  for (unsigned char salt : {0x5a, 0xa5}) {
    plant(salt);
    Pack fresh;
    blobs.push_back(fresh.SaveState());
    plant(salt);
    Pack stepped;
    RunRows(stepped, rows, 0, 300);
    blobs.push_back(stepped.SaveState());
  }
  EXPECT_EQ(blobs[0], blobs[2]);
  EXPECT_EQ(blobs[1], blobs[3]);
  for (const std::vector<unsigned char>& blob : blobs) {
    EXPECT_EQ(std::search(blob.begin(), blob.end(), marker.begin(), marker.end()), blob.end());
  }
}

}  // namespace
}  // namespace kivra::internal