// Helpers of the security-pattern tests: data records, small descriptions
// and a fresh engine per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"

namespace patterns_test {

using patterns::CPatterns;
using patterns::PatternDataRecord;

inline PatternDataRecord Record(const void* data = nullptr, uint32_t length = 0, int32_t value = 0,
                                uint32_t size = 0) {
  PatternDataRecord r{};
  r.size = size;
  r.length = length;
  r.value = value;
  r.data = const_cast<void*>(data);
  return r;
}

inline PatternDataRecord TextRecord(const std::string& text) {
  return Record(text.data(), static_cast<uint32_t>(text.size()));
}

// A description with a blank entry, a UV pattern 5 and a white pattern 7.
inline const char* kSmallDescription = R"({"patterns":{
  "blank":{"checkFalseLum":true,"excludeRects":"10,20,110,70 "},
  "uvObjects":[{"id":5,"mode":14,"light":128,"rect":"1,2,11,12","threshOk":60}],
  "otherObjects":[{"id":7,"mode":2,"light":6,"rect":"20,20,40,30","threshOk":60,"templateMatching":false}]}})";

class Engine : public ::testing::Test {
 protected:
  void TearDown() override { patterns::GetMaskLumData()->clear(); }

  int32_t Call(int32_t command, PatternDataRecord& record) { return engine.process(command, &record, nullptr, nullptr); }
  int32_t SetJson(const std::string& text) {
    PatternDataRecord r = TextRecord(text);
    return Call(924, r);
  }
  // The status word of GetStatus.
  int32_t Status() {
    PatternDataRecord r = Record();
    EXPECT_EQ(Call(933, r), 0);
    return r.value;
  }
  // SizeData then GetData of a store: the blob handed out.
  std::string Blob(int32_t sizeCommand, int32_t getCommand) {
    PatternDataRecord size = Record();
    EXPECT_EQ(Call(sizeCommand, size), 0);
    std::string bytes(size.size, '\0');
    PatternDataRecord get = Record(bytes.data(), 0, 0, size.size);
    EXPECT_EQ(Call(getCommand, get), 0);
    bytes.resize(get.length);
    return bytes;
  }
  int32_t SetBlob(int32_t command, const std::string& blob) {
    PatternDataRecord r = TextRecord(blob);
    return Call(command, r);
  }

  CPatterns engine;
};

}  // namespace patterns_test
