/*
 * Starts the host program as a child, collects its exit status, output and peak memory, and parses
 * the CSV and MAT files a run leaves. HostProcess forks in its constructor, and the child's output
 * goes to files in the working directory or to a pseudo-terminal. Wait reaps the child and reads
 * those files back, so out and err are filled only there. RunHost joins both steps for tests that
 * need no signal in between. The MAT readers run Python through a shell and parse its printed
 * text; their failures are recorded as gtest failures and yield an empty result.
 */
#include "host_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kivra::internal::test {

std::string PathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

HostProcess::HostProcess(const std::vector<std::string>& args,
                         const std::filesystem::path& workDir, const ChildSetup& setup)
    : workDir_(workDir) {
  const std::string host = PathFromEnvironment("KIVRA_HOST");
  std::vector<std::string> argvText = {host};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argvText, which must not change from here until execv; the null entry
  // ends the list.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = (workDir / "host.stdout").string();
  const std::string errPath = (workDir / "host.stderr").string();
  const std::string dir = workDir.string();
  std::string terminalPath;
  if (setup.stderrOnTerminal) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return;
    }
    terminalPath = ptsname(terminal_);
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Truncating keeps the text of an earlier run in the same directory out of this result.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = terminalPath.empty()
                        ? open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : open(terminalPath.c_str(), O_WRONLY | O_NOCTTY);
    // The files are opened before chdir, so a relative workDir still resolves against the parent's
    // directory.
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : setup.environment) setenv(name.c_str(), value.c_str(), 1);
    // An ignored signal stays ignored across exec, so the default action is restored here in case
    // the test runner ignores SIGXFSZ.
    if (setup.fileSizeLimit >= 0) {
      // The host itself must turn SIGXFSZ into a failed write.
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                         static_cast<rlim_t>(setup.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process; the test sees exit code 127.
    _exit(127);
  }
}

HostProcess::~HostProcess() {
  if (terminal_ >= 0) close(terminal_);
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void HostProcess::Signal(int signal) const {
  // The guard matters because kill with -1 would signal every process the user may signal, and 0
  // the whole process group.
  if (pid_ > 0) kill(pid_, signal);
}

HostResult HostProcess::Wait() {
  HostResult result;
  if (terminal_ >= 0) {
    // Read until the child's side closes (EIO), then keep it as host.stderr.
    std::string shown;
    char buffer[4096];
    // Draining comes before wait4, since a child that fills the terminal's buffer would block and
    // never exit. A read interrupted by a signal is retried.
    for (ssize_t n; (n = read(terminal_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
      if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(terminal_);
    terminal_ = -1;
    WriteFile(workDir_ / "host.stderr", shown);
  }
  int status = 0;
  struct rusage usage {};
  if (pid_ > 0 && wait4(pid_, &status, 0, &usage) == pid_) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    // For example, SIGKILL (9) gives 137. If nothing was reaped, exitCode keeps its initial -1.
    if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    result.peakRssKb = usage.ru_maxrss;
  }
  // The reaped pid may be reused, so forgetting it stops Signal and the destructor from hitting
  // another process.
  pid_ = -1;
  result.out = ReadFile(workDir_ / "host.stdout");
  result.err = ReadFile(workDir_ / "host.stderr");
  return result;
}

HostResult RunHost(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                   const ChildSetup& setup) {
  HostProcess process(args, workDir, setup);
  return process.Wait();
}

std::string ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, with no failure reported.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

OutputTable ReadOutputTable(const std::filesystem::path& path) {
  OutputTable table;
  const std::string text = ReadFile(path);
  // Checked on the raw text because getline drops the newline and would hide a cut-off last line.
  table.endsWithNewline = !text.empty() && text.back() == '\n';
  std::istringstream lines(text);
  std::getline(lines, table.header);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<double> row;
    const char* p = line.c_str();
    // "0,-10" gives {0, -10}. A field that is not a number adds a 0 and ends the row, so "1,x,3"
    // gives {1, 0}.
    while (*p != '\0') {
      char* end = nullptr;
      row.push_back(std::strtod(p, &end));
      if (end == p) break;
      p = *end == ',' ? end + 1 : end;
    }
    table.rows.push_back(row);
  }
  return table;
}

bool SameBits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

// Standard output of /usr/bin/python3 -c script matFile; fails the test and
// returns "" when it exits non-zero.
std::string RunScipy(const std::string& script, const std::filesystem::path& matFile) {
  // The shell sees the script in double quotes and the path in single quotes, so neither may
  // contain its own quote character. Merging standard error puts a Python traceback into the
  // failure message.
  const std::string command =
      "/usr/bin/python3 -c \"" + script + "\" '" + matFile.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run /usr/bin/python3";
    return "";
  }
  std::string output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  if (pclose(pipe) != 0) {
    ADD_FAILURE() << "scipy.io.loadmat rejected " << matFile << ":\n" << output;
    return "";
  }
  return output;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<double>>> ReadMatColumnsWithScipy(
    const std::filesystem::path& matFile) {
  // One line per variable: its name, then its values as exact hex floats.
  const std::string output = RunScipy(
      "import sys, scipy.io, numpy; m = scipy.io.loadmat(sys.argv[1]); "
      "[print(k, *[float(x).hex() for x in v[:, 0]]) for k, v in m.items() "
      "if not k.startswith('__') and (v.ndim == 2 and v.shape[1] == 1 and v.dtype == "
      "numpy.float64 or sys.exit(k + ' is not a double column: ' + str(v.shape)))]",
      matFile);
  std::vector<std::pair<std::string, std::vector<double>>> columns;
  std::istringstream lines(output);
  std::string line;
  // Columns keep the order in which loadmat lists the variables, so callers can index them by
  // position.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::pair<std::string, std::vector<double>> column;
    words >> column.first;
    std::string word;
    while (words >> word) column.second.push_back(std::strtod(word.c_str(), nullptr));
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<double> ReadTimeLogWithScipy(const std::filesystem::path& matFile) {
  // repr prints enough digits for strtod to restore the same double, which lets tests compare
  // times with ==.
  const std::string command =
      "/usr/bin/python3 -c \"import sys, scipy.io; "
      "t = scipy.io.loadmat(sys.argv[1])['rt_tout']; "
      "assert t.ndim == 2 and t.shape[1] == 1, t.shape; "
      "print('\\n'.join(repr(float(v)) for v in t[:, 0]))\" '" +
      matFile.string() + "' 2>&1";
  std::vector<double> values;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run /usr/bin/python3";
    return values;
  }
  std::string output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) {
    ADD_FAILURE() << "scipy.io.loadmat rejected " << matFile << ":\n" << output;
    return values;
  }
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) values.push_back(std::strtod(line.c_str(), nullptr));
  return values;
}

}  // namespace kivra::internal::test
