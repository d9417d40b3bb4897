/*
 * Measures the edit distance from a name to each known one and returns the nearest, or an empty
 * string when even that is too far off.
 */
#include "drive/name_suggestion.h"

#include <algorithm>
#include <cctype>

namespace kivra::internal::drive {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance, ignoring case.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i characters of a and the first j of b.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Swapped neighbours cost one edit: "tmie" is 1 from "time", not 2.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string ClosestName(std::string_view name, const std::vector<std::string_view>& known) {
  std::string_view best;
  std::size_t bestDistance = SIZE_MAX;
  for (std::string_view k : known) {
    const std::size_t distance = EditDistance(name, k);
    // On equal distances the earlier known name stays.
    if (distance < bestDistance) {
      best = k;
      bestDistance = distance;
    }
  }
  // A slip changes a few characters; more than a third of the name is another name.
  const std::size_t allowed = std::max<std::size_t>(2, best.size() / 3);
  // A best match of 12 characters allows 4 edits, one under 9 allows 2. With no known names
  // bestDistance stays SIZE_MAX, so the result is empty.
  return bestDistance <= allowed ? std::string(best) : std::string();
}

}  // namespace kivra::internal::drive
