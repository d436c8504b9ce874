// The generation step of field loading: every generation rule once, in one
// fixed order, so that later rules see the values earlier ones added.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace common::container {
class RclHolder;
}

namespace Lex {

inline constexpr int32_t kGenerationSteps = 53;

// What a generation rule is handed.
struct LexGenerationCall {
  LexFieldTable& table;
  common::container::RclHolder& input;
  const LexDataJson& config;
  LexDataMT& data;
  int32_t step = 0;           // 1..53
  std::set<int32_t> keys;     // the keys the dispatcher chose, when it chose any
  int32_t lcid = 0;           // step 13: the LCID of the far-date rule
  size_t from = 0, into = 0;  // step 24: entry indices of the remainder term
  bool flag = false;          // step 28: "CHECK_GBR_PN" is listed
  std::u16string& stateText;  // filled by step 10, read by step 22
};

// A rule body: true when it produced its value (read by the remainder-term
// step, ignored elsewhere).
using LexGenerationRule = std::function<bool(LexGenerationCall&)>;

// The rule body of every step (index = step - 1); an empty one is a rule the
// module does not have.
struct LexGenerationRules {
  std::array<LexGenerationRule, kGenerationSteps> steps;
};

// The bodies the module has.
const LexGenerationRules& builtGenerationRules();

namespace process::loadField {

// Runs the 53 steps over the table. Returns the steps whose condition held
// but whose rule the module does not have (their values are not made).
std::vector<int32_t> generateFields(LexFieldTable& table, common::container::RclHolder& input,
                                    const LexDataJson& config, LexDataMT& data, const LexGenerationRules& rules);

}  // namespace process::loadField

// The two-stage search: the first entry of exactly the key, else the first
// whose field type equals it; -1 when none.
int32_t findEntry(const LexFieldTable& table, int32_t key);

}  // namespace Lex
