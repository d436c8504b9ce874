#include "imseg/TextAlignment.h"

#include <algorithm>
#include <set>

#include <edlib.h>

namespace imseg {
namespace {

// Levenshtein table over the units, path traced back from the end: a
// diagonal step first, then an insertion, then a deletion.
int32_t alignWide(const std::u16string& query, const std::u16string& target, std::vector<int32_t>& operations) {
  const size_t n = query.size(), m = target.size();
  std::vector<int32_t> d((n + 1) * (m + 1));
  auto at = [m, &d](size_t i, size_t j) -> int32_t& { return d[i * (m + 1) + j]; };
  for (size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<int32_t>(i);
  for (size_t j = 0; j <= m; ++j) at(0, j) = static_cast<int32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int32_t diagonal = at(i - 1, j - 1) + (query[i - 1] == target[j - 1] ? 0 : 1);
      at(i, j) = std::min({diagonal, at(i - 1, j) + 1, at(i, j - 1) + 1});
    }
  }
  std::vector<int32_t> path;
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (query[i - 1] == target[j - 1] ? 0 : 1)) {
      path.push_back(query[i - 1] == target[j - 1] ? kAlignMatch : kAlignMismatch);
      --i;
      --j;
    } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
      path.push_back(kAlignInsertion);
      --i;
    } else {
      path.push_back(kAlignDeletion);
      --j;
    }
  }
  operations.assign(path.rbegin(), path.rend());
  return at(n, m);
}

}  // namespace

int32_t alignTexts(const std::u16string& first, const std::u16string& second, std::vector<int32_t>& operations) {
  if (first.empty() || second.empty()) return static_cast<int32_t>(std::max(first.size(), second.size()));
  std::set<char16_t> units(first.begin(), first.end());
  units.insert(second.begin(), second.end());
  if (units.size() > 255) return alignWide(first, second, operations);
  const std::vector<char16_t> alphabet(units.begin(), units.end());
  auto recode = [&alphabet](const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t unit : text) {
      const auto rank = std::lower_bound(alphabet.begin(), alphabet.end(), unit) - alphabet.begin() + 1;
      bytes.push_back(static_cast<char>(static_cast<unsigned char>(rank)));
    }
    return bytes;
  };
  const std::string query = recode(first), target = recode(second);
  EdlibAlignResult result =
      edlibAlign(query.data(), static_cast<int>(query.size()), target.data(), static_cast<int>(target.size()),
                 edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_PATH, nullptr, 0));
  int32_t distance = -1;
  if (result.status == EDLIB_STATUS_OK) {
    distance = result.editDistance;
    operations.assign(result.alignment, result.alignment + result.alignmentLength);
  }
  edlibFreeAlignResult(result);
  return distance;
}

}  // namespace imseg
