// The result file of LoggingStop: a failed or interrupted write leaves an
// earlier file byte for byte as it was, a successful one replaces it
// completely, and nothing is ever written through a link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interface/kivra_battery.h"
#include "log_test_support.h"
#include "logging/log_file_io.h"
#include "logging/logging.h"
#include "logging/mat_writer.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

namespace fs = std::filesystem;
using test::CapturedMessages;
using test::DirectoryNames;
using test::ReadFileBytes;
using test::WriteFileBytes;

// The name is relative and stands for a file in the current directory. The tests compare it with
// the contents of dir.path(), so they need a ScopedTempDir in place before anything is written.
constexpr const char* kFile = "KIVRA_Battery.mat";
constexpr int kSteps = 1001;  // wraps once: the stop prints a notice before writing
// Tied to kSteps: 1001 samples in a buffer of 1000 rows give one wrap. Changing the step count
// past another multiple of 1000 changes this text.
const std::string kWrapNotice =
    "*** Log variable rt_tout has wrapped 1 times\n    using a circular buffer of size 1000\n";

// An earlier result that no run of this model writes: 992 bytes.
std::vector<unsigned char> OldBytes() {
  std::vector<unsigned char> bytes(992);
  // The sum is cut to its low byte, so index 0 gives 11, index 1 gives 48 and index 7 gives 270 -
  // 256 = 14. The varied values make a partly overwritten or shifted file show up in a comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  return bytes;
}

// Brings info to the state just before a stop: started, with samples at 0, 0.001, ... 1.000. A
// null messages keeps the sink that SetupLogInfo left. The ASSERT leaves only this helper, so a
// caller carries on after a failed start.
void StartModelLog(LogInfo& info, CapturedMessages* messages) {
  InitNonFinites(sizeof(double));
  SetupLogInfo(info);
  if (messages != nullptr) info.sink = messages->Sink();
  const char* status = nullptr;
  ASSERT_EQ(LoggingStart(&info, 1372.0, 0.001, &status), nullptr);
  for (int n = 0; n < kSteps; ++n) {
    const double t = n * 0.001;
    LoggingUpdate(&info, &t);
  }
}

// The directory iterator holds a descriptor of its own while it counts, so the result is
// meaningful only when compared with another call, where that extra one cancels out.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
  return n;
}

// A stop with nothing in the way: its bytes, and how many operations of each
// kind it takes (the header alone takes headerWrites writes).
struct CleanStop {
  std::vector<unsigned char> bytes;
  uint64_t ops[kLogFileOpCount] = {};
  uint64_t headerWrites = 0;
};

// Measured once, on first use, and then shared as the reference for counts and bytes. Tests that
// arm a failure or fork obtain it beforehand, because the measuring run performs real file
// operations that would use up an armed failure.
const CleanStop& Clean() {
  static const CleanStop clean = [] {
    CleanStop c;
    test::ScopedTempDir dir;
    LogInfo info;
    CapturedMessages messages;
    StartModelLog(info, &messages);
    // The operation counters run on for the whole process, so the cost of this stop is the
    // difference between a reading before and one after.
    uint64_t before[kLogFileOpCount];
    for (int32_t k = 0; k < kLogFileOpCount; ++k) before[k] = LogFileOperationCount(LogFileOp(k));
    EXPECT_TRUE(LoggingStop(kFile, &info));
    for (int32_t k = 0; k < kLogFileOpCount; ++k) c.ops[k] = LogFileOperationCount(LogFileOp(k)) - before[k];
    EXPECT_EQ(messages.out, kWrapNotice + "** created KIVRA_Battery.mat **\n\n");
    c.bytes = ReadFileBytes(kFile);
    // Writing the header alone to a scratch stream shows how many of the stop's first writes
    // belong to it. This comes after c.ops is filled in, so the extra writes do not enter those
    // counts.
    LogFile scratch{std::tmpfile(), false};
    const uint64_t writes = LogFileOperationCount(LogFileOp::kWrite);
    EXPECT_EQ(WriteMatHeader(&scratch), 0);
    c.headerWrites = LogFileOperationCount(LogFileOp::kWrite) - writes;
    std::fclose(scratch.stream);
    return c;
  }();
  return clean;
}

// No removal is expected because the temporary file disappears by being renamed to the target. The
// write count must exceed the header's share, which shows that variable data followed.
TEST(ResultWrite, CleanStopCreatesWritesSyncsClosesAndRenamesOnce) {
  const CleanStop& c = Clean();
  EXPECT_EQ(c.bytes.size(), 8192U);
  EXPECT_EQ(c.ops[int32_t(LogFileOp::kCreate)], 1U);
  EXPECT_GT(c.ops[int32_t(LogFileOp::kWrite)], c.headerWrites);
  EXPECT_EQ(c.ops[int32_t(LogFileOp::kSync)], 1U);
  EXPECT_EQ(c.ops[int32_t(LogFileOp::kClose)], 1U);
  EXPECT_EQ(c.ops[int32_t(LogFileOp::kRename)], 1U);
  EXPECT_EQ(c.ops[int32_t(LogFileOp::kRemove)], 0U);
}

// Message of a stop whose op-th operation of a kind failed.
std::string ExpectedError(LogFileOp op, uint64_t k) {
  const std::string file = kFile;
  // Creation and rename share one message. A write is told apart by its position: numbers 1 to
  // headerWrites are the header, and headerWrites + 1 is the first one blamed on rt_tout. Sync and
  // close take the default.
  switch (op) {
    case LogFileOp::kCreate:
    case LogFileOp::kRename: return "*** Error opening " + file;
    case LogFileOp::kWrite:
      if (k <= Clean().headerWrites) return "*** Error writing to " + file;
      return "*** Error writing log variable rt_tout to file " + file;
    default: return "*** Error writing to " + file;
  }
}

std::string OpName(LogFileOp op) {
  // Indexed by the enumerator's value, so the order must follow LogFileOp. The strings also become
  // test name suffixes, which GoogleTest limits to letters, digits and underscores.
  static const char* const kNames[] = {"Create", "Write", "Read",   "Rewind",
                                       "Sync",   "Close", "Rename", "Remove"};
  return kNames[static_cast<int32_t>(op)];
}

class FailedOperation : public ::testing::TestWithParam<LogFileOp> {};

TEST_P(FailedOperation, LeavesTheEarlierFileAndNothingElse) {
  const LogFileOp op = GetParam();
  const uint64_t count = Clean().ops[static_cast<int32_t>(op)];
  // With a count of zero the loop below would run no case and the test would pass without checking
  // anything.
  ASSERT_GT(count, 0U);
  for (uint64_t k = 1; k <= count; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " of " + std::to_string(count));
    test::ScopedTempDir dir;
    WriteFileBytes(kFile, OldBytes());
    // Both baselines are taken before logging starts, so the comparisons at the end cover what the
    // start acquired as well as what the stop opened.
    const int64_t blocks = LogLiveBlocks();
    const size_t descriptors = OpenDescriptors();
    LogInfo info;
    CapturedMessages messages;
    StartModelLog(info, &messages);
    // Armed only after the start, so that k counts the operations of the stop itself.
    LogFailFileOperation(op, k);
    EXPECT_FALSE(LoggingStop(kFile, &info));
    EXPECT_EQ(LogPendingFileFailure(op), 0U) << "the failure was not reached";
    // Disarms a failure that was not reached, which would otherwise strike in the next round.
    LogFailFileOperation(op, 0);
    EXPECT_EQ(ReadFileBytes(kFile), OldBytes());
    // The earlier file must be the only name left, so the stop also has to delete its temporary
    // file after the failure.
    EXPECT_EQ(DirectoryNames(dir.path()), std::set<std::string>{kFile});
    EXPECT_EQ(messages.err, ExpectedError(op, k));
    // The wrap notice comes once the header is written; never the creation line.
    EXPECT_TRUE(messages.out == "" || messages.out == kWrapNotice) << messages.out;
    EXPECT_EQ(info.logVarSet, nullptr);
    EXPECT_EQ(LogLiveBlocks(), blocks);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

// Remove is not in the list: a clean stop performs none, and the check for a count above zero
// would fail.
INSTANTIATE_TEST_SUITE_P(Kinds, FailedOperation,
                         ::testing::Values(LogFileOp::kCreate, LogFileOp::kWrite, LogFileOp::kSync,
                                           LogFileOp::kClose, LogFileOp::kRename),
                         [](const auto& info) { return OpName(info.param); });

// Two failures are armed together: the first write after the header, and then the removal that
// would clear away the temporary file.
TEST(ResultWrite, FailedWriteWhoseCleanupFailsLeavesOnlyTheTemporaryFileBehind) {
  test::ScopedTempDir dir;
  WriteFileBytes(kFile, OldBytes());
  LogInfo info;
  CapturedMessages messages;
  StartModelLog(info, &messages);
  LogFailFileOperation(LogFileOp::kWrite, Clean().headerWrites + 1);
  LogFailFileOperation(LogFileOp::kRemove, 1);
  EXPECT_FALSE(LoggingStop(kFile, &info));
  LogFailFileOperation(LogFileOp::kWrite, 0);
  LogFailFileOperation(LogFileOp::kRemove, 0);
  EXPECT_EQ(ReadFileBytes(kFile), OldBytes());
  const std::set<std::string> names = DirectoryNames(dir.path());
  ASSERT_EQ(names.size(), 2U);
  // The temporary name extends the target's name, and a string sorts after its own prefix, so the
  // last element of the set is the temporary file.
  const std::string temp = *names.rbegin();
  EXPECT_EQ(temp.rfind("KIVRA_Battery.mat.", 0), 0U) << temp;
  EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
}

// What may stand at the target's name before a stop, and what the stop does to it.
enum class AtTarget { kNothing, kFile, kLinkToFile, kDanglingLink, kDirectory };

struct TargetCase {
  const char* name;
  AtTarget at;
  // The return value expected from LoggingStop, which also selects the set of checks made
  // afterwards.
  bool written;
};

class Target : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Target, IsReplacedAsAWholeNeverWrittenThrough) {
  const TargetCase& c = GetParam();
  test::ScopedTempDir dir;
  fs::create_directory("elsewhere");
  const std::string victim = "elsewhere/victim";
  WriteFileBytes(victim, OldBytes());
  switch (c.at) {
    case AtTarget::kNothing: break;
    case AtTarget::kFile: WriteFileBytes(kFile, OldBytes()); break;
    case AtTarget::kLinkToFile: fs::create_symlink(fs::absolute(victim), kFile); break;
    // A relative link is resolved from the directory that holds it. Writing through this one would
    // create elsewhere/none, which the listing of elsewhere below would reveal.
    case AtTarget::kDanglingLink: fs::create_symlink("elsewhere/none", kFile); break;
    case AtTarget::kDirectory: fs::create_directory(kFile); break;
  }
  LogInfo info;
  CapturedMessages messages;
  StartModelLog(info, &messages);
  EXPECT_EQ(LoggingStop(kFile, &info), c.written);
  EXPECT_EQ(ReadFileBytes(victim), OldBytes()) << "written through a link";
  EXPECT_EQ(DirectoryNames(dir.path()), (std::set<std::string>{kFile, "elsewhere"}));
  EXPECT_EQ(DirectoryNames("elsewhere"), std::set<std::string>{"victim"});
  if (c.written) {
    // symlink_status does not follow links, so a link left in place would fail here even if it led
    // to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kFile)));
    EXPECT_EQ(ReadFileBytes(kFile), Clean().bytes);
    EXPECT_EQ(messages.err, "");
  } else {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(kFile)));
    EXPECT_EQ(messages.err, "*** Error opening KIVRA_Battery.mat");
    // The wrap notice appears once the header is written, so empty output places the refusal ahead
    // of that.
    EXPECT_EQ(messages.out, "") << "refused before anything was written";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Target,
    ::testing::Values(TargetCase{"Nothing", AtTarget::kNothing, true},
                      TargetCase{"File", AtTarget::kFile, true},
                      TargetCase{"LinkToAFile", AtTarget::kLinkToFile, true},
                      TargetCase{"DanglingLink", AtTarget::kDanglingLink, true},
                      TargetCase{"Directory", AtTarget::kDirectory, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A rename needs write permission on the directory, not on the file it replaces, so it would
// succeed here. The refusal therefore has to come from the earlier file's own mode.
TEST(ResultWrite, ReadOnlyEarlierFileIsRefusedAndKept) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  test::ScopedTempDir dir;
  WriteFileBytes(kFile, OldBytes());
  fs::permissions(kFile, fs::perms::owner_read);
  LogInfo info;
  CapturedMessages messages;
  StartModelLog(info, &messages);
  EXPECT_FALSE(LoggingStop(kFile, &info));
  EXPECT_EQ(messages.err, "*** Error opening KIVRA_Battery.mat");
  EXPECT_EQ(ReadFileBytes(kFile), OldBytes());
}

// No LoggingUpdate runs between start and stop. The stop still reports success, but leaves neither
// a result nor a temporary file, and prints nothing.
TEST(ResultWrite, NothingLoggedRemovesAnEarlierFile) {
  test::ScopedTempDir dir;
  WriteFileBytes(kFile, OldBytes());
  InitNonFinites(sizeof(double));
  LogInfo info;
  SetupLogInfo(info);
  CapturedMessages messages;
  info.sink = messages.Sink();
  const char* status = nullptr;
  ASSERT_EQ(LoggingStart(&info, 1372.0, 0.001, &status), nullptr);
  EXPECT_TRUE(LoggingStop(kFile, &info));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(messages.out + messages.err, "");
}

// The child stops itself before the chosen operation; the parent kills it.
LogFileOp stopOp;
// A position in the process-wide count of stopOp operations, not in the current stop. KillAt sets
// both variables in the child, so the parent's copies stay untouched.
uint64_t stopNumber;

void StopHere(LogFileOp op, uint64_t number) {
  if (op == stopOp && number == stopNumber) raise(SIGSTOP);
}

// Runs body in a child that stops before operation k of kind op (counted from
// the child's start of body) and kills it there. False when the child never
// reached that operation.
template <typename Body>
bool KillAt(LogFileOp op, uint64_t k, Body body) {
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    stopOp = op;
    // The child inherits the parent's counters. With 12 writes already counted and k = 3, the hook
    // has to match number 15.
    stopNumber = LogFileOperationCount(op) + k;
    body();
    // Ends the child without running destructors or exit handlers, so it neither deletes the
    // parent's temporary directory nor continues with the remaining tests.
    _exit(0);
  }
  int status = 0;
  // WUNTRACED makes the wait return for a stopped child too. A child that ran to its end is reaped
  // here and gives false.
  waitpid(pid, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) return false;
  kill(pid, SIGKILL);
  // SIGKILL also ends a stopped process. This second wait reaps it and confirms how it died.
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class KilledDuringTheStop : public ::testing::TestWithParam<LogFileOp> {};

TEST_P(KilledDuringTheStop, LeavesTheEarlierFileWhole) {
  const LogFileOp op = GetParam();
  const uint64_t count = Clean().ops[static_cast<int32_t>(op)];
  for (uint64_t k = 1; k <= count; ++k) {
    SCOPED_TRACE("killed before operation " + std::to_string(k) + " of " + std::to_string(count));
    test::ScopedTempDir dir;
    WriteFileBytes(kFile, OldBytes());
    ASSERT_TRUE(KillAt(op, k, [] {
      LogInfo info;
      CapturedMessages messages;
      StartModelLog(info, &messages);
      // Set in the child only, so the parent's file operations are never stopped. KillAt counts
      // from the start of this body, so k matches the stop's own numbering only while starting and
      // updating perform no operation of that kind.
      LogSetFileHook(StopHere);
      LoggingStop(kFile, &info);
    }));
    EXPECT_EQ(ReadFileBytes(kFile), OldBytes());
    // The new file lies beside it under its temporary name (once created),
    // torn or complete; at the rename it is complete.
    std::set<std::string> names = DirectoryNames(dir.path());
    names.erase(kFile);
    // Before the creation there is no second file. At every later operation tested there is
    // exactly one, because the rename has not happened yet.
    ASSERT_EQ(names.size(), op == LogFileOp::kCreate ? 0U : 1U);
    if (op == LogFileOp::kRename) {
      EXPECT_EQ(ReadFileBytes(*names.begin()), Clean().bytes);
    } else if (op == LogFileOp::kWrite) {
      // At least one write is still to come and the kill discards whatever the stream had
      // buffered, so the file must be shorter than a complete one.
      EXPECT_LT(ReadFileBytes(*names.begin()).size(), Clean().bytes.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KilledDuringTheStop,
                         ::testing::Values(LogFileOp::kCreate, LogFileOp::kWrite, LogFileOp::kSync,
                                           LogFileOp::kClose, LogFileOp::kRename),
                         [](const auto& info) { return OpName(info.param); });

TEST(ResultWrite, HostKilledInTerminateKeepsTheEarlierFileAndTheNextRunReplacesIt) {
  test::ScopedTempDir dir;
  WriteFileBytes(kFile, OldBytes());
  // Runs only in a forked child and never returns, since each path ends the process. Status 3
  // marks a failed initialization, apart from the status of gt_sim_terminate.
  auto run = [](bool stop) {
    std::freopen("/dev/null", "w", stdout);
    double inputs[14] = {10.0, 0.0, 0.0, 25.0, 4.4, 0.5, 0.0, 0.0, 1.0, 8.0, 25.0, 1.0, 1000.0, 1.0};
    double outputs[13];
    double step;
    if (gt_sim_initialize() != 0) _exit(3);
    for (int n = 0; n < kSteps; ++n) gt_sim_advance(inputs, 14, outputs, 13, &step);
    if (stop) LogSetFileHook(StopHere);
    _exit(gt_sim_terminate());
  };
  // Stops at the third write after the header, when the temporary file is begun but incomplete.
  ASSERT_TRUE(KillAt(LogFileOp::kWrite, Clean().headerWrites + 3, [&] { run(true); }));
  EXPECT_EQ(ReadFileBytes(kFile), OldBytes());
  // A later run completes and replaces both the earlier file and nothing else.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) run(false);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A run through the exported calls with the same number of steps must give the same bytes as the
  // direct logging calls behind Clean().
  EXPECT_EQ(ReadFileBytes(kFile), Clean().bytes);
}

}  // namespace
}  // namespace kivra::internal
