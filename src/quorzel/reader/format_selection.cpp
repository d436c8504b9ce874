#include "quorzel/reader/format_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "quorzel/debug_log.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/record_memory.h"

namespace quorzel {

namespace {

struct Candidate {
  int32_t index;
  TMRZ_Options* format;
};

// The candidates of one selection with a mark per candidate.
class CandidateList {
 public:
  std::vector<Candidate> items;
  std::vector<int32_t> marks;
  std::vector<int32_t> mask_scores;

  size_t size() const { return items.size(); }
  void ResetMarks() { marks.assign(items.size(), 0); }
  // Removes, last first, every candidate whose mark the predicate accepts.
  template <typename Pred>
  void RemoveIf(Pred remove) {
    for (size_t i = items.size(); i-- > 0;) {
      if (!remove(i)) continue;
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < mask_scores.size()) mask_scores.erase(mask_scores.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
};

int32_t LineCount(const TDocVisualExtendedField* f, int32_t line) { return LineSymbolCount(f, line); }

void RemoveFirstSymbol(TDocVisualExtendedField* f, int32_t line) {
  TStringResultSDK& l = f->StringsResult[line];
  if (l.SymbolsCount == 0) return;
  std::memmove(l.StringResult, l.StringResult + 1, (l.SymbolsCount - 1) * sizeof(TSymbolResult));
  --l.SymbolsCount;
}

// A stage that removes the candidates a check refuses when at least one
// passed with the checked field present.
template <typename Check>
void StageFilter(CandidateList& list, int32_t& all_fail, Check check) {
  list.ResetMarks();
  size_t open = 0, failed = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    TMRZ_Options& f = *list.items[i].format;
    CurrentMRZFormat = &f;
    if (check(f)) {
      if (!f.CurrCheckIsExist) ++open;
    } else {
      list.marks[i] = 1;
      ++open;
      ++failed;
    }
  }
  if (failed == list.size()) ++all_fail;
  if (open > 0 && open < list.size()) list.RemoveIf([&](size_t i) { return list.marks[i] == 1; });
}

void MaskVote(CandidateList& list, const TDocVisualExtendedField* mrz) {
  list.ResetMarks();
  list.mask_scores.assign(list.size(), 0);
  int32_t best_score = 0, best_position = -1;
  size_t marked = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    int32_t percent = 0;
    CurrentMRZFormat = list.items[i].format;
    if (!list.items[i].format->ContextIsConfirmMASKs(mrz, &percent, nullptr)) {
      list.marks[i] = 1;
      ++marked;
      if (percent > best_score) {
        best_score = percent;
        best_position = static_cast<int32_t>(i);
      }
    }
    list.mask_scores[i] = percent;
  }
  if (marked > 0 && marked < list.size())
    list.RemoveIf([&](size_t i) { return list.marks[i] == 1; });
  else if (marked == list.size() && best_position != -1)
    list.RemoveIf([&](size_t i) { return list.mask_scores[i] < best_score; });
}

// Document code and country, with the trimming of junk leading symbols.
void DocumentCodeStage(CandidateList& list, TDocVisualExtendedField* mrz, int32_t& all_fail) {
  list.ResetMarks();
  const size_t n = list.size();
  std::vector<bool> counted_failed(n, false);
  int32_t smallest = 10, largest = 0, excess = 0;
  size_t failed = 0, ro_failed = 0;
  auto run = [&](const TDocVisualExtendedField* record, bool set_excess) {
    smallest = 10;
    largest = 0;
    failed = ro_failed = 0;
    std::fill(counted_failed.begin(), counted_failed.end(), false);
    for (size_t i = 0; i < n; ++i) {
      TMRZ_Options& f = *list.items[i].format;
      CurrentMRZFormat = &f;
      int32_t doc_state = 0;
      if (f.CodesDocAndCountryIsCorrect(record, &doc_state)) {
        list.marks[i] = 0;
        smallest = 0;
        f.CheckCodesIsOK = true;
        continue;
      }
      f.CheckCodesIsOK = false;
      if (f.ReadOnly) {
        list.marks[i] = 0;
        ++ro_failed;
        if (set_excess) excess = LineCount(record, 0) - f.CountSimbolsInString;
      } else {
        list.marks[i] = f.CheckNotCounter;
        counted_failed[i] = true;
        ++failed;
        largest = std::max(largest, list.marks[i]);
        smallest = std::min(smallest, list.marks[i]);
      }
    }
  };
  run(mrz, true);

  if (failed + ro_failed == n && excess > 0) {
    TDocVisualExtendedField copy{};
    CopyVisualField(mrz, &copy);
    bool passed = false;
    while (excess > 0 && LineCount(&copy, 0) > 0) {
      RemoveFirstSymbol(&copy, 0);
      --excess;
      for (auto& c : list.items) c.format->CheckCounter = c.format->CheckNotCounter = 0;
      run(&copy, false);
      if (failed + ro_failed < n) {
        passed = true;
        excess = 0;
      }
    }
    if (passed) {
      const int32_t left = LineCount(&copy, 0) > 0 ? copy.StringsResult[0].StringResult[0].SymbolRect.left : 0;
      for (int32_t l = 1; l < copy.StringsCount; ++l)
        while (LineCount(&copy, l) > 0 && copy.StringsResult[l].StringResult[0].SymbolRect.right <= left)
          RemoveFirstSymbol(&copy, l);
      CopyVisualField(&copy, mrz);
    }
    ClearVisualField(&copy);
  }

  if (failed + ro_failed == n && largest > smallest) {
    ++all_fail;
    for (size_t i = 0; i < n; ++i) {
      if (list.marks[i] != smallest) continue;
      list.marks[i] = 0;
      if (counted_failed[i]) --failed;
    }
  }
  if (failed > 0 && failed < n) {
    int32_t limit = largest > 2 ? static_cast<int32_t>(std::nearbyint(largest / 2.0 + 0.1)) : largest;
    // A mark of 0 is a candidate that passed or was let through.
    limit = std::max(limit, 1);
    list.RemoveIf([&](size_t i) { return list.marks[i] >= limit; });
  }
}

void CheckDigitStage(CandidateList& list, const TDocVisualExtendedField* mrz, int32_t& all_fail) {
  list.ResetMarks();
  const size_t n = list.size();
  int32_t smallest = 999;
  size_t open = 0, failed = 0;
  for (size_t i = 0; i < n; ++i) {
    TMRZ_Options& f = *list.items[i].format;
    CurrentMRZFormat = &f;
    const int32_t before = f.CheckNotCounter;
    if (f.CodesKSIsCorrect(mrz)) {
      if (!f.CurrCheckIsExist) ++open;
    } else {
      list.marks[i] = f.CheckNotCounter - before;
      smallest = std::min(smallest, list.marks[i]);
      ++open;
      ++failed;
    }
  }
  if (failed == n) ++all_fail;
  if (open == n && smallest <= 1)
    for (size_t i = 0; i < n; ++i)
      if (list.marks[i] <= smallest) {
        list.marks[i] = 0;
        --open;
      }
  if (open > 0 && open < n) list.RemoveIf([&](size_t i) { return list.marks[i] >= 1; });
}

// Cuts the lines to the format and pads short ones with "?" symbols.
void ShapeLines(TDocVisualExtendedField* mrz, const TMRZ_Options& d, int32_t index) {
  if (mrz->StringsCount > d.StringCount) {
    for (int32_t l = std::max(d.StringCount, 0); l < mrz->StringsCount; ++l) {
      FreeRecordMemory(mrz->StringsResult[l].StringResult);
      mrz->StringsResult[l] = TStringResultSDK{};
    }
    mrz->StringsCount = std::max(d.StringCount, 0);
  }
  const auto want = static_cast<uint32_t>(std::max(d.CountSimbolsInString, 0));
  for (int32_t l = 0; l < mrz->StringsCount; ++l) {
    TStringResultSDK& line = mrz->StringsResult[l];
    if (line.SymbolsCount >= want) {
      line.SymbolsCount = want;
      continue;
    }
    auto* grown = static_cast<TSymbolResult*>(AllocRecordMemory((want + 1) * sizeof(TSymbolResult)));
    if (line.SymbolsCount > 0) std::memcpy(grown, line.StringResult, line.SymbolsCount * sizeof(TSymbolResult));
    const int32_t width =
        line.SymbolsCount > 0 ? line.StringResult[0].SymbolRect.right - line.StringResult[0].SymbolRect.left : 0;
    for (uint32_t k = line.SymbolsCount; k < want; ++k) {
      TSymbolResult& s = grown[k];
      if (k > 0) {
        s = grown[k - 1];
        s.SymbolRect.left = grown[k - 1].SymbolRect.right + 2;
        s.SymbolRect.right = s.SymbolRect.left + width;
      }
      s.CandidatesCount = 1;
      s.ListOfCandidates[0].SymbolCode = '?';
      s.ListOfCandidates[0].SymbolProbability = 50;
    }
    FreeRecordMemory(line.StringResult);
    line.StringResult = grown;
    line.SymbolsCount = want;
  }
  mrz->Reserved2 = static_cast<uint32_t>(d.diDocType);
  mrz->FontLayerNumber = static_cast<uint16_t>(index & 0xFFFF);
}

int32_t FirstIndexNamed(const char* name) {
  for (size_t i = 0; i < ListMRZDescriptions.size(); ++i)
    if (ListMRZDescriptions[i].format->MRZ_Name == name) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

int32_t GetFormatMRZbyStrings(TDocVisualExtendedInfo* fields, const std::vector<NamedFormat>* formats,
                              int32_t* index) {
  if (index) *index = -1;
  if (!fields || !formats || !index || fields->nFields < 1 || !fields->pArrayFields || formats->empty())
    return -5001;
  TDocVisualExtendedField* mrz = nullptr;
  for (uint32_t i = 0; i < fields->nFields && !mrz; ++i)
    if (fields->pArrayFields[i].wFieldType == ft_MRZ_Strings) mrz = &fields->pArrayFields[i];
  if (!mrz) return -5001;
  if (mrz->StringsCount < 1 || !mrz->StringsResult) {
    LogDebugMessage("  Result with Format(" + std::to_string(std::max(mrz->StringsCount, 0)) + " strings):");
    return -5001;
  }

  bool state_code_tried = false;
  int32_t selected = -1;
  size_t remaining = 0;
  bool listed = false;
  while (true) {
    selected = -1;
    remaining = 0;
    int32_t all_fail = 0;
    const std::string line1 = LineText(mrz, 0);
    bool stop = false;
    for (size_t p = 0; p < 5 && p + 5 <= line1.size() && !stop; ++p) stop = line1.compare(p, 5, "THIS<") == 0;
    if (stop) break;

    CandidateList list;
    for (int32_t tolerance = 3; tolerance <= 4 && list.size() == 0; ++tolerance) {
      if (mrz->StringsCount > 3) break;
      for (size_t i = 0; i < ListMRZDescriptions.size(); ++i) {
        TMRZ_Options& f = *ListMRZDescriptions[i].format;
        if (f.StringCount != mrz->StringsCount) continue;
        bool fits = true;
        for (int32_t l = 0; l < mrz->StringsCount && fits; ++l)
          fits = std::abs(LineCount(mrz, l) - f.CountSimbolsInString) <= tolerance;
        if (!fits) continue;
        f.CheckCounter = f.CheckNotCounter = 0;
        f.CheckCodesIsOK = true;
        list.items.push_back({static_cast<int32_t>(i), &f});
      }
    }
    if (list.size() == 0 && mrz->StringsCount == 2 && LineCount(mrz, 0) > 44 && LineCount(mrz, 1) > 44) {
      const int32_t i = FirstIndexNamed("ID3_ICAO");
      if (i >= 0) {
        TMRZ_Options& f = *ListMRZDescriptions[static_cast<size_t>(i)].format;
        f.CheckCounter = f.CheckNotCounter = 0;
        list.items.push_back({i, &f});
      }
    }
    if (list.size() == 0) break;
    listed = true;

    DocumentCodeStage(list, mrz, all_fail);
    StageFilter(list, all_fail, [&](TMRZ_Options& f) { return f.CodeNationalityIsCorrect(mrz); });
    StageFilter(list, all_fail, [&](TMRZ_Options& f) { return f.CodeSexIsCorrect(mrz); });
    CheckDigitStage(list, mrz, all_fail);
    for (auto& c : list.items) {
      CurrentMRZFormat = c.format;
      c.format->CodesKSIsValid(fields);
    }
    StageFilter(list, all_fail, [&](TMRZ_Options& f) { return f.CodesFIODilimiterIsCorrect(mrz); });
    StageFilter(list, all_fail, [&](TMRZ_Options& f) { return f.DateContextIsCorrect(mrz); });

    if (all_fail > 3) {
      for (const auto& c : list.items)
        if (c.format->ReadOnly) {
          selected = c.index;
          break;
        }
      remaining = list.size();
      break;
    }

    // The soft stage removes as the others do but leaves the all-fail count
    // as it was: it counts into a scratch value.
    int32_t soft_all_fail = 0;
    StageFilter(list, soft_all_fail, [&](TMRZ_Options& f) {
      int32_t percent = 0;
      return f.ContextIsCorrectSoft(mrz, &percent) || f.CheckCodesIsOK;
    });

    if (list.size() == 2) {
      const TMRZ_Options& a = *list.items[0].format;
      const TMRZ_Options& b = *list.items[1].format;
      if (a.CheckCodesIsOK == b.CheckCodesIsOK && a.CheckCounter == b.CheckCounter &&
          a.CheckNotCounter == b.CheckNotCounter && a.ReadOnly != b.ReadOnly)
        MaskVote(list, mrz);
    }

    size_t editable_ok = 0, readonly_ok = 0;
    for (const auto& c : list.items)
      if (c.format->CheckCodesIsOK) ++(c.format->ReadOnly ? readonly_ok : editable_ok);
    list.ResetMarks();
    size_t marked = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      const TMRZ_Options& f = *list.items[i].format;
      const bool mark = editable_ok > 0 ? (f.ReadOnly || !f.CheckCodesIsOK) : (readonly_ok > 0 && !f.CheckCodesIsOK);
      if (mark) {
        list.marks[i] = 1;
        ++marked;
      }
    }
    if (marked > 0 && marked < list.size()) list.RemoveIf([&](size_t i) { return list.marks[i] == 1; });

    if (list.size() > 1) MaskVote(list, mrz);

    int32_t best = 0, best_checks = 0;
    for (const auto& c : list.items) {
      const TMRZ_Options& f = *c.format;
      const auto n_fields = static_cast<int32_t>(f.ListFields.size());
      int32_t score = f.CheckCounter * 100 / (f.CheckCounter + f.CheckNotCounter + 1);
      if (!f.ReadOnly) {
        if (score <= 3 * all_fail + 34) continue;
        if (!f.CheckCodesIsOK) {
          if (n_fields == 0) continue;
          score = 100 - f.CheckNotCounter * 100 / n_fields;
          if (score <= 34) continue;
        }
      } else {
        if (score <= 3 * all_fail + 20) continue;
        if (list.size() > 2 && n_fields > 0) score = std::max(score, std::max(0, 101 - f.CheckNotCounter * 100 / n_fields));
      }
      if (score > best || (score == best && best_checks <= f.CheckCounter && f.MRZ_Name != "ID3_ICAO_VISA")) {
        best = score;
        best_checks = f.CheckCounter;
        selected = c.index;
      }
    }
    remaining = list.size();
    if (selected == -1) break;

    const std::string& name = ListMRZDescriptions[static_cast<size_t>(selected)].format->MRZ_Name;
    if ((name == "ID1_Card_SRB_2008" || name == "ID1_Card_SRB_2014") && LineCount(mrz, 0) >= 28) {
      const bool filler = (mrz->StringsResult[0].StringResult[27].ListOfCandidates[0].SymbolCode & 0xFFFF) == '<';
      const int32_t other = FirstIndexNamed(filler ? "ID1_Card_SRB_2008" : "ID1_Card_SRB_2014");
      if (filler && name == "ID1_Card_SRB_2014" && other >= 0) selected = other;
      if (!filler && name == "ID1_Card_SRB_2008" && other >= 0) selected = other;
    }
    TMRZ_Options& chosen = *ListMRZDescriptions[static_cast<size_t>(selected)].format;
    if (chosen.ReadOnly && !chosen.CheckCodesIsOK && !state_code_tried) {
      state_code_tried = true;
      if (chosen.moTryCorrectStateCode(mrz)) continue;
    }
    break;
  }

  std::string selected_name = "Unknown";
  if (selected != -1) {
    TMRZ_Options& d = *ListMRZDescriptions[static_cast<size_t>(selected)].format;
    CurrentMRZFormat = &d;
    ShapeLines(mrz, d, selected);
    selected_name = d.MRZ_Name;
  }
  if (listed)
    LogDebugMessage("  GetFormatMRZbyStrings(): detected " + std::to_string(remaining) + " formats, Select format \"" +
                    selected_name + "\".");
  LogDebugMessage("  Result with Format(" + std::to_string(mrz->StringsCount) + " strings):");
  *index = selected;
  return selected == -1 ? -5000 : 0;
}

}  // namespace quorzel
