// Atomic replacement: the target holds its old contents or the complete new
// ones, no temporary file stays behind, and no link is ever followed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/atomic_file.h"
#include "support/temp_dir.h"

namespace kivra::internal::support {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every name in the folder.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(AtomicFile, ReplacesTheTargetWithTheUmasksPermissionsAndLeavesNoTemporary) {
  ScopedTempDir dir;
  const fs::path target = dir.path() / "results.csv";
  for (mode_t mask : {022, 077}) {
    Write(target, "old contents\n");
    fs::permissions(target, fs::perms::owner_read);  // replaced, not written through
    const mode_t previous = umask(mask);
    std::string reason;
    const bool written = WriteFileAtomically(target.string(), "new,contents\n", &reason);
    umask(previous);
    ASSERT_TRUE(written) << reason;
    EXPECT_EQ(Read(target), "new,contents\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"results.csv"});
  }
}

TEST(AtomicFile, LeavesTheOldFileWhenItIsAbandonedOrCannotBeWrittenOrRenamed) {
  ScopedTempDir dir;
  const fs::path target = dir.path() / "out.mat";
  Write(target, "old");
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(target.string()));
    ASSERT_TRUE(file.Write("half of the new"));
    EXPECT_TRUE(fs::exists(file.temporaryPath()));
  }  // destroyed uncommitted
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.mat"});

  // A full disk, as a file size limit gives it: the write fails part way.
  {
    signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AtomicFile file;
    const bool opened = file.Open(target.string());
    const bool wrote = opened && file.Write(std::string(100, 'x'));
    const bool committed = opened && file.Commit();
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(committed);
    EXPECT_EQ(file.failedStep(), AtomicFile::Step::kWrite);
    EXPECT_EQ(file.error(), EFBIG);
    EXPECT_EQ(file.reason(), std::string("write failed: ") + std::strerror(EFBIG));
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.mat"});

  // A target that is a folder with something in it cannot be replaced.
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  Write(folder / "kept", "kept");
  std::string reason;
  EXPECT_FALSE(WriteFileAtomically(folder.string(), "new", &reason));
  EXPECT_EQ(reason.rfind("cannot rename the temporary file over it: ", 0), 0u) << reason;
  EXPECT_EQ(Read(folder / "kept"), "kept");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"folder", "out.mat"}));

  // No folder to put the temporary file in.
  EXPECT_FALSE(WriteFileAtomically((dir.path() / "missing" / "x").string(), "new", &reason));
  EXPECT_EQ(reason, std::string("cannot create a temporary file beside it: ") +
                        std::strerror(ENOENT));
}

TEST(AtomicFile, NeverWritesThroughAPlantedLink) {
  ScopedTempDir dir;
  const fs::path victim = dir.path() / "victim";
  Write(victim, "precious");

  // The target itself a link: the link is replaced, what it points to kept.
  const fs::path target = dir.path() / "traces.h5";
  fs::create_symlink(victim, target);
  ASSERT_TRUE(WriteFileAtomically(target.string(), "new"));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Read(victim), "precious");

  // A link at a temporary name is never opened, dangling or not.
  const std::string name = dir.path() / "planted.tmp";
  fs::create_symlink(dir.path() / "not-there", name);
  EXPECT_EQ(CreateExclusive(name.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(fs::exists(dir.path() / "not-there"));
  fs::remove(name);

  // The temporary swapped for a link while a writer by name had it: the
  // commit refuses and removes the link.
  AtomicFile file;
  ASSERT_TRUE(file.Open(target.string()));
  ASSERT_TRUE(file.Write("newer"));
  fs::remove(file.temporaryPath());
  fs::create_symlink(victim, file.temporaryPath());
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.failedStep(), AtomicFile::Step::kReplace);
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Read(victim), "precious");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"traces.h5", "victim"}));
}

TEST(AtomicFile, DrawsADifferentTemporaryNameBesideTheTargetEachTime) {
  const std::string longName(200, 'n');
  for (const std::string& target : {std::string("out.csv"), "dir/sub/" + longName}) {
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
      std::string name(TemporaryNameLength(target.c_str()), '?');
      DrawTemporaryName(target.c_str(), name.data());
      ASSERT_EQ(name.size(), std::strlen(name.c_str()));
      names.insert(name);
    }
    EXPECT_EQ(names.size(), 1000u);
    const std::string one = *names.begin();
    const std::size_t dir = target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1;
    const std::size_t kept = std::min<std::size_t>(target.size() - dir, 64);
    EXPECT_EQ(one.substr(0, dir + kept), target.substr(0, dir + kept));
    EXPECT_EQ(one.size(), dir + kept + std::strlen(".0123456789ab.tmp"));
    EXPECT_EQ(one.substr(one.size() - 4), ".tmp");
  }
}

// Writers racing on one target: it always holds one writer's whole text.
TEST(AtomicFile, ConcurrentWritersLeaveOneCompleteFile) {
  ScopedTempDir dir;
  const fs::path target = dir.path() / "sweep.png";
  std::vector<std::thread> writers;
  for (int w = 0; w < 6; ++w) {
    writers.emplace_back([&target, w] {
      const std::string text(4096 + w, static_cast<char>('a' + w));
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(WriteFileAtomically(target.string(), text));
    });
  }
  for (std::thread& t : writers) t.join();
  const std::string text = Read(target);
  ASSERT_GE(text.size(), 4096u);
  EXPECT_EQ(text, std::string(text.size(), text[0]));
  EXPECT_EQ(text.size(), 4096u + static_cast<std::size_t>(text[0] - 'a'));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"sweep.png"});
}

}  // namespace
}  // namespace kivra::internal::support
