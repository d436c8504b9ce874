#include "procmgr/helpers/page_inputs.h"

#include <ctime>
#include <map>

#include <opencv2/imgproc.hpp>

#include "common/dates/DateUtils.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/json_utils.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kVisualText = 17;
constexpr uint32_t kPdfText = 46;
constexpr uint32_t kDateOfIssue = 4;

}  // namespace

void normalizeRawImageChannels(RclHolder& holder) {
  std::vector<TResultContainer> sources;
  for (const TResultContainer& record : holder.copyContainerRecords()) {
    if (record.result_type != kRawImage || record.buffer == nullptr) continue;
    const auto& raw = *reinterpret_cast<const TRawImageContainer*>(record.buffer);
    const cv::Mat image = matFromRawImage(raw);
    if (image.empty()) continue;
    const bool monochrome = (record.light & kMonochromeLightMask) != 0;
    cv::Mat converted;
    if (monochrome && image.channels() == 3)
      cv::cvtColor(image, converted, cv::COLOR_BGR2GRAY);
    else if (!monochrome && image.channels() == 1)
      cv::cvtColor(image, converted, cv::COLOR_GRAY2BGR);
    if (converted.empty()) continue;
    auto* fresh = new TRawImageContainer(
        rawImageFromMat(converted, raw.bmi->bmiHeader.biXPelsPerMeter, raw.bmi->bmiHeader.biYPelsPerMeter));
    TResultContainer added{};
    added.result_type = kRawImage;
    added.light = record.light;
    added.buf_length = 8;
    added.page_idx = record.page_idx;
    added.buffer = reinterpret_cast<uint8_t*>(fresh);
    holder.addOwned(added);
    sources.push_back(record);
  }
  for (const TResultContainer& source : sources) holder.remove(source);
}

std::vector<PdfTextItem> getPdfTextItems(RclHolder& holder) {
  std::vector<PdfTextItem> items;
  const auto records = holder.findByType(kPdfText);
  if (records.empty()) return items;
  const Json::Value value = jsonFromCString(reinterpret_cast<const char*>(records.front()->buffer));
  if (!value.isArray()) return items;
  for (const Json::Value& element : value) {
    PdfTextItem item;
    item.rect = rectFromJsonValue(element["rect"]);
    item.text = element["text"].asString();
    items.push_back(std::move(item));
  }
  return items;
}

int32_t calendarDayNumber(int32_t day, int32_t month, int32_t year) {
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1) return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  if (seconds == static_cast<std::time_t>(-1) || tm.tm_mday != day) return 0;
  return 25570 + static_cast<int32_t>(seconds / 86400);
}

int32_t selectDocumentVariantByIssueDate(const TResultContainerList* list) {
  if (list == nullptr) return 0;
  RclHolder holder(list);
  Json::Value description;
  getDocumentJson(holder, description);
  if (description.isNull()) return 0;
  const Json::Value& variants = jsonValueByPath(description, "document|dIDList");
  if (!variants.isArray() || variants.empty()) return 0;
  std::vector<int32_t> ids;
  for (const Json::Value& v : variants) ids.push_back(jsonToInt32(v));
  std::map<int32_t, std::pair<int32_t, int32_t>> periods;
  collectIssuedPeriods(ids, periods);
  if (periods.empty()) return 0;
  const auto texts = holder.findByType(kVisualText);
  if (texts.empty() || texts.front()->buffer == nullptr) return 0;
  const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(texts.front()->buffer);
  if (info.pArrayFields == nullptr || info.nFields == 0) return 0;
  const TDocVisualExtendedField* issue = nullptr;
  for (uint32_t i = 0; i < info.nFields && issue == nullptr; ++i)
    if (info.pArrayFields[i].FieldType == kDateOfIssue) issue = &info.pArrayFields[i];
  if (issue == nullptr || issue->Buf_Text == nullptr || issue->FieldMask == nullptr || issue->Buf_Text[0] == 0 ||
      issue->FieldMask[0] == 0)
    return 0;
  int32_t day = -1, month = -1, year = -1;
  bool filler = false, defaulted = false;
  if (dateutils::ParseDateWithMask(issue->Buf_Text, issue->FieldMask, day, month, year, filler, defaulted, 0) !=
      dateutils::kParseOk)
    return 0;
  int32_t t = 0;
  // A four-digit year is kept whole: cut to two digits, a 1999 issue date
  // would read as 2099 and fall outside every period of issue.
  if (year >= 100) {
    t = calendarDayNumber(day, month, year);
  } else if (year >= 0) {
    // Two digits: this century unless that puts the date after today.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int32_t today = calendarDayNumber(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    t = calendarDayNumber(day, month, 2000 + year);
    if (t > today) t = calendarDayNumber(day, month, 1900 + year);
  }
  if (t == 0) return 0;
  for (const auto& [id, period] : periods)
    if ((period.first == 0 || t >= period.first) && (period.second == 0 || t <= period.second)) return id;
  return 0;
}

}  // namespace rclhelp
