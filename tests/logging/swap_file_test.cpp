// The layout change of a multi-column variable through a temporary file, used
// when there is no memory for a second buffer: the file is created only if
// nothing of its name exists, and only what was created is removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log_test_support.h"
#include "logging/log_append.h"
#include "logging/log_file_io.h"
#include "logging/log_finalize.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

namespace fs = std::filesystem;
using test::CapturedMessages;
using test::DirectoryNames;
using test::ElementAt;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A wrapped multi-column variable rearranged through the temporary file.
class SwapFile : public test::LogSetFixture {
 protected:
  // Builds a variable of 3 columns limited to 4 rows and appends 6, so steps 4 and 5 overwrite
  // steps 0 and 1 and the buffer holds 4, 5, 2, 3. Finalizing therefore has to put the rows in
  // time order as well as change the layout. The caller owns the result and frees it with
  // FreeLogVarList.
  LogVar* Filled(const char* name, int32_t complex) {
    const int32_t dims[] = {3};
    LogVar* v = CreateLogVar(&info_, 0, 1, 0.1, &status_, name, kTypeDouble, nullptr, complex, 0,
                             3, 1, dims, 0, nullptr, nullptr, 4, 1, 0.1, 0);
    for (int n = 0; n < 6; ++n) {  // 4 rows held: steps 2 .. 5
      // Complex rows interleave real and imaginary parts. The real parts equal those of realRow,
      // so one check of re serves both kinds of variable.
      const double row[6] = {10.0 * n, -10.0 * n, 10.0 * n + 1, -1.0, 10.0 * n + 2, -2.0};
      const double realRow[3] = {10.0 * n, 10.0 * n + 1, 10.0 * n + 2};
      AppendLogVarRow(v, complex ? row : realRow, false);
    }
    return v;
  }
  // After the change, column c occupies elements c * 4 to c * 4 + 3, oldest step first. Element 4,
  // for example, is column 1 at step 2: 10 * 2 + 1 = 21.
  void ExpectColumnMajorSteps2To5(const LogVar* v) {
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(ElementAt<double>(v->re, c * 4 + r), 10.0 * (r + 2) + c) << r << "," << c;
      }
    }
  }
};

TEST_F(SwapFile, RealVariableWithoutMemoryForTheLayoutChange) {
  test::ScopedTempDir dir;
  // A long variable name also makes a long swap file name, since the file is named after the
  // variable, as v_swap.tmp is for "v" further down.
  const std::string name(63, 's');
  LogVar* v = Filled(name.c_str(), 0);
  ASSERT_NE(v, nullptr);
  // Armed only after Filled, whose own allocations would otherwise use up the failure. The next
  // allocation is then the second buffer that FinalizeLogVar asks for, and its refusal forces the
  // way through the file.
  LogFailAllocation(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(FinalizeLogVar(v), nullptr);
  testing::internal::GetCapturedStdout();
  ExpectColumnMajorSteps2To5(v);
  // The swap file is created in the current directory, which dir provides, so an empty directory
  // shows that it was removed again.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  FreeLogVarList(v);
}

TEST_F(SwapFile, ComplexVariableWithAndWithoutMemoryAgree) {
  test::ScopedTempDir dir;
  LogVar* inMemory = Filled("m", 1);
  LogVar* throughFile = Filled("f", 1);
  ASSERT_NE(inMemory, nullptr);
  ASSERT_NE(throughFile, nullptr);
  testing::internal::CaptureStdout();
  // This one is finalized before the failure is armed, so it takes the in-memory way and serves as
  // the reference for the other.
  EXPECT_EQ(FinalizeLogVar(inMemory), nullptr);
  LogFailAllocation(1);
  EXPECT_EQ(FinalizeLogVar(throughFile), nullptr);
  testing::internal::GetCapturedStdout();
  ExpectColumnMajorSteps2To5(inMemory);
  ExpectColumnMajorSteps2To5(throughFile);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(ElementAt<double>(throughFile->im, i), ElementAt<double>(inMemory->im, i)) << i;
  }
  // Fixed values guard against both ways being wrong alike. Element 0 is column 0 at step 2, -10 *
  // 2 = -20; element 4 starts column 1, whose imaginary part is -1 throughout.
  EXPECT_EQ(ElementAt<double>(inMemory->im, 0), -20.0);
  EXPECT_EQ(ElementAt<double>(inMemory->im, 4), -1.0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  FreeLogVarList(inMemory);
  FreeLogVarList(throughFile);
  EXPECT_EQ(LeakedBlocks(), 0);
}

// What may already stand at the swap file's name.
enum class Planted { kFile, kLinkToFile, kDanglingLink, kDirectory };

struct PlantedCase {
  const char* name;
  Planted planted;
};

class SwapFileInTheWay : public SwapFile, public ::testing::WithParamInterface<PlantedCase> {};

// Puts something at the swap file's name before the layout change needs it. Finalizing must then
// fail with an error, and neither the obstacle nor the file a link points to may be altered or
// removed.
TEST_P(SwapFileInTheWay, IsRefusedAndLeftAsItWas) {
  test::ScopedTempDir dir;
  const std::vector<unsigned char> victimBytes = {'k', 'e', 'e', 'p'};
  WriteFileBytes("victim", victimBytes);
  const char* swap = "v_swap.tmp";
  switch (GetParam().planted) {
    case Planted::kFile: WriteFileBytes(swap, victimBytes); break;
    case Planted::kLinkToFile: fs::create_symlink("victim", swap); break;
    // The target "none" does not exist, so a check that follows links would report the name as
    // free, and creating through the link would produce a new file "none".
    case Planted::kDanglingLink: fs::create_symlink("none", swap); break;
    case Planted::kDirectory: fs::create_directory(swap); break;
  }
  // symlink_status looks at the link itself and does not follow it, so a link replaced by a
  // regular file shows up as a changed type.
  const fs::file_status before = fs::symlink_status(swap);
  CapturedMessages messages;
  info_.sink = messages.Sink();
  LogVar* v = Filled("v", 0);
  ASSERT_NE(v, nullptr);
  LogFailAllocation(1);
  EXPECT_STREQ(FinalizeLogVar(v), kUnableToOpenDataFile);
  EXPECT_EQ(messages.err, "*** Error opening v_swap.tmp");
  // Comparing the whole set of names also catches extra files, such as a "none" created through
  // the dangling link.
  EXPECT_EQ(DirectoryNames(dir.path()), (std::set<std::string>{"victim", swap}));
  EXPECT_EQ(fs::symlink_status(swap).type(), before.type());
  EXPECT_EQ(ReadFileBytes("victim"), victimBytes);
  if (GetParam().planted == Planted::kFile) {
    EXPECT_EQ(ReadFileBytes(swap), victimBytes);
  } else if (GetParam().planted == Planted::kLinkToFile) {
    EXPECT_EQ(fs::read_symlink(swap), "victim");
  }
  FreeLogVarList(v);
  EXPECT_EQ(LeakedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapFileInTheWay,
                         ::testing::Values(PlantedCase{"File", Planted::kFile},
                                           PlantedCase{"LinkToAFile", Planted::kLinkToFile},
                                           PlantedCase{"DanglingLink", Planted::kDanglingLink},
                                           PlantedCase{"Directory", Planted::kDirectory}),
                         [](const auto& info) { return std::string(info.param.name); });

// One injected fault and the outcome it must have. The k-th operation of kind op fails, counted
// from the moment of arming.
struct SwapFaultCase {
  const char* name;
  LogFileOp op;
  uint64_t k;         // which operation of the kind fails
  bool rearranged;    // the variable still comes out in column order
  bool fileLeft;      // the swap file stays behind (its removal failed)
};

class SwapFileFault : public SwapFile, public ::testing::WithParamInterface<SwapFaultCase> {};

// 12 elements of 8 bytes go out one by one, then come back in one read.
TEST_P(SwapFileFault, FailsTheLayoutChangeOnlyWhenDataWasLost) {
  const SwapFaultCase& c = GetParam();
  test::ScopedTempDir dir;
  CapturedMessages messages;
  info_.sink = messages.Sink();
  LogVar* v = Filled("v", 0);
  ASSERT_NE(v, nullptr);
  LogFailAllocation(1);
  // Armed after Filled, like the allocation failure, so that the count covers only the operations
  // of FinalizeLogVar.
  LogFailFileOperation(c.op, c.k);
  const char* result = FinalizeLogVar(v);
  // A count still pending would mean that the operation ran fewer than k times and the case proved
  // nothing about the fault.
  EXPECT_EQ(LogPendingFileFailure(c.op), 0U) << "the failure was not reached";
  // Disarms the fault, so that a failure not reached cannot spill into the next test.
  LogFailFileOperation(c.op, 0);
  if (c.rearranged) {
    EXPECT_EQ(result, nullptr);
    ExpectColumnMajorSteps2To5(v);
  } else {
    EXPECT_STREQ(result, kUnableToOpenDataFile);
  }
  // Only a failed creation is reported through the sink. Later faults show up in the returned
  // status alone, or not at all if the data survived.
  EXPECT_EQ(messages.err, c.op == LogFileOp::kCreate ? "*** Error opening v_swap.tmp" : "");
  // symlink_status keeps the check on the name itself, whatever stands there.
  EXPECT_EQ(fs::exists(fs::symlink_status("v_swap.tmp")), c.fileLeft);
  FreeLogVarList(v);
  EXPECT_EQ(LeakedBlocks(), 0);
}

// Up to and including the read, the rearranged data exist only in the file, so a fault there fails
// the call. Once they are back in memory, a failed close or removal costs nothing and the call
// succeeds. Write 12 is the last of 3 columns times 4 rows. Whatever the fault, the file must be
// gone unless its removal is what failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwapFileFault,
    ::testing::Values(SwapFaultCase{"Create", LogFileOp::kCreate, 1, false, false},
                      SwapFaultCase{"FirstWrite", LogFileOp::kWrite, 1, false, false},
                      SwapFaultCase{"LastWrite", LogFileOp::kWrite, 12, false, false},
                      SwapFaultCase{"Rewind", LogFileOp::kRewind, 1, false, false},
                      SwapFaultCase{"Read", LogFileOp::kRead, 1, false, false},
                      SwapFaultCase{"CloseAfterTheDataIsBack", LogFileOp::kClose, 1, true, false},
                      SwapFaultCase{"Remove", LogFileOp::kRemove, 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivra::internal
