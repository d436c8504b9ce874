#include "docloc/classic/TextUtils.h"

#include <algorithm>

#include "procmgr/json_utils.h"

namespace docloc {

void unionWith(std::vector<int32_t>& list, const std::vector<int32_t>& other) {
  list.insert(list.end(), other.begin(), other.end());
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void jsonToIntVector(const Json::Value& value, std::vector<int32_t>& out) {
  out.clear();
  if (!value.isArray()) return;
  for (const Json::Value& v : value) out.push_back(rclhelp::jsonToInt32(v));
}

}  // namespace docloc
