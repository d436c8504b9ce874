// Page ordering and page reassignment.
#include "procmgr/page_order.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include <json/value.h>

#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_detector_records.h"

namespace rclhelp {
namespace {

using common::container::getPageIndicesOfList;
using common::container::splitRclByPages;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kPdfText = 46;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kFaceDetection = 97;
constexpr uint32_t kMainDocumentInfo = 98;
constexpr uint32_t kNoPage = 255;

bool isDocumentWide(uint32_t type) {
  switch (type) {
    case 15: case 36: case 37: case 33: case 16: case 98: case 51: case 95: case 75: case 82: case 111: case 114:
      return true;
    default: return false;
  }
}

bool isPersonResult(uint32_t type) { return type == 35 || type == 32 || type == 38 || type == 34; }

int32_t firstChosenId(RclHolder& page) {
  const std::vector<int32_t> ids = getChosenDocumentIds(page);
  return ids.empty() ? 0 : ids.front();
}

uint32_t pageOf(const RclHolder& part) { return part.list().Count > 0 ? part.list().List[0].page_idx : kNoPage; }

struct PageEntry {
  int32_t key;
  int32_t flag;
  int32_t oldPage;
};

}  // namespace

int32_t findMainPageByRecognTag(RclHolder& holder) {
  const auto pages = splitRclByPages(holder, getPageIndicesOfList(holder.list()));
  if (pages.size() < 2) return -1;
  int32_t match = -1;
  for (const auto& page : pages) {
    if (firstChosenId(*page) == 0) continue;
    Json::Value description;
    getDocumentJson(*page, description);
    if (description.isNull()) continue;
    const Json::Value& document = std::as_const(description)["document"];
    const Json::Value& tag = document.isObject() ? document["recognTag"] : Json::Value::nullSingleton();
    const int32_t value = tag.isInt() ? tag.asInt() : 0;
    if (value != 0) continue;
    if (match != -1) return -1;
    match = static_cast<int32_t>(pageOf(*page));
  }
  return match;
}

int32_t findMainPageByDocumentName(RclHolder& holder) {
  for (const auto& page : splitRclByPages(holder, getPageIndicesOfList(holder.list()))) {
    const TOneCandidate* candidate = nullptr;
    for (TResultContainer* c : page->findByType(kChosenCandidate))
      if (c->buffer != nullptr) {
        candidate = reinterpret_cast<const TOneCandidate*>(c->buffer);
        break;
      }
    if (candidate == nullptr || candidate->DocumentName == nullptr || candidate->DocumentName[0] == '\0') continue;
    // A word at the end of the name counts as one followed by a space
    // ("PASSPORT DATA PAGE" names a page).
    std::string name = std::string(candidate->DocumentName) + " ";
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::toupper(ch); });
    if (name.find(" SIDE ") == std::string::npos && name.find(" PAGE ") == std::string::npos &&
        name.find(" COVER") == std::string::npos)
      return static_cast<int32_t>(pageOf(*page));
  }
  return -1;
}

int32_t findMainPageByFace(RclHolder& holder) {
  int32_t result = -1;
  int32_t bestProbability = 0;
  double bestSize = 0;
  for (TResultContainer* c : holder.findByType(kFaceDetection)) {
    if (c->buffer == nullptr) continue;
    double area = 0;
    for (TResultContainer* image : holder.findByTypeAndPage(kRawImage, c->page_idx)) {
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(image->buffer);
      if (raw == nullptr || raw->bmi == nullptr) continue;
      const double w = std::abs(raw->bmi->bmiHeader.biWidth), h = std::abs(raw->bmi->bmiHeader.biHeight);
      area = w * h;
      if (w != 0 && h != 0) break;
    }
    const auto* faces = reinterpret_cast<const TFaceDetectionResult*>(c->buffer);
    for (int32_t i = 0; i < faces->Count && faces->Res != nullptr; ++i) {
      const TFaceDetectionItem& face = faces->Res[i];
      const double size = area == 0 ? 0
                                    : std::abs(double(face.FaceRect.right) - face.FaceRect.left) *
                                          std::abs(double(face.FaceRect.top) - face.FaceRect.bottom) / area;
      if (face.Probability > bestProbability || size > bestSize) {
        bestProbability = face.Probability;
        bestSize = size;
        result = static_cast<int32_t>(c->page_idx);
      }
    }
  }
  return result;
}

int32_t findPageWithPortraitField(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kGraphics)) {
    if (c->buffer == nullptr) continue;
    const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
    for (uint32_t i = 0; i < info->nFields && info->pArrayFields != nullptr; ++i)
      if (info->pArrayFields[i].FieldType == kGraphicFieldPortrait) return static_cast<int32_t>(c->page_idx);
  }
  return -1;
}

void joinPagesOfRequestImages(RclHolder& holder) {
  // The pages that hold images, and the page each request entry's images
  // went to (kNoPage when they went to more than one).
  std::map<uint32_t, uint32_t> pageOfEntry;
  std::set<uint32_t> imagePages;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    if (c->page_idx == kNoPage) continue;
    imagePages.insert(c->page_idx);
    const auto [it, added] = pageOfEntry.emplace(c->list_idx, c->page_idx);
    if (!added && it->second != c->page_idx) it->second = kNoPage;
  }
  std::set<uint32_t> candidatePages;
  for (TResultContainer* c : holder.findByType(kChosenCandidate)) candidatePages.insert(c->page_idx);
  for (TResultContainer* c : holder.getAll()) {
    const uint32_t page = c->page_idx;
    if (page == kNoPage || imagePages.count(page) != 0 || candidatePages.count(page) != 0) continue;
    const auto it = pageOfEntry.find(page);
    if (it != pageOfEntry.end() && it->second != kNoPage) c->page_idx = it->second;
  }
}

void reorderPagesByMainPage(RclHolder& holder) {
  joinPagesOfRequestImages(holder);
  std::vector<PageEntry> entries;
  bool hasMain = false;
  if (const int32_t c = findMainPageByRecognTag(holder); c != -1) {
    entries.push_back({0, 0, c});
  } else if (const int32_t h = findMainPageByDocumentName(holder); h != -1) {
    entries.push_back({0, 0, h});
  } else {
    int32_t l = findMainPageByFace(holder);
    if (l == -1) l = findPageWithPortraitField(holder);
    bool mrzPage = false, decisive = false;
    int32_t o = -1, m = 0;
    const std::vector<TResultContainer*> detectors = holder.findByType(kMrzDetector);
    if (!detectors.empty()) {
      mrzPage = true;
      o = static_cast<int32_t>(detectors.front()->page_idx);
      if (const auto* d = reinterpret_cast<const TResultMRZDetector*>(detectors.front()->buffer)) {
        if (d->MRZFormat == 2) decisive = true;
        else if (d->MRZFormat == 0) m = d->MRZRowsNum != 1 ? 1 : 0;
      }
    }
    if (decisive || (l == -1 && mrzPage))
      entries.push_back({0, m, o});
    else if (l != -1)
      entries.push_back({0, 0, l});
  }
  hasMain = !entries.empty();

  RclHolder paged;
  for (TResultContainer* c : holder.getAll())
    if (!isDocumentWide(c->result_type)) paged.add(*c);
  for (const auto& page : splitRclByPages(paged, getPageIndicesOfList(paged.list()))) {
    const int32_t index = static_cast<int32_t>(pageOf(*page));
    if (hasMain && index == entries.front().oldPage) continue;
    int32_t key = firstChosenId(*page);
    if (key == 0) key = page->hasType(kRawImage) ? 0x7FFFFFFE : 0x7FFFFFFF;
    entries.push_back({key, -1, index});
  }
  if (entries.size() > 1) {
    std::stable_sort(entries.begin() + (hasMain ? 1 : 0), entries.end(),
                     [](const PageEntry& a, const PageEntry& b) { return a.key < b.key; });
    if (entries.front().flag == 1) std::swap(entries[0], entries[1]);
  }
  for (size_t i = 0; i < entries.size(); ++i) entries[i].flag = static_cast<int32_t>(i);
  if (entries.size() == 1 && entries.front().oldPage == 0) return;

  TResultContainerList& list = holder.list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    if (isDocumentWide(c.result_type)) {
      c.page_idx = 0;
    } else if (isPersonResult(c.result_type)) {
      c.page_idx = kNoPage;
    } else {
      uint32_t page = 0;
      for (const PageEntry& e : entries)
        if (static_cast<uint32_t>(e.oldPage) == c.page_idx) {
          page = static_cast<uint32_t>(e.flag);
          break;
        }
      c.page_idx = page;
    }
  }
}

void alignFaceDetectionPage(RclHolder& holder) {
  const std::vector<TResultContainer*> candidates = holder.findByType(kChosenCandidate);
  if (candidates.empty()) return;
  const uint32_t page = candidates.front()->page_idx;
  for (TResultContainer* c : holder.findByType(kFaceDetection)) c->page_idx = page;
}

void setPageIndicesFromCandidateIds(RclHolder& holder) {
  for (const auto& part : splitRclByPages(holder, getPageIndicesOfList(holder.list()))) {
    const int32_t b = firstChosenId(*part);
    if (b == 0) continue;
    const uint32_t c = pageOf(*part);
    const auto target = static_cast<uint32_t>(b);
    for (TResultContainer* container : holder.findByPage(c)) {
      container->page_idx = target;
      if (container->result_type != kMainDocumentInfo || container->buffer == nullptr) continue;
      auto* info = reinterpret_cast<TMainDocumentInfo*>(container->buffer);
      for (uint32_t k = 0; k < info->ChildCount && info->ChildDocumentsList != nullptr; ++k) {
        // The entry's second member is the page the document was seen on
        // (-1 not yet).
        uint32_t& page = info->ChildDocumentsList[k].Processed;
        if (page == c) page = target;
        else if (page == target) page = c;
      }
    }
  }
}

void assignPdfTextPage(RclHolder& holder) {
  for (uint32_t page : getPageIndicesOfList(holder.list())) {
    bool found = false;
    for (TResultContainer* c : holder.findByTypeAndPage(kDocumentPosition, page))
      if (c->buffer != nullptr) found = true;
    if (!found) continue;
    for (TResultContainer* c : holder.findByType(kPdfText)) c->page_idx = page;
    return;
  }
}

}  // namespace rclhelp
