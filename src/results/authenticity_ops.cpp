// Operations shared by the authenticity checks on their result records:
// list and check maintenance, the aggregation of element results and the
// merging of marked rectangles into an element's areas.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"

using results::ArrayCount;
using results::DeleteArray;
using results::NewArray;

namespace {

bool ValidRect(const TRect& r) {
  return r.left >= 0 && r.top >= 0 && r.right >= 0 && r.bottom >= 0 && r.left < r.right &&
         r.top < r.bottom;
}

bool Within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

bool Near(int64_t a, int64_t b) { return std::llabs(a - b) < 20; }

uint16_t ElementResultOf(const void* element) {
  uint16_t result;
  std::memcpy(&result, element, sizeof result);
  return result;
}

}  // namespace

void TAuthenticityCheckList::Clear() {
  Count = 0;
  DeleteArray(List);
  List = nullptr;
}

int32_t TAuthenticityCheckList::Add(TAuthenticityCheckResult* check) {
  if (!check) return -1;
  int32_t count = Count < 0 ? 0 : Count;
  auto** list = NewArray<TAuthenticityCheckResult*>(static_cast<size_t>(count) + 1);
  if (List && count) std::memcpy(list, List, static_cast<size_t>(count) * sizeof *list);
  DeleteArray(List);
  list[count] = check;
  List = list;
  Count = count + 1;
  return 0;
}

void TAuthenticityCheckResult::Clear() {
  DeleteArray(List);
  List = nullptr;
  Type = 0;
  Result = 2;
  Count = 0;
}

int32_t TAuthenticityCheckResult::Reserve(int32_t count) {
  if (Count >= count) return 0;
  void** list = NewArray<void*>(static_cast<size_t>(count));
  if (List && Count > 0) std::memcpy(list, List, static_cast<size_t>(Count) * sizeof *list);
  DeleteArray(List);
  List = list;
  return 0;
}

int32_t TAuthenticityCheckResult::RemoveAt(int32_t index) {
  if (index < 0 || index >= Count || !List) return -1;
  if (Count == 1) {
    Clear();
    return 0;
  }
  void** list = NewArray<void*>(static_cast<size_t>(Count) - 1);
  for (int32_t i = 0, j = 0; i < Count; ++i)
    if (i != index) list[j++] = List[i];
  DeleteArray(List);
  List = list;
  --Count;
  return 0;
}

int32_t TAuthenticityCheckResult::UpdateResult() {
  Result = -1;
  if (!List) return 0;
  for (int32_t i = 0; i < Count; ++i) {
    if (!List[i]) continue;
    switch (ElementResultOf(List[i])) {
      case 0:
        Result = 0;
        break;
      case 1:
        if (Result != 0 && Result != 2) Result = 1;
        break;
      case 2:
        // A barcode format check is decided by its first element with a
        // result; other checks become "not done" unless an error was found.
        if (Type == 0x10000 ? (Result != 0 && Result != 1) : Result != 0) Result = 2;
        break;
      default:
        break;
    }
  }
  // Infrared visibility and liveness list their passed elements first,
  // keeping the order within the passed and within the other elements.
  if (Type == 32 || Type == 0x200000)
    std::stable_partition(List, List + Count, [](void* e) { return e != nullptr && ElementResultOf(e) == 1; });
  return 0;
}

int32_t FreeNestedResultArrays(TAreaArray& areas) {
  DeleteArray(areas.List);
  size_t lists = ArrayCount(areas.Points);
  for (size_t i = 0; i < lists; ++i) DeleteArray(areas.Points[i].PointsList);
  DeleteArray(areas.Points);
  areas.List = nullptr;
  areas.Points = nullptr;
  areas.Count = 0;
  return 0;
}

void ClearAuthenticityElement(TAuthenticityElement& element) {
  if (element.AreaList) {
    FreeNestedResultArrays(*element.AreaList);
    delete element.AreaList;
  }
  element = TAuthenticityElement{};
}

void FreeAuthenticityElementData(TAuthenticityImageElement& element) {
  if (element.AreaList) {
    FreeNestedResultArrays(*element.AreaList);
    delete element.AreaList;
  }
  FreeRawImageBlocks(element.Image);
  FreeRawImageBlocks(element.EtalonImage);
  element = TAuthenticityImageElement{};
  element.ElementResult = 2;
}

void ZeroPhotoIdentElement(TAuthenticityPhotoIdentElement& element) {
  std::memset(static_cast<void*>(&element), 0, sizeof element);
}

int32_t MergeNearbyRect(TRect& a, const TRect& b) {
  bool horizontal = Near(a.left, b.right) || Near(b.left, a.right) || Near(a.left, b.left) ||
                    Near(b.right, a.right) || Within(b.left, a.left, a.right) ||
                    Within(b.right, a.left, a.right) || Within(a.left, b.left, b.right) ||
                    Within(a.right, b.left, b.right);
  bool vertical = Near(a.top, b.bottom) || Near(b.top, a.bottom) || Near(a.top, b.top) ||
                  Near(b.bottom, a.bottom) || Within(b.top, a.top, a.bottom) ||
                  Within(b.bottom, a.top, a.bottom) || Within(a.top, b.top, b.bottom) ||
                  Within(a.bottom, b.top, b.bottom);
  if (horizontal && vertical) {
    a.left = std::min(a.left, b.left);
    a.top = std::min(a.top, b.top);
    a.right = std::max(a.right, b.right);
    a.bottom = std::max(a.bottom, b.bottom);
    return 1;
  }
  if (b.left >= a.left && b.right <= a.right && b.top >= a.top && b.bottom <= a.bottom) return 1;
  return 0;
}

namespace AuthenticityElement {

namespace {

// Appends a rectangle; the polygon array, when there is one, grows with it so
// that both keep Count entries.
void AppendArea(TAreaArray& areas, const TRect& rect, bool withPolygons) {
  size_t count = areas.List ? static_cast<size_t>(std::max(areas.Count, 0)) : 0;
  TRect* rects = NewArray<TRect>(count + 1);
  if (count) std::memcpy(rects, areas.List, count * sizeof *rects);
  rects[count] = rect;
  DeleteArray(areas.List);
  areas.List = rects;
  if (withPolygons || areas.Points) {
    TPointArray* polygons = NewArray<TPointArray>(count + 1);
    size_t old = ArrayCount(areas.Points);
    for (size_t i = 0; i < old && i < count; ++i)
      if (areas.Points[i].PointsList) std::swap(polygons[i], areas.Points[i]);
    // Anything not moved (beyond the count) is released with the old array.
    for (size_t i = 0; i < old; ++i) DeleteArray(areas.Points[i].PointsList);
    DeleteArray(areas.Points);
    areas.Points = polygons;
  }
  areas.Count = static_cast<int32_t>(count + 1);
}

}  // namespace

int32_t AddArea(TAuthenticityImageElement& element, const TRect& rect) {
  if (!ValidRect(rect)) return -1;
  if (!element.AreaList) element.AreaList = new TAreaArray();
  TAreaArray& areas = *element.AreaList;
  bool merged = false;
  if (areas.List) {
    for (int32_t i = 0; i < areas.Count; ++i) {
      if (MergeNearbyRect(areas.List[i], rect) != 1) continue;
      merged = true;
      // The grown rectangle may now reach others: they are absorbed and
      // left in the list as empty rectangles.
      for (int32_t k = 0; k < areas.Count; ++k)
        if (k != i && MergeNearbyRect(areas.List[i], areas.List[k]) == 1) areas.List[k] = TRect{};
    }
  }
  if (merged) return 0;
  AppendArea(areas, rect, true);
  return 0;
}

int32_t AddRect(TAuthenticityElement& element, const TRect& rect) {
  if (!ValidRect(rect)) return -1;
  if (!element.AreaList) element.AreaList = new TAreaArray();
  TAreaArray& areas = *element.AreaList;
  bool merged = false;
  if (areas.List)
    for (int32_t i = 0; i < areas.Count; ++i)
      if (MergeNearbyRect(areas.List[i], rect) == 1) merged = true;
  if (merged) return 0;
  AppendArea(areas, rect, false);
  return 0;
}

}  // namespace AuthenticityElement
