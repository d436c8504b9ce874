// Scoring of read text lines against their truth, shared by the text
// recogniser benchmarks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace benchtext {

// UTF-8 into code points (the truth files are valid UTF-8).
inline std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(v);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Edit distance (insertions, deletions, substitutions) with `same` deciding
// whether two code points match.
template <typename Same>
size_t EditDistance(const std::u32string& a, const std::u32string& b, Same same) {
  std::vector<size_t> d(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t previous = d[0];
    d[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t here = d[j];
      d[j] = std::min({d[j] + 1, d[j - 1] + 1, previous + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      previous = here;
    }
  }
  return d[b.size()];
}

inline size_t EditDistance(const std::u32string& a, const std::u32string& b) {
  return EditDistance(a, b, [](char32_t x, char32_t y) { return x == y; });
}

}  // namespace benchtext
