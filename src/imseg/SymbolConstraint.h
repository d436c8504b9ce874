// One positional constraint of a field mask: which code points may stand at a
// position of a recognised text.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

namespace imseg {

// A plain value type. When `allowed` is not empty exactly its members are
// allowed; otherwise every code point outside `forbidden` is; with both sets
// empty anything goes. `kind` 0 stands for one symbol; `lcid` -1 for any
// language.
struct SymbolConstraint {
  SymbolConstraint(std::set<uint64_t>&& allowed_, std::set<uint64_t>&& forbidden_, int32_t kind_,
                   int32_t lcid_)
      : allowed(std::move(allowed_)), forbidden(std::move(forbidden_)), kind(kind_), lcid(lcid_) {}

  bool isAllowed(uint64_t codePoint) const {
    if (!allowed.empty()) return allowed.count(codePoint) != 0;
    if (!forbidden.empty()) return forbidden.count(codePoint) == 0;
    return true;
  }

  // Whether the two sets are those of the space constraint (allowed {U+0020},
  // nothing forbidden); kind and language are not compared.
  bool isSpace() const { return forbidden.empty() && allowed.size() == 1 && *allowed.begin() == 0x20; }

  std::set<uint64_t> allowed;
  std::set<uint64_t> forbidden;
  int32_t kind;
  int32_t lcid;
};

}  // namespace imseg
