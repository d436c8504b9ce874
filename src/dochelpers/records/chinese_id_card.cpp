// Chinese resident identity card records.
#include "dochelpers/records/chinese_id_card.h"

#include <charconv>
#include <cstring>

#include "common/text/UtfConvert.h"
#include "modularity/ChipPortrait.h"
#include "results/codecs/base64.h"
#include "results/container_copy.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/graphic_records.h"

namespace {

constexpr uint32_t kResultGraphics = 6;
constexpr uint32_t kResultVisualOcrExtended = 17;
constexpr size_t kTextOffset = 7;
constexpr size_t kTextSize = 256;
constexpr size_t kPhotoOffset = 263;
constexpr size_t kPhotoSize = 1024;
constexpr int32_t kFieldNationality = 11;
constexpr int32_t kFieldSex = 12;
constexpr const char* kDateMask = "{YEAR}{MONTH_DD}{DAY_DD}";

struct FieldLayout {
  int32_t type;
  size_t offset;
  size_t size;
  const char* mask;
  uint16_t lcid;
};

// In ascending field type, the order the result lists them.
constexpr FieldLayout kFields[] = {
    {2, 122, 36, "DDDDDDDDDDDDDDDDDD", 0},  // ft_Document_Number
    {3, 204, 16, kDateMask, 0},             // ft_Date_of_Expiry
    {4, 188, 16, kDateMask, 0},             // ft_Date_of_Issue
    {5, 36, 16, kDateMask, 0},              // ft_Date_of_Birth
    {11, 32, 4, "{TEXT}", 2052},            // ft_Nationality
    {12, 30, 2, "{Sex_CHN}", 2052},         // ft_Sex
    {17, 52, 70, "{TEXT}", 2052},           // ft_Address
    {24, 158, 30, "{TEXT}", 2052},          // ft_Authority
    {25, 0, 30, "{TEXT}", 2052},            // ft_Surname_And_Given_Names
};

const FieldLayout& LayoutOf(int32_t type) {
  for (const FieldLayout& f : kFields) {
    if (f.type == type) return f;
  }
  return kFields[0];
}

std::u16string Utf16Le(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                         (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return text;
}

std::string LowBytes(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(static_cast<char>(c & 0xFF));
  return narrow;
}

std::u16string Trimmed(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return std::u16string();
  const size_t last = text.find_last_not_of(u" \t");
  return text.substr(first, last - first + 1);
}

std::string RecordBytes(const std::string& record) {
  Base64Decoder decoder(record);
  const std::string& bytes = decoder.Result();
  if (decoder.status() == Base64Decoder::Ok && !bytes.empty()) return bytes;
  return record;
}

// An owned deep copy of a container of the given type around `buffer`.
void AddOwnedCopy(common::container::RclHolder& holder, uint32_t resultType, void* buffer,
                  uint32_t length) {
  TResultContainer source{};
  source.result_type = resultType;
  source.buffer = static_cast<uint8_t*>(buffer);
  source.buf_length = length;
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  holder.addOwned(copy);
}

}  // namespace

std::u16string ChineseSexName(const std::string& code) {
  if (code == "0") return u"未知";
  if (code == "1") return u"男";
  if (code == "2") return u"女";
  return std::u16string();
}

std::u16string ChineseNationalityName(const std::string& code) {
  static const char16_t* const kGroups[] = {
      u"汉",     u"蒙古",   u"回",     u"藏",     u"维吾尔", u"苗",       u"彝",     u"壮",
      u"布依",   u"朝鲜",   u"满",     u"侗",     u"瑶",     u"白",       u"土家",   u"哈尼",
      u"哈萨克", u"傣",     u"黎",     u"傈僳",   u"佤",     u"畲",       u"高山",   u"拉祜",
      u"水",     u"东乡",   u"纳西",   u"景颇",   u"柯尔克孜", u"土",     u"达斡尔", u"仫佬",
      u"羌",     u"布朗",   u"撒拉",   u"毛南",   u"仡佬",   u"锡伯",     u"阿昌",   u"普米",
      u"塔吉克", u"怒",     u"乌孜别克", u"俄罗斯", u"鄂温克", u"德昂",   u"保安",   u"裕固",
      u"京",     u"塔塔尔", u"独龙",   u"鄂伦春", u"赫哲",   u"门巴",     u"珞巴",   u"基诺",
  };
  static_assert(sizeof(kGroups) / sizeof(kGroups[0]) == 56);
  int number = -1;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), number);
  if (error != std::errc() || end == code.data()) return std::u16string();
  if (number >= 1 && number <= 56) return kGroups[number - 1];
  if (number == 97) return u"其他";
  if (number == 98) return u"外国血统中国籍人士";
  return std::u16string();
}

void MakeChineseIdCardField(int32_t fieldType, const std::u16string& value,
                            TDocVisualExtendedField& field) {
  const FieldLayout& layout = LayoutOf(fieldType);
  setFieldTypeAndName(field, static_cast<uint32_t>(fieldType), std::string());
  field.wLCID = layout.lcid;
  const std::string text = UncheckedWStrToUtf8(Trimmed(value));
  // The terminator goes with the value, so an empty value is "" rather than none.
  field.SetValueBuffer(text.c_str(), static_cast<int32_t>(text.size()) + 1);
  field.SetFieldMask(layout.mask);
  field.InComparison = 1;
  field.FieldRect = TRect{800, 0, 0, 0};
}

void ParseChineseIdCardRecord(const std::string& record, common::container::RclHolder& holder) {
  const std::string bytes = RecordBytes(record);
  const std::string block = bytes.substr(kTextOffset, kTextSize);

  TDocVisualExtendedInfo fields{};
  try {
    for (const FieldLayout& layout : kFields) {
      std::u16string value = Utf16Le(block.substr(layout.offset, layout.size));
      if (layout.type == kFieldNationality) value = ChineseNationalityName(LowBytes(value));
      if (layout.type == kFieldSex) value = ChineseSexName(LowBytes(value));
      TDocVisualExtendedField made{};
      MakeChineseIdCardField(layout.type, value, made);
      TDocVisualExtendedField* added = fields.AddField();
      if (added != nullptr) added->CopyFrom(&made);
      made.Clear();
    }
    AddOwnedCopy(holder, kResultVisualOcrExtended, &fields, sizeof(TDocVisualExtendedInfo));
  } catch (...) {
    fields.Clear();
    throw;
  }
  fields.Clear();

  const std::string photo = bytes.substr(kPhotoOffset, kPhotoSize);
  TDocGraphicsInfo graphics{};
  graphics.pArrayFields = results::NewArray<TDocGraphicField>(1);
  graphics.nFields = 1;
  TDocGraphicField& portrait = graphics.pArrayFields[0];
  Base64Encoder encoder(photo.data(), photo.size());
  if (common::chipparser::readImageData(encoder.Result(), portrait) == 0) {
    AddOwnedCopy(holder, kResultGraphics, &graphics, sizeof(TDocGraphicsInfo));
  }
  FreeRawImageBlocks(portrait.image);
  results::DeleteArray(graphics.pArrayFields);
}
