// The summary's table of steps keeps the first and the last steps of a run
// of any length, in the order they ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/steps_table.h"

namespace kivra::internal::protocol {
namespace {

// The step numbers the table lists, and -N for a line saying N were left out.
std::vector<long long> Listed(const std::string& table) {
  std::vector<long long> listed;
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    long long n = 0;
    if (std::sscanf(line.c_str(), "   ... %lld more steps", &n) == 1) {
      listed.push_back(-n);
    } else {
      listed.push_back(std::stoll(line));
    }
  }
  return listed;
}

TEST(StepsTable, ListsTheFirstAndTheLastSteps) {
  struct Case {
    long long steps;
    std::size_t maxRows;
    std::vector<long long> listed;
  };
  const Case cases[] = {
      {0, 8, {}},
      {3, 8, {1, 2, 3}},
      {8, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {9, 8, {1, 2, 3, 4, 5, 6, -1, 8, 9}},
      {1001, 8, {1, 2, 3, 4, 5, 6, -993, 1000, 1001}},
      {1002, 9, {1, 2, 3, 4, 5, 6, 7, -993, 1001, 1002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    StepsDigest digest(c.maxRows);
    std::vector<StepRecord> records;
    for (long long n = 1; n <= c.steps; ++n) {
      StepRecord r;
      r.step = n;
      r.text = "Rest for 1 s";
      r.end_reason = "duration";
      digest.Add(r);
      records.push_back(r);
    }
    EXPECT_EQ(digest.count(), c.steps);
    EXPECT_EQ(Listed(digest.Table()), c.listed);
    EXPECT_EQ(StepsTable(records, c.maxRows), digest.Table());
  }
}

}  // namespace
}  // namespace kivra::internal::protocol
