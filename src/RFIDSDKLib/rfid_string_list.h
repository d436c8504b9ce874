// Lists of strings, each with an optional object pointer (not owned); both
// arrays grow in steps of the growth step. TRFIDStringList holds wide
// strings, TRFIDStringListA byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

template <typename Text>
class TRFIDStringListOf {
 public:
  explicit TRFIDStringListOf(uint32_t step = 4) : growthStep(step == 0 ? 4 : step) {}
  virtual ~TRFIDStringListOf() = default;

  // Appends the string with a null object; returns its index.
  uint32_t Add(const Text& text) { return AddObject(text, nullptr); }
  // The text is taken by value: it may be one of the list's own entries.
  uint32_t AddObject(Text text, void* object) {
    if (count >= capacity) Grow(count + growthStep - count % growthStep);
    strings[count] = std::move(text);
    objects[count] = object;
    return count++;
  }
  // Resizes both arrays to `newCapacity` entries.
  void Grow(uint32_t newCapacity) {
    capacity = newCapacity;
    objects.resize(capacity, nullptr);
    strings.resize(capacity);
  }

  // Releases the object of every entry with `release` (when given) and
  // nulls its slot, empties every string, resets the capacity to the growth
  // step (both arrays shrink or grow to it) and the count to 0.
  void FreeObjectsAndClear(void (*release)(void*)) {
    ReleaseObjects(release);
    for (Text& text : strings) text.clear();
    Grow(growthStep);
    count = 0;
  }
  // Releases the object of every entry and frees both arrays.
  void Destroy(void (*release)(void*)) {
    ReleaseObjects(release);
    std::vector<void*>().swap(objects);
    std::vector<Text>().swap(strings);
    capacity = 0;
    count = 0;
  }

  uint32_t growthStep;
  uint32_t capacity = 0;
  uint32_t count = 0;
  std::vector<void*> objects;
  std::vector<Text> strings;

 private:
  void ReleaseObjects(void (*release)(void*)) {
    for (uint32_t i = 0; i < count && i < objects.size(); ++i) {
      if (release != nullptr && objects[i] != nullptr) release(objects[i]);
      objects[i] = nullptr;
    }
  }
};

class TRFIDStringList : public TRFIDStringListOf<std::u16string> {
 public:
  using TRFIDStringListOf::TRFIDStringListOf;
  char16_t separator = u':';
};

using TRFIDStringListA = TRFIDStringListOf<std::string>;
