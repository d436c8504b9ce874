// Lists of document identifiers and texts.
#include "doctype/ListUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

template <typename T>
const std::vector<T>& ascending(const std::vector<T>& list, std::vector<T>& copy) {
  if (std::is_sorted(list.begin(), list.end())) return list;
  copy = list;
  std::sort(copy.begin(), copy.end());
  return copy;
}

template <typename T>
std::vector<T> walk(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> out;
  out.reserve(std::min(a.size(), b.size()));
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

}  // namespace

void stringsToInts(const std::vector<std::string>& texts, std::vector<int32_t>& target) {
  target.assign(texts.size(), 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    const long long v = std::strtoll(texts[i].c_str(), nullptr, 10);
    target[i] = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  }
}

std::vector<int32_t> intersectSortedRanges(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  return walk(a, b);
}

std::vector<int32_t> intersectSorted(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> ca, cb;
  return walk(ascending(a, ca), ascending(b, cb));
}

std::vector<std::string> intersectSortedStrings(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> ca, cb;
  return walk(ascending(a, ca), ascending(b, cb));
}

std::vector<int32_t> intersectSetWithList(const std::set<int32_t>& set, const std::vector<int32_t>& list) {
  std::vector<int32_t> copy;
  const auto& sorted = ascending(list, copy);
  std::vector<int32_t> out;
  std::set_intersection(set.begin(), set.end(), sorted.begin(), sorted.end(), std::back_inserter(out));
  return out;
}

std::vector<int32_t> differenceSorted(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> ca, cb;
  const auto& sa = ascending(a, ca);
  const auto& sb = ascending(b, cb);
  std::vector<int32_t> out;
  std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(out));
  return out;
}

std::vector<std::string> textsOfDocument(const std::multimap<int32_t, std::string>& map, int32_t key) {
  std::vector<std::string> out;
  const auto range = map.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

std::vector<int32_t> documentsWithTexts(const std::multimap<int32_t, std::string>& map,
                                        const std::vector<std::string>& texts) {
  std::vector<int32_t> out;
  if (map.empty()) return out;
  const std::set<std::string> wanted(texts.begin(), texts.end());
  for (const auto& [key, text] : map)
    if (wanted.count(text) != 0 && (out.empty() || out.back() != key)) out.push_back(key);
  return out;
}

std::vector<int32_t> documentsWithValues(const std::map<int32_t, int32_t>& map, const std::vector<int32_t>& values) {
  std::vector<int32_t> out;
  const std::set<int32_t> wanted(values.begin(), values.end());
  for (const auto& [key, value] : map)
    if (wanted.count(value) != 0) out.push_back(key);
  return out;
}

std::vector<float> valuesOf(const std::unordered_map<int32_t, float>& map) {
  std::vector<float> values;
  values.reserve(map.size());
  for (const auto& entry : map) values.push_back(entry.second);
  return values;
}
