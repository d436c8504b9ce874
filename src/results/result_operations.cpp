// Mask-function names, list lookups, centre-keeping clipping and the
// library table.
#include "results/result_operations.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

struct MaskFunction {
  const char* name;
  int32_t code;
};

constexpr MaskFunction kMaskFunctions[] = {
    {"ColorBackgroundRemove", 9}, {"CBR", 9},          {"FRV", 10},
    {"LCT", 11},                  {"BCNUMBER", 12},    {"BCDATE", 13},
    {"BCNAME", 14},               {"HARD", 15},        {"BC", 17},
    {"ROTATETXT", 18},            {"PARSE_MASK", 19},  {"DONT_EXCLUDE", 20},
    {"LEX", 21},                  {"LEX_ALL", 22},     {"RETURN_ON_MATCH_ST", 23},
    {"REVERSE_MASK", 24},         {"REMOVE_LAST_NONLETTER", 25},
    {"SPLIT_DNN", 26},            {"SPARSE", 27},
};

const BITMAPINFO* RawImageHeader(const TResultContainer& c) {
  if (c.result_type != 1 || !c.buffer) return nullptr;
  return reinterpret_cast<const TRawImageContainer*>(c.buffer)->bmi;
}

// Half of a length rounded to the nearest integer; 0 for negative results.
int32_t Half(int32_t v) {
  double h = std::trunc(v * 0.5 + 0.5);
  return h < 0 ? 0 : static_cast<int32_t>(h);
}

// Clips one axis: position and length on an extent, keeping the centre.
void ClipAxis(int32_t& position, int32_t& length, int32_t extent) {
  int32_t start = std::max(position, 0);
  int32_t clipped = position + length <= extent ? length : extent - start;
  clipped = std::max(clipped, 0);
  int32_t centre = position + Half(length);
  int32_t kept = clipped - 2 * std::abs(centre - (start + Half(clipped)));
  if (kept <= 0) {
    kept = 0;
    centre = centre < 0 ? 0 : extent;
  }
  length = std::max(kept, 0);
  position = centre - Half(length);
}

struct LibraryState {
  std::mutex mutex;
  std::vector<std::pair<std::string, void*>> entries;
  ~LibraryState() { Release(); }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [name, handle] : entries)
      if (handle) dlclose(handle);
    entries.clear();
  }
};

LibraryState& Libraries() {
  static LibraryState state;
  return state;
}

}  // namespace

int32_t MaskFunctionCode(const std::string& name) {
  for (const MaskFunction& f : kMaskFunctions)
    if (name == f.name) return f.code;
  return 0;
}

void MergeTextWithMarker(const std::string& value, std::string& text) {
  size_t block = text.find("{_@");
  if (block == std::string::npos)
    text = "{_@" + value + "@}" + text;
  else
    text.insert(block + 3, value + ",");
}

int32_t FirstRawImagePpm(const TResultContainerList* list) {
  if (!list || !list->List) return 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const BITMAPINFO* bmi = RawImageHeader(list->List[i]);
    if (bmi && bmi->bmiHeader.biXPelsPerMeter != 0) return bmi->bmiHeader.biXPelsPerMeter;
  }
  return 0;
}

uint64_t FirstRawImageSize(const TResultContainerList* list) {
  if (!list || !list->List) return 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != 1 || !c.buffer) continue;
    const BITMAPINFO* bmi = RawImageHeader(c);
    if (!bmi) return 0;
    return (static_cast<uint64_t>(static_cast<uint32_t>(bmi->bmiHeader.biHeight)) << 32) |
           static_cast<uint32_t>(bmi->bmiHeader.biWidth);
  }
  return 0;
}

ClipRect& ClipRectKeepCentre(ClipRect& rect, int32_t imageWidth, int32_t imageHeight) {
  ClipAxis(rect.x, rect.width, imageWidth);
  ClipAxis(rect.y, rect.height, imageHeight);
  return rect;
}

void LibraryTable::Add(const std::string& name, void* handle) {
  LibraryState& state = Libraries();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.entries.emplace_back(name, handle);
}

void LibraryTable::ReleaseAll() { Libraries().Release(); }

size_t LibraryTable::Count() {
  LibraryState& state = Libraries();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.entries.size();
}
