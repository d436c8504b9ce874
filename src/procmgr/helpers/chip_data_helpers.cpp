/*
 * Finds the chip session record inside a result list and reads the text of a driving-licence file
 * from it. Both functions start at the first chip binary data result and look through its fields
 * for a session entry, but they treat the entry's length differently. The file text is reached by
 * following the session to its applications and the application to its files, with each link
 * checked before use. A returned session points into the list's own buffer and is valid only as
 * long as that buffer.
 */
#include "procmgr/helpers/chip_data_helpers.h"

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "results/codecs/base64.h"
#include "results/rcl_holder.h"
#include "results/records/chip_data_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kChipBinaryData = 104;
constexpr uint32_t kSessionEntry = 701;
constexpr uint32_t kEdlApplication = 4;

const TDocBinaryInfo* firstChipBinaryData(const TResultContainerList* list) {
  if (list == nullptr || list->List == nullptr) return nullptr;
  // The first result of the type decides, even when its buffer is null; a later one is not tried.
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == kChipBinaryData)
      return reinterpret_cast<const TDocBinaryInfo*>(list->List[i].buffer);
  return nullptr;
}

// The list stores its items as integer addresses, which are turned back into pointers here. The
// index must be below Count, and an item may be null, so callers test the result.
template <typename Record>
const Record* listItem(const RFIDList* list, uint32_t index) {
  return reinterpret_cast<const Record*>(static_cast<uintptr_t>(list->Items[index]));
}

}  // namespace

const TRFID_Session_Access* getRfidSessionData(const TResultContainerList* list) {
  const TDocBinaryInfo* info = firstChipBinaryData(list);
  if (info == nullptr || info->pArrayFields == nullptr) return nullptr;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocBinaryField& entry = info->pArrayFields[i];
    // The length must match exactly here, and an entry that does not fit is passed over in favour
    // of a later one. getEdlFileText accepts a longer payload but gives up at the first session
    // entry that is too short.
    if (entry.FieldType == kSessionEntry && entry.Buffer != nullptr &&
        entry.Buf_Length == kRFIDSessionAccessPublicSize)
      return reinterpret_cast<const TRFID_Session_Access*>(entry.Buffer);
  }
  return nullptr;
}

void getEdlFileText(common::container::RclHolder& holder, uint32_t fileType, std::string& text) {
  const TDocBinaryInfo* info = firstChipBinaryData(&holder.list());
  if (info == nullptr || info->pArrayFields == nullptr) return;
  const TRFID_Session_Access* session = nullptr;
  for (uint32_t i = 0; i < info->nFields && session == nullptr; ++i) {
    const TDocBinaryField& entry = info->pArrayFields[i];
    if (entry.FieldType != kSessionEntry) continue;
    // Only the first session entry counts; a payload shorter than the
    // session record is not read as one.
    if (entry.Buffer == nullptr || entry.Buf_Length < kRFIDSessionAccessPublicSize) return;
    session = reinterpret_cast<const TRFID_Session_Access*>(entry.Buffer);
  }
  if (session == nullptr || session->Applications == nullptr || session->Applications->Items == nullptr) return;
  const TRFIDApplication* application = nullptr;
  for (uint32_t i = 0; i < session->Applications->Count && application == nullptr; ++i) {
    const auto* candidate = listItem<TRFIDApplication>(session->Applications, i);
    if (candidate != nullptr && candidate->Type == kEdlApplication) application = candidate;
  }
  if (application == nullptr || application->Files == nullptr || application->Files->Items == nullptr) return;
  for (uint32_t i = 0; i < application->Files->Count; ++i) {
    const auto* file = listItem<TRFIDDataFile>(application->Files, i);
    // A file of the right type without data does not end the search, so a later one of the same
    // type can still supply the text.
    if (file == nullptr || file->Type != fileType || file->FileData.Data == nullptr || file->FileData.Length == 0)
      continue;
    // The copy takes the stated length, so zero bytes inside the data are kept.
    std::string bytes(reinterpret_cast<const char*>(file->FileData.Data), file->FileData.Length);
    Base64Decoder decoder(bytes);
    decoder.Decode();
    // Content that fails to decode, or decodes to nothing, is taken as plain text.
    if (decoder.status() == Base64Decoder::Ok && !decoder.Result().empty())
      text = decoder.Result();
    else
      text = std::move(bytes);
    return;
  }
}

}  // namespace rclhelp
