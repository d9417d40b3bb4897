// Saved state: restoring continues bit for bit; damaged, foreign or
// mismatched blobs are refused and change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/cycles.h"
#include "kivra/kivra.hpp"
#include "kivra/kivra_params.h"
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

TEST(ApiState, RefusedBlobsChangeNothing) {
  const test::InputRows rows = test::DynamicProfile(1500);
  Pack pack;
  RunRows(pack, rows, 0, 1200);
  const std::vector<unsigned char> good = pack.SaveState();
  RunRows(pack, rows, 1200, 1500);
  const States statesBefore = pack.GetStates();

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
  for (const Case& c : cases) {
    EXPECT_EQ(kivra_restore_state(pack.handle(), c.blob.data(), c.blob.size()), KIVRA_ERROR_BLOB)
        << c.what;
    EXPECT_NE(std::string(kivra_last_error(pack.handle())).find(c.messagePart), std::string::npos)
        << c.what << ": " << kivra_last_error(pack.handle());
    EXPECT_EQ(pack.StepCount(), 1500U) << c.what;
    EXPECT_EQ(pack.GetStates(), statesBefore) << c.what;
  }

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

}  // namespace
}  // namespace kivra::internal