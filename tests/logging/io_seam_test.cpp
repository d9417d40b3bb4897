// The test seams of the logging engine: exclusive creation, failures of a
// chosen operation of one kind, the hook, and countdowns shared by threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "logging/log_file_io.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

namespace fs = std::filesystem;
using test::DirectoryNames;
using test::ReadFileBytes;
using test::WriteFileBytes;

enum class Existing { kNothing, kFile, kLinkToFile, kDanglingLink, kDirectory };

struct CreateCase {
  const char* name;
  Existing existing;
  bool created;
  bool replaceable;  // LogFileReplaceable's answer for the name
};

class Create : public ::testing::TestWithParam<CreateCase> {};

TEST_P(Create, OnlyWhenNothingOfThatNameExists) {
  const CreateCase& c = GetParam();
  // The tests use bare names such as "f" and then find them under dir.path(), so they rely on this
  // object making the directory current while it lives.
  test::ScopedTempDir dir;
  const std::vector<unsigned char> kept = {'o', 'l', 'd'};
  // Present in every case, so that the link case has a real file behind it and a write through the
  // link would show up as changed bytes.
  WriteFileBytes("target", kept);
  switch (c.existing) {
    case Existing::kNothing: break;
    case Existing::kFile: WriteFileBytes("f", kept); break;
    case Existing::kLinkToFile: fs::create_symlink("target", "f"); break;
    case Existing::kDanglingLink: fs::create_symlink("none", "f"); break;
    case Existing::kDirectory: fs::create_directory("f"); break;
  }
  // Asked before the creation attempt, while the name is still in its initial state. Replaceable
  // and creatable differ: a file or a link may be replaced but blocks exclusive creation, and only
  // a directory refuses both.
  EXPECT_EQ(LogFileReplaceable("f"), c.replaceable);
  LogFile file;
  // Cleared so that EEXIST below can only come from this call.
  errno = 0;
  ASSERT_EQ(LogFileCreate("f", &file), c.created);
  if (c.created) {
    EXPECT_EQ(LogFileWrite(&file, "new", 3), 3U);
    EXPECT_TRUE(LogFileSync(&file));
    EXPECT_TRUE(LogFileClose(&file));
    EXPECT_EQ(ReadFileBytes("f"), (std::vector<unsigned char>{'n', 'e', 'w'}));
  } else {
    EXPECT_EQ(errno, EEXIST);
    if (c.existing == Existing::kFile) {
      EXPECT_EQ(ReadFileBytes("f"), kept);
    }
  }
  EXPECT_EQ(ReadFileBytes("target"), kept);
  // For the dangling link this also proves that its missing target "none" was not created through
  // the link.
  EXPECT_EQ(DirectoryNames(dir.path()), (std::set<std::string>{"f", "target"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Create,
    ::testing::Values(CreateCase{"Nothing", Existing::kNothing, true, true},
                      CreateCase{"File", Existing::kFile, false, true},
                      CreateCase{"LinkToAFile", Existing::kLinkToFile, false, true},
                      CreateCase{"DanglingLink", Existing::kDanglingLink, false, true},
                      CreateCase{"Directory", Existing::kDirectory, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Renaming "a" over "b" leaves one file, under the name "b" and with the bytes of "a". Removal
// fails both for a directory, which stays in place, and for a name that is already gone.
TEST(IoSeam, RemoveLeavesDirectoriesAndRenameReplaces) {
  test::ScopedTempDir dir;
  fs::create_directory("d");
  EXPECT_FALSE(LogFileRemove("d"));
  EXPECT_TRUE(fs::is_directory("d"));
  WriteFileBytes("a", {'a'});
  WriteFileBytes("b", {'b'});
  EXPECT_TRUE(LogFileRename("a", "b"));
  EXPECT_EQ(DirectoryNames(dir.path()), (std::set<std::string>{"b", "d"}));
  EXPECT_EQ(ReadFileBytes("b"), std::vector<unsigned char>{'a'});
  EXPECT_TRUE(LogFileRemove("b"));
  EXPECT_FALSE(LogFileRemove("b"));
}

TEST(IoSeam, ChosenOperationOfOneKindFailsOnceAndMarksTheFile) {
  test::ScopedTempDir dir;
  LogFile file;
  ASSERT_TRUE(LogFileCreate("f", &file));
  // Each kind has its own countdown, starting now: 2 lets one write pass and fails the next, and 1
  // fails the very next removal.
  LogFailFileOperation(LogFileOp::kWrite, 2);
  LogFailFileOperation(LogFileOp::kRemove, 1);
  EXPECT_EQ(LogFileWrite(&file, "abcd", 4), 4U);
  EXPECT_FALSE(file.failed);
  // The failing write still takes half of its 4 bytes and sets file.failed. That mark is sticky:
  // the third write succeeds in full, yet sync and close go on reporting failure.
  EXPECT_EQ(LogFileWrite(&file, "efgh", 4), 2U) << "a full disk takes part of the data";
  EXPECT_TRUE(file.failed);
  EXPECT_EQ(LogFileWrite(&file, "ijkl", 4), 4U) << "the failure happens once";
  EXPECT_EQ(LogPendingFileFailure(LogFileOp::kRemove), 1U) << "other kinds count apart";
  EXPECT_FALSE(LogFileSync(&file)) << "a file that lost data never syncs";
  EXPECT_FALSE(LogFileClose(&file));
  // The injected failure leaves the file on disk and uses up the countdown, so the same call then
  // succeeds.
  EXPECT_FALSE(LogFileRemove("f"));
  EXPECT_TRUE(fs::exists("f"));
  EXPECT_TRUE(LogFileRemove("f"));
}

// At namespace scope because the hook is a plain function without a context argument. Each test
// using it must clear it first.
std::vector<std::pair<LogFileOp, uint64_t>> seen;
void Record(LogFileOp op, uint64_t number) { seen.emplace_back(op, number); }

TEST(IoSeam, HookSeesEveryOperationBeforeItRuns) {
  test::ScopedTempDir dir;
  // The operation counts keep running across tests, so expected numbers are taken relative to
  // these starting values. The first create seen by the hook is number creates + 1.
  const uint64_t creates = LogFileOperationCount(LogFileOp::kCreate);
  const uint64_t writes = LogFileOperationCount(LogFileOp::kWrite);
  seen.clear();
  LogSetFileHook(Record);
  LogFile file;
  ASSERT_TRUE(LogFileCreate("f", &file));
  LogFileWrite(&file, "x", 1);
  LogFileWrite(&file, "y", 1);
  // Unhooked before the close, so the list ends with the two writes.
  LogSetFileHook(nullptr);
  LogFileClose(&file);
  EXPECT_EQ(seen, (std::vector<std::pair<LogFileOp, uint64_t>>{{LogFileOp::kCreate, creates + 1},
                                                               {LogFileOp::kWrite, writes + 1},
                                                               {LogFileOp::kWrite, writes + 2}}));
}

// The countdowns are shared by every thread: of all requests made at once,
// exactly the chosen one fails, and every block is counted.
TEST(AllocationSeam, CountdownFailsExactlyOneRequestAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kRequests = 20000;
  const int64_t blocks = LogLiveBlocks();
  // Request 40000 of the 80000 made in total fails; which thread makes it is left to scheduling.
  LogFailAllocation(kThreads * kRequests / 2);
  // One slot per thread, so the counters need no lock; they are summed only after the joins.
  std::vector<int> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, t] {
      for (int n = 0; n < kRequests; ++n) {
        // Alternates both allocation functions, because they must share a single countdown and a
        // single count of live blocks.
        void* p = (n % 2 == 0) ? LogMalloc(8) : LogCalloc(2, 8);
        if (p == nullptr) ++failures[t];
        // The failed request passes null here. It must not lower the live count, or the final
        // comparison would be off by one.
        LogFree(p);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  int total = 0;
  for (int f : failures) total += f;
  EXPECT_EQ(total, 1);
  EXPECT_EQ(LogPendingAllocationFailure(), 0U);
  EXPECT_EQ(LogLiveBlocks(), blocks);
}

}  // namespace
}  // namespace kivra::internal
