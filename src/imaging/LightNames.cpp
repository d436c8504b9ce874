#include "imaging/LightNames.h"

#include <array>
#include <cwctype>

#include "imaging/ImageFormat.h"

namespace imaging {
namespace {

struct LightRow {
  std::u16string_view name;
  uint32_t light;
};

// Longer names stand before the shorter names they contain; the first row
// that matches decides. The second AXIAL_WHITE row only names a code.
constexpr std::array<LightRow, 31> kLightTable{{
    {u"WHITE_GRAY", 0x2000000},      {u"WHITE_SIDE", 0x4},          {u"WHITE_TOP", 0x2},
    {u"WHITE_OBL", 0x200000},        {u"AXIAL_WHITE_LEFT", 0x400},  {u"AXIAL_WHITE_RIGHT", 0x800},
    {u"AXIAL_WHITE", 0xC00},         {u"AXIAL_WHITE", 0x200},       {u"WHITE_SPECIAL", 0x400000},
    {u"WHITE_UV", 0x86},             {u"WHITE", 0x6},               {u"IR_LUMINESCENCE", 0x100},
    {u"IR_LUM", 0x100},              {u"IR_FRONT", 0x1000000},      {u"IR_TOP", 0x8},
    {u"IR_SIDE", 0x10},              {u"IR_OBL", 0x10000000},       {u"IR_TRANSMITTED", 0x40},
    {u"IR_720", 0x1000},             {u"IR_940", 0x2000},           {u"IR", 0x18},
    {u"UV_254", 0x80000},            {u"UV_313", 0x100000},         {u"UV", 0x80},
    {u"LUM", 0x100},                 {u"AXIAL", 0xC00},             {u"TRANSMITTED", 0x20},
    {u"OVI", 0x1},                   {u"AS", 0x10000},              {u"OVD", 0x4000000},
    {u"OFF", 0x0},
}};

bool IsDelimiter(char16_t c) { return c == u'-' || c == u'_' || c == u'*' || c == u'.'; }

}  // namespace

bool MatchesDelimitedWord(std::u16string_view text, std::u16string_view word) {
  if (word.empty()) return false;
  for (size_t at = text.find(word); at != std::u16string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || IsDelimiter(text[at - 1]);
    const size_t end = at + word.size();
    const bool after = end == text.size() || IsDelimiter(text[end]);
    if (before && after) return true;
  }
  return false;
}

uint32_t LightFromFileName(std::u16string_view path) {
  if (path.empty()) return kNoLight;
  std::u16string_view stem;
  FileNameExtension(path, &stem);
  std::u16string upper(stem);
  for (char16_t& c : upper) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
  uint32_t light = kNoLight;
  for (const LightRow& row : kLightTable) {
    if (MatchesDelimitedWord(upper, row.name)) {
      light = row.light;
      break;
    }
  }
  if (light != kNoLight && upper.find(u".HR") != std::u16string::npos) light |= kHighResolutionFlag;
  return light;
}

std::u16string LightToFileName(uint32_t light) {
  const uint32_t code = light & ~kHighResolutionFlag;
  for (const LightRow& row : kLightTable) {
    if (row.light == code) {
      std::u16string name(row.name);
      if ((light & kHighResolutionFlag) != 0) name += u".HR";
      return name;
    }
  }
  return {};
}

}  // namespace imaging
