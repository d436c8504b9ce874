#include "docloc/classic/TextUtils.h"

#include <algorithm>

namespace docloc {

void unionWith(std::vector<int32_t>& list, const std::vector<int32_t>& other) {
  list.insert(list.end(), other.begin(), other.end());
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace docloc
