/*
 * Turns text and recognised MRZ lines into plain values: trimmed strings, pieces, integers,
 * symbols and dates. StrToIntDef strips blanks through Trim before parsing. LineText and SymbolAt
 * both take their bounds from LineSymbolCount, so the null and range checks of a record sit in one
 * place. Today reads two file-level variables that SetFixedToday writes.
 */
#include "quorzel/formats/format_text.h"

#include <charconv>
#include <ctime>

namespace quorzel {

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  std::string t = Trim(text);
  std::string_view v = t;
  // std::from_chars takes a minus sign but no plus, so the plus is removed first.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return fallback;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  // The number must use up the text: "12a" stops at the 'a' and gives the fallback.
  if (ec != std::errc() || ptr != v.data() + v.size()) return fallback;
  return value;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return std::string(text.substr(b, e - b));
}

std::vector<std::string> SplitNonEmpty(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t p = 0;
  // For "a;;b", p goes 0, 2, 3, 5; the empty piece at 2 has q == p and is dropped.
  while (p <= text.size()) {
    size_t q = text.find(separator, p);
    if (q == std::string_view::npos) q = text.size();
    if (q > p) out.emplace_back(text.substr(p, q - p));
    p = q + 1;
  }
  return out;
}

std::string TrimRightChar(const std::string& text, char c) {
  size_t e = text.size();
  while (e > 0 && text[e - 1] == c) --e;
  return text.substr(0, e);
}

int32_t LineSymbolCount(const TDocVisualExtendedField* record, int32_t line) {
  if (!record || !record->StringsResult || line < 0 || line >= record->StringsCount) return 0;
  const TStringResultSDK& l = record->StringsResult[line];
  return l.StringResult ? static_cast<int32_t>(l.SymbolsCount) : 0;
}

std::string LineText(const TDocVisualExtendedField* record, int32_t line) {
  std::string text;
  // A null record or a bad line gives 0 here, so the loop never touches the record.
  const int32_t n = LineSymbolCount(record, line);
  for (int32_t i = 0; i < n; ++i) text += FirstChar(record->StringsResult[line].StringResult[i]);
  return text;
}

TSymbolResult* SymbolAt(const TDocVisualExtendedField* record, int32_t line, int32_t column) {
  if (column < 0 || column >= LineSymbolCount(record, line)) return nullptr;
  return &record->StringsResult[line].StringResult[column];
}

namespace {
bool g_fixed = false;
CivilDate g_today{};
}  // namespace

CivilDate Today() {
  if (g_fixed) return g_today;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SetFixedToday(const CivilDate* date) {
  g_fixed = date != nullptr;
  if (date) g_today = *date;
}

}  // namespace quorzel
