/*
 * Answers questions about result containers by scanning them in order and reinterpreting a buffer
 * according to its result type. List queries collect pointers into the list and narrow them with
 * keepPointers; the filters on record vectors go through keepRecords and return new structs.
 * Chosen candidates feed the document identifiers, which hasExpiryException combines with visual
 * and MRZ fields to reach its verdict. Nothing is cached, so each call sees the containers as they
 * are at that moment. The pointers handed out refer to the callers' containers and buffers, and a
 * few setters write through them.
 */
#include "procmgr/container_queries.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "procmgr/container_helpers.h"
#include "results/rcl_holder.h"
#include "results/records/chip_data_records.h"
#include "results/records/visual_field_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzText = 3;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kVisualText = 17;
constexpr uint32_t kImageQuality = 30;
constexpr uint32_t kProcessParams = 51;
// Page value that pageIndicesOfList leaves out. The page filters give it no special treatment and
// match it like any other number.
constexpr uint32_t kNoPage = 255;

bool usable(const TResultContainerList* list) { return list != nullptr && list->Count != 0 && list->List != nullptr; }

bool contains(const std::vector<uint32_t>& types, uint32_t type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Returns copies of the structs, so setting a field such as page_idx on a kept record does not
// change the input record.
template <class Keep>
std::vector<TResultContainer> keepRecords(const std::vector<TResultContainer>& records, Keep keep) {
  std::vector<TResultContainer> kept;
  for (const TResultContainer& r : records)
    if (keep(r)) kept.push_back(r);
  return kept;
}

// Drops null entries before the predicate runs, so predicates may take a reference. The kept
// pointers are the original ones, and writes through them reach the source containers.
template <class Keep>
std::vector<TResultContainer*> keepPointers(const std::vector<TResultContainer*>& containers, Keep keep) {
  std::vector<TResultContainer*> kept;
  for (TResultContainer* c : containers)
    if (c != nullptr && keep(*c)) kept.push_back(c);
  return kept;
}

// Finds by type alone: the field returned may have no text, so callers test Buf_Text themselves
// where it matters. The pointer leads into the array of `info`.
const TDocVisualExtendedField* firstField(const TDocVisualExtendedInfo& info, uint32_t type) {
  if (info.pArrayFields == nullptr) return nullptr;
  for (uint32_t i = 0; i < info.nFields; ++i)
    if (info.pArrayFields[i].FieldType == type) return &info.pArrayFields[i];
  return nullptr;
}

// Whether any field of the type, in any visual text result, has a text: a
// repeated field type may carry its text in a later field than the first.
bool visualFieldWithText(RclHolder& holder, uint32_t type) {
  for (TResultContainer* c : holder.findByType(kVisualText)) {
    if (c->buffer == nullptr) continue;
    const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    if (info.pArrayFields == nullptr) continue;
    for (uint32_t i = 0; i < info.nFields; ++i)
      if (info.pArrayFields[i].FieldType == type && info.pArrayFields[i].Buf_Text != nullptr) return true;
  }
  return false;
}

// Gives distinct pages in ascending order, which lets callers take front() as the smallest and
// back() as the largest. Pages 2, 255, 0, 2 give {0, 2}.
std::vector<int32_t> pageIndicesOfList(const TResultContainerList* list) {
  std::vector<int32_t> pages;
  if (!usable(list)) return pages;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const uint32_t page = list->List[i].page_idx;
    if (page == kNoPage) continue;
    if (std::find(pages.begin(), pages.end(), static_cast<int32_t>(page)) == pages.end())
      pages.push_back(static_cast<int32_t>(page));
  }
  // Compares as unsigned because page_idx is unsigned: a page above the int32_t range turns
  // negative in the vector but still sorts last.
  std::sort(pages.begin(), pages.end(),
            [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); });
  return pages;
}

}  // namespace

// The first match in list order wins. The result points into the list's own array, so it can be
// used to modify the container even though the list is passed as const.
TResultContainer* findContainerInList(const TResultContainerList* list, uint32_t resultType) {
  if (!usable(list)) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == resultType) return &list->List[i];
  return nullptr;
}

uint8_t* findContainerBufferInList(const TResultContainerList* list, uint32_t resultType) {
  TResultContainer* c = findContainerInList(list, resultType);
  return c != nullptr ? c->buffer : nullptr;
}

std::vector<TResultContainer*> getAllFromList(const TResultContainerList* list) {
  std::vector<TResultContainer*> all;
  if (!usable(list)) return all;
  for (uint32_t i = 0; i < list->Count; ++i) all.push_back(&list->List[i]);
  return all;
}

std::vector<TResultContainer*> findContainersInList(const TResultContainerList* list, uint32_t resultType) {
  return keepPointers(getAllFromList(list), [&](const TResultContainer& c) { return c.result_type == resultType; });
}

std::vector<TResultContainer*> findContainersByTypeAndPage(const TResultContainerList* list, uint32_t resultType,
                                                           uint32_t pageIndex) {
  return keepPointers(getAllFromList(list), [&](const TResultContainer& c) {
    return c.result_type == resultType && c.page_idx == pageIndex;
  });
}

// Entries here are pointers and may be null, so each is tested before its type is read.
std::vector<TResultContainer*> findContainersInPointersList(const TResultContainerPointersList* list,
                                                            uint32_t resultType) {
  std::vector<TResultContainer*> found;
  if (list == nullptr || list->List == nullptr) return found;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i] != nullptr && list->List[i]->result_type == resultType) found.push_back(list->List[i]);
  return found;
}

// Chosen containers without a buffer are passed over, and the first one with a buffer decides. A
// result of 0 can mean that there is no candidate or that its ID is 0.
int32_t getChosenDocumentId(const TResultContainerList* list) {
  for (TResultContainer* c : findContainersInList(list, kChosenCandidate))
    if (c->buffer != nullptr) return reinterpret_cast<const TOneCandidate*>(c->buffer)->ID;
  return 0;
}

// The candidates stay in their containers' buffers; the pointers are valid only as long as those
// buffers are.
std::vector<TOneCandidate*> getChosenCandidates(const TResultContainerList* list) {
  std::vector<TOneCandidate*> candidates;
  for (TResultContainer* c : findContainersInList(list, kChosenCandidate))
    if (c->buffer != nullptr) candidates.push_back(reinterpret_cast<TOneCandidate*>(c->buffer));
  return candidates;
}

// Keeps list order and repeated identifiers, one for each chosen container that has a buffer.
std::vector<int32_t> getChosenDocumentIds(RclHolder& holder) {
  std::vector<int32_t> ids;
  for (TOneCandidate* c : getChosenCandidates(&holder.list())) ids.push_back(c->ID);
  return ids;
}

// Only the first chip-reading container that has a buffer is searched. In it, the first field with
// the wanted type and a buffer settles the answer, even when its contents are empty.
std::string getChipDataGroupText(const TResultContainerList* list, int32_t group) {
  for (TResultContainer* c : findContainersInList(list, 104)) {
    if (c->buffer == nullptr) continue;
    const auto* groups = reinterpret_cast<const TDocBinaryInfo*>(c->buffer);
    for (uint32_t i = 0; groups->pArrayFields != nullptr && i < groups->nFields; ++i) {
      const TDocBinaryField& f = groups->pArrayFields[i];
      if (static_cast<int32_t>(f.FieldType) != group || f.Buffer == nullptr) continue;
      switch (group) {
        // These groups are read as RFIDDataGroupText and the next set as RFIDDataGroupContents.
        // The group number alone selects the layout, so a number placed in the wrong set would
        // make the buffer be read as the wrong struct.
        case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 110: case 111: {
          const auto* text = reinterpret_cast<const RFIDDataGroupText*>(f.Buffer);
          return text->Contents.Data ? std::string(text->Contents.Data, text->Contents.Length) : std::string();
        }
        case 13: case 113: case 114: case 115: case 116: case 118: {
          // The string is built from pointer and length, so zero bytes inside the contents are
          // kept.
          const auto* contents = reinterpret_cast<const RFIDDataGroupContents*>(f.Buffer);
          return contents->Contents.Data
                     ? std::string(reinterpret_cast<const char*>(contents->Contents.Data), contents->Contents.Length)
                     : std::string();
        }
        // A group in neither set has no known layout here and gives an empty string, even when its
        // field was found.
        default:
          return {};
      }
    }
    // Reached when the first container with a buffer has no matching field; later containers are
    // deliberately not tried.
    break;
  }
  return {};
}

int32_t getFirstChosenDocumentId(RclHolder& holder) {
  const auto ids = getChosenDocumentIds(holder);
  return ids.empty() ? 0 : ids.front();
}

double getMinCandidateProbability(const TResultContainerList* list) {
  const auto candidates = getChosenCandidates(list);
  if (candidates.empty()) return 0;
  // Starting from the largest double makes the first candidate always replace it; probabilities
  // 0.75 and 0.5 give 0.5. The empty case has to return earlier, or this start value would be the
  // answer.
  double least = std::numeric_limits<double>::max();
  for (const TOneCandidate* c : candidates) least = std::min(least, static_cast<double>(c->P));
  return least;
}

// Changes the image headers in place, so everyone sharing these containers sees the new
// resolution. Containers without a buffer or a bitmap header are skipped, and the result is 0 all
// the same.
int32_t setImagesResolution(const TResultContainerList* list, int32_t pixelsPerMetre) {
  for (TResultContainer* c : findContainersInList(list, kRawImage)) {
    if (c->buffer == nullptr) continue;
    auto* image = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (image->bmi == nullptr) continue;
    image->bmi->bmiHeader.biXPelsPerMeter = pixelsPerMetre;
    image->bmi->bmiHeader.biYPelsPerMeter = pixelsPerMetre;
  }
  return 0;
}

// Unlike the page query, no value is left out and the order is signed: an index of 0xFFFFFFFF
// becomes -1 and comes first.
std::vector<int32_t> getListIndices(const std::vector<TResultContainer*>& containers) {
  std::vector<int32_t> indices;
  for (const TResultContainer* c : containers) {
    if (c == nullptr) continue;
    const auto index = static_cast<int32_t>(c->list_idx);
    if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
  }
  std::sort(indices.begin(), indices.end());
  return indices;
}

int32_t getMaxPageIndexOfList(const TResultContainerList* list) {
  const auto pages = pageIndicesOfList(list);
  return pages.empty() ? 0 : pages.back();
}

int32_t getFirstPageIndexOfList(const TResultContainerList* list) {
  const auto pages = pageIndicesOfList(list);
  return pages.empty() ? 0 : pages.front();
}

// Every pointer must be non-null, since each is dereferenced without the test that keepPointers
// makes. Passing the result of one of the pointer filters meets this.
std::vector<TResultContainer> toContainerRecords(const std::vector<TResultContainer*>& containers) {
  std::vector<TResultContainer> records;
  records.reserve(containers.size());
  for (const TResultContainer* c : containers) records.push_back(*c);
  return records;
}

// Compares the whole light word, so a container whose light merely shares bits with `light` is not
// kept.
std::vector<TResultContainer> filterByLight(const std::vector<TResultContainer>& records, uint32_t light) {
  return keepRecords(records, [&](const TResultContainer& c) { return c.light == light; });
}

std::vector<TResultContainer> filterByResultType(const std::vector<TResultContainer>& records, uint32_t type) {
  return keepRecords(records, [&](const TResultContainer& c) { return c.result_type == type; });
}

std::vector<TResultContainer> filterByResultTypes(const std::vector<TResultContainer>& records,
                                                  const std::vector<uint32_t>& types) {
  return keepRecords(records, [&](const TResultContainer& c) { return contains(types, c.result_type); });
}

// With an empty type list nothing is kept, whereas excludeResultTypes then keeps every non-null
// container.
std::vector<TResultContainer*> filterContainersByResultTypes(const std::vector<TResultContainer*>& containers,
                                                             const std::vector<uint32_t>& types) {
  return keepPointers(containers, [&](const TResultContainer& c) { return contains(types, c.result_type); });
}

std::vector<TResultContainer*> excludeResultTypes(const std::vector<TResultContainer*>& containers,
                                                  const std::vector<uint32_t>& types) {
  return keepPointers(containers, [&](const TResultContainer& c) { return !contains(types, c.result_type); });
}

// XML_length holds the exposure only while XML_buffer is null. Reading it directly would take the
// length of an XML text for an exposure.
uint32_t containerExposure(const TResultContainer& container) {
  return container.XML_buffer == nullptr ? container.XML_length : 0;
}

std::vector<TResultContainer> filterByExposure(const std::vector<TResultContainer>& records, uint32_t exposure) {
  return keepRecords(records, [&](const TResultContainer& c) { return containerExposure(c) == exposure; });
}

// Ordinary means exposure 0, which includes every container that carries XML text.
std::vector<TResultContainer*> filterOrdinaryExposure(const std::vector<TResultContainer*>& containers) {
  return keepPointers(containers, [](const TResultContainer& c) { return containerExposure(c) == 0; });
}

std::vector<TResultContainer> filterByPageIndex(const std::vector<TResultContainer>& records, uint32_t page) {
  return keepRecords(records, [&](const TResultContainer& c) { return c.page_idx == page; });
}

std::vector<TResultContainer> filterByListIndex(const std::vector<TResultContainer>& records, uint32_t index) {
  return keepRecords(records, [&](const TResultContainer& c) { return c.list_idx == index; });
}

void setListIndexOfContainers(const std::vector<TResultContainer*>& containers, uint32_t listIndex) {
  for (TResultContainer* c : containers)
    if (c != nullptr) c->list_idx = listIndex;
}

void setPageIndexOfContainers(const std::vector<TResultContainer*>& containers, uint32_t pageIndex) {
  for (TResultContainer* c : containers)
    if (c != nullptr) c->page_idx = pageIndex;
}

// The record is reset first, so nothing of its earlier contents, such as an XML buffer or page
// index, remains. It only points at `buffer`, which must stay alive as long as the record is used.
void makeContainerRecord(TResultContainer& record, uint32_t resultType, void* buffer, uint32_t length) {
  record = TResultContainer{};
  record.result_type = resultType;
  record.buffer = static_cast<uint8_t*>(buffer);
  record.buf_length = length;
}

// The table is searched for the exact light value; a combination of lights needs its own entry or
// gets the fallback.
int32_t lightRank(const TResultContainer& container, const std::unordered_map<uint32_t, int32_t>& ranks,
                  int32_t fallback) {
  const auto found = ranks.find(container.light);
  return found != ranks.end() ? found->second : fallback;
}

Json::Value getProcessParamsFromList(const TResultContainerList* list) {
  const TResultContainer* c = findContainerInList(list, kProcessParams);
  if (c == nullptr || c->buffer == nullptr) return Json::Value();
  // The buffer of this result type holds a Json::Value object, not JSON text, so it is copied and
  // not parsed.
  return *reinterpret_cast<const Json::Value*>(c->buffer);
}

std::vector<TImageQualityCheck*> getImageQualityChecks(RclHolder& holder) {
  std::vector<TImageQualityCheck*> checks;
  for (TResultContainer* c : holder.findByType(kImageQuality)) {
    const auto* list = reinterpret_cast<const TImageQualityCheckList*>(c->buffer);
    // A container without a buffer or without a check array adds nothing, and the search goes on
    // with the next one.
    if (list == nullptr || list->List == nullptr) continue;
    for (uint32_t i = 0; i < list->Count; ++i) checks.push_back(list->List[i]);
  }
  return checks;
}

// Tests run from the visual fields to the MRZ results, and the first that holds ends the search.
// The document identifiers count only inside the MRZ loop, so without an MRZ result that has a
// buffer only a renewal field can give true.
bool hasExpiryException(RclHolder& holder) {
  constexpr uint32_t kExpiry = 3, kIssue = 4, kFirstRenewal = 511, kSecondRenewal = 512;
  constexpr uint32_t kBulgarianExpiry = 0x4020003;
  for (TResultContainer* c : holder.findByType(kVisualText)) {
    if (c->buffer == nullptr) continue;
    const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    // The presence of either renewal field is enough; its text is not looked at.
    if (firstField(info, kFirstRenewal) != nullptr || firstField(info, kSecondRenewal) != nullptr) return true;
  }
  const std::vector<int32_t> ids = getChosenDocumentIds(holder);
  // Matches any of the chosen identifiers, not just the first, so two conditions can be met by
  // different candidates.
  const auto has = [&](int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  static constexpr int32_t kLenientValidity[] = {746160579, 813469864, 813470448, 813472287, 2017819109};
  for (TResultContainer* c : holder.findByType(kMrzText)) {
    if (c->buffer == nullptr) continue;
    const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    const TDocVisualExtendedField* expiry = firstField(info, kExpiry);
    // The marker may stand anywhere in the mask, but the field must also have a text. strstr needs
    // a valid string, hence the null test before it.
    if (expiry != nullptr && expiry->Buf_Text != nullptr && expiry->FieldMask != nullptr &&
        std::strstr(expiry->FieldMask, "(UNLIMITED)") != nullptr)
      return true;
    const TDocVisualExtendedField* issue = firstField(info, kIssue);
    if (has(1320585923) && issue != nullptr && issue->Buf_Text != nullptr) return true;
    // Both identifiers must be among the chosen ones. The field is looked for in the visual
    // results, not in the MRZ result at hand.
    if (has(1709395980) && has(1709395839) && visualFieldWithText(holder, kBulgarianExpiry)) return true;
    // Here the expiry field needs no text: a Validity other than 1 together with any one of the
    // listed documents is enough.
    if (expiry != nullptr && expiry->Validity != 1 &&
        std::any_of(std::begin(kLenientValidity), std::end(kLenientValidity), has))
      return true;
  }
  return false;
}

// Equal rectangles are accepted before any area is computed, so two identical empty ones also
// count as overlapping. Otherwise a small rectangle inside a large one passes through its own
// area: 10x10 inside 100x100 shares 100, which exceeds 0.5 * 100.
bool isRectOverlapping(const TRect& a, const TRect& b, double fraction) {
  if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom) return true;
  const auto area = [](const TRect& r) {
    // Clamping each side to 0 makes disjoint rectangles share nothing; without it, two negative
    // sides would multiply to a positive area. The cast on the first factor makes the product a
    // double, so large sides do not overflow an int.
    return static_cast<double>(std::max(0, r.right - r.left)) * std::max(0, r.bottom - r.top);
  };
  const TRect cut{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
  const double shared = area(cut);
  // The comparison is strict. For {0, 0, 10, 10} and {5, 0, 15, 10} the shared area is 50: a
  // fraction of 0.5 gives false, 0.4 gives true.
  return shared > fraction * area(a) || shared > fraction * area(b);
}

}  // namespace rclhelp
