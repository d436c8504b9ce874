// Bank-card validity date and holder name regions, and Luhn variants.
#include "dochelpers/bankcard/card_fields.h"

#include <algorithm>

namespace {

constexpr int32_t kFieldValidThru = 494;       // ft_BankCardValidThru
constexpr int32_t kFieldHolderName = 25;       // ft_Surname_And_Given_Names
constexpr int32_t kLanguageDate = 10001;
constexpr int32_t kLanguageName = 10002;
constexpr int32_t kSpace = -2;

cv::Rect RectOf(const TextBlock& b) { return cv::Rect(b.x, b.y, b.w, b.h); }
int64_t Area(const cv::Rect& r) { return r.empty() ? 0 : static_cast<int64_t>(r.width) * r.height; }
bool IsEmptyBlock(const TextBlock& b) { return b.x == 0 && b.y == 0 && b.w == 0 && b.h == 0; }
bool HasSize(const TextBlock& b) { return b.w > 0 && b.h > 0; }

// Share of the block's area that lies in the region (0 for a block without area).
float Coverage(const TextBlock& block, const cv::Rect& region) {
  const int64_t area = Area(RectOf(block));
  if (area == 0) return 0.0f;
  return static_cast<float>(Area(RectOf(block) & region)) / static_cast<float>(area);
}

const TSymbolResult* SymbolAt(const TStringResultSDK& line, size_t i) {
  return line.StringResult == nullptr ? nullptr : &line.StringResult[i];
}

uint32_t CandidateCode(const TSymbolResult& symbol, int32_t index) {
  return symbol.ListOfCandidates[(index < 0 || index > 3) ? 0 : index].SymbolCode;
}

}  // namespace

bool IsValidThruCandidate(TextBlock& block, const TextBlock& best, const CardNumberResult& number,
                          const cv::Rect& below, int32_t ccType) {
  // The first block tall enough becomes the date: a block is taken only
  // while none was chosen, and no distance to the number is weighed, so a
  // date lying far from the number (a 4-5-3 card's date below the middle of
  // its number) is still found.
  const bool eligible = IsEmptyBlock(best) && number.h > 0 &&
                        static_cast<float>(block.h) / static_cast<float>(number.h) >= 0.52f;
  if (ccType == 453) {
    const int32_t right = below.x + below.width;
    if (block.x + block.w > right) block.w = std::max(0, right - block.x);
    return eligible;
  }
  const int32_t limit = below.x + below.width / 3;
  if (block.x < limit) {
    block.w = std::max(0, block.w - (limit - block.x));
    block.x = limit;
  }
  if (!HasSize(block)) return false;
  return eligible;
}

cv::Rect TopmostWideCluster(const std::vector<TextBlock>& blocks, const CardNumberResult& number) {
  const std::vector<TextCluster> clusters = ClusterTextBlocks(blocks, 0.4f, 0.2f);
  const TextCluster* top = nullptr;
  for (const TextCluster& c : clusters) {
    if (c.rect.width <= number.w / 5) continue;
    if (top == nullptr || c.rect.y < top->rect.y) top = &c;
  }
  return top == nullptr ? cv::Rect() : top->rect;
}

std::vector<BankCardFieldEntry> LocateBankCardFields(CardNumberResult& number,
                                                     std::vector<TextBlock>& blocks, bool monoside) {
  std::vector<BankCardFieldEntry> entries;
  if (blocks.empty()) return entries;
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const TextBlock& a, const TextBlock& b) { return a.y < b.y; });
  const cv::Rect n(number.x, number.y, number.w, number.h);
  cv::Rect right;
  right.x = n.x + static_cast<int32_t>(n.width * 0.75);
  right.y = n.y + n.height + static_cast<int32_t>(n.height * 1.2);
  right.width = number.imageWidth - right.x;
  right.height = number.imageHeight - right.y;
  cv::Rect below(n.x, n.y + n.height, n.width, static_cast<int32_t>(n.height * 1.6));
  cv::Rect names;
  names.x = std::max(0, n.x - static_cast<int32_t>(n.width * 0.1));
  names.y = below.y + below.height;
  names.width = n.width;
  names.height = n.height + names.y;

  TextBlock best;
  std::vector<TextBlock> nameBlocks;
  for (TextBlock& p : blocks) {
    const cv::Rect pr = RectOf(p);
    if ((pr & n) == pr || p.h > n.height || p.y < n.y) continue;
    const cv::Rect inRight = pr & right;
    const bool mostlyRight = !inRight.empty() && static_cast<float>(Area(inRight)) >
                                                     0.6f * static_cast<float>(Area(pr));
    if (!(mostlyRight && p.x < right.x) && p.x + p.w > right.x && !monoside) {
      p.w = std::max(0, right.x - p.x);
    }
    float overlap = Coverage(p, below);
    if (monoside && overlap < 0.5f) {
      below.width = number.imageWidth - n.x;
      overlap = Coverage(p, below);
    }
    if (overlap > 0.5f && IsValidThruCandidate(p, best, number, below, number.ccType)) {
      best = p;
    } else if (Coverage(p, names) > 0.5f) {
      nameBlocks.push_back(p);
    }
  }

  BankCardFieldEntry date{kFieldValidThru, {}, kLanguageDate};
  if (HasSize(best)) date.blocks.push_back(best);
  entries.push_back(std::move(date));
  entries.push_back(BankCardFieldEntry{kFieldHolderName, std::move(nameBlocks), kLanguageName});
  for (BankCardFieldEntry& entry : entries) {
    if (entry.blocks.size() > 1 && HasSize(entry.blocks.front())) {
      const cv::Rect line = TopmostWideCluster(entry.blocks, number);
      entry.blocks = {TextBlock{line.x, line.y, line.width, line.height, 1.0f}};
    }
  }
  number.blocks.clear();
  number.blocks.shrink_to_fit();
  return entries;
}

namespace bankcard {

bool PassesLuhn(const std::vector<int32_t>& digits) {
  if (digits.empty()) return false;
  int64_t sum = 0;
  bool doubled = true;  // the digit next to the check digit is doubled
  for (size_t i = digits.size() - 1; i-- > 0;) {
    int64_t d = digits[i];
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  const int64_t check = (10 - ((sum % 10) + 10) % 10) % 10;
  return check == digits.back();
}

std::vector<std::vector<int32_t>> GenerateLuhnVariants(const TStringResultSDK& line,
                                                       const std::vector<int32_t>& allowed) {
  std::vector<std::vector<int32_t>> result;
  if (line.SymbolsCount < 2 || line.StringResult == nullptr) return result;
  std::vector<int32_t> first;
  for (uint32_t i = 0; i < line.SymbolsCount; ++i) {
    first.push_back(CandidateCode(line.StringResult[i], 0) == 32 ? kSpace : 0);
  }
  const std::vector<int32_t> firstDigits = VariantDigits(line, first);
  if (PassesLuhn(firstDigits)) {
    result.push_back(firstDigits);
    return result;
  }
  std::vector<std::vector<int32_t>> explored{first};
  std::vector<std::vector<int32_t>> frontier{first};
  while (!frontier.empty() && explored.size() < 10000) {
    std::vector<std::vector<int32_t>> next;
    for (const auto& v : frontier) {
      auto step = NextSymbolVariants(line, v, allowed);
      next.insert(next.end(), step.begin(), step.end());
    }
    explored.insert(explored.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  for (const auto& v : explored) {
    std::vector<int32_t> digits = VariantDigits(line, v);
    if (digits.size() >= 2 && PassesLuhn(digits)) result.push_back(std::move(digits));
  }
  return result;
}

}  // namespace bankcard

std::vector<std::vector<int32_t>> NextSymbolVariants(const TStringResultSDK& line,
                                                     const std::vector<int32_t>& variant,
                                                     std::vector<int32_t> allowed) {
  std::vector<std::vector<int32_t>> out;
  if (line.StringResult == nullptr || line.SymbolsCount < variant.size()) return out;
  for (size_t i = 0; i < variant.size(); ++i) {
    if (variant[i] == kSpace) continue;
    if (!allowed.empty() &&
        std::find(allowed.begin(), allowed.end(), static_cast<int32_t>(i)) == allowed.end()) {
      continue;
    }
    const TSymbolResult* symbol = SymbolAt(line, i);
    // A symbol holds at most four candidates: an index past them would read
    // the first one again and only repeat the first reading, so the count is
    // capped at four.
    const auto candidates = static_cast<int32_t>(std::min<uint32_t>(symbol->CandidatesCount, 4));
    if (variant[i] + 1 >= candidates) continue;
    std::vector<int32_t> changed = variant;
    ++changed[i];
    const auto varied = std::count_if(changed.begin(), changed.end(),
                                      [](int32_t e) { return e != kSpace && e != 0; });
    if (varied <= 1) out.push_back(std::move(changed));
  }
  return out;
}

std::vector<int32_t> VariantDigits(const TStringResultSDK& line, const std::vector<int32_t>& variant) {
  std::vector<int32_t> digits;
  if (line.StringResult == nullptr) return digits;
  const size_t count = std::min<size_t>(variant.size(), line.SymbolsCount);
  for (size_t i = 0; i < count; ++i) {
    if (variant[i] == kSpace) continue;
    digits.push_back(static_cast<int32_t>(CandidateCode(line.StringResult[i], variant[i])) - '0');
  }
  return digits;
}
