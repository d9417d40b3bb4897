// Runs the built kivra-host as a child process and reads what it leaves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kivra::internal::test {

// Path from an environment variable that CTest sets; empty if unset.
std::string PathFromEnvironment(const char* name);

struct HostResult {
  int exitCode = -1;  // the exit status, or 128 + signal when killed
  std::string out;
  std::string err;
  long peakRssKb = 0;  // the child's largest resident set, in KiB
};

// What the child gets besides its arguments.
struct ChildSetup {
  std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
  long long fileSizeLimit = -1;  // bytes per file (RLIMIT_FSIZE), -1: none
  // Standard error on a pseudo-terminal (what it shows still ends up in
  // HostResult::err), so that the child draws what it draws on a terminal.
  bool stderrOnTerminal = false;
};

// A kivra-host child with the given arguments, started in workDir, its
// standard output and error going to files there.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& args, const std::filesystem::path& workDir,
              const ChildSetup& setup = {});
  // A child not waited for (a test that failed early) is killed, so that a
  // long run never outlives its test.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  void Signal(int signal) const;
  HostResult Wait();

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's controlling side
  std::filesystem::path workDir_;
};

HostResult RunHost(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                   const ChildSetup& setup = {});

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// outputs.csv read with the C library's own number parser.
struct OutputTable {
  std::string header;
  std::vector<std::vector<double>> rows;
  bool endsWithNewline = false;
};
OutputTable ReadOutputTable(const std::filesystem::path& path);

// Equal bit for bit; any two NaNs count as equal.
bool SameBits(double a, double b);

// Every variable of a MAT-file as a column, read with scipy.io.loadmat;
// fails the calling test if the file does not load or a variable is not a
// double column.
std::vector<std::pair<std::string, std::vector<double>>> ReadMatColumnsWithScipy(
    const std::filesystem::path& matFile);

// Values of rt_tout in a MAT-file, read with scipy.io.loadmat; fails the
// calling test if the file does not load.
std::vector<double> ReadTimeLogWithScipy(const std::filesystem::path& matFile);

}  // namespace kivra::internal::test
