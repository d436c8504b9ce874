// Feeds the security-pattern engine what a teaching client hands it: store
// blobs (SetData of each store, also with the input taken as the flat form
// itself so that the records behind the compression are reached) and
// description texts (SetJSON, UpdateJSON), then reads everything back.
// The first byte chooses the road; the engine is reset after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "common/text/StringUtils.h"

namespace {

using patterns::PatternDataRecord;

PatternDataRecord Record(const std::string& bytes) {
  return PatternDataRecord{static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(bytes.size()), 0,
                           const_cast<char*>(bytes.data())};
}

void ReadBack(patterns::CPatterns& engine) {
  static const int32_t kStores[][2] = {{920, 918}, {917, 915}, {944, 942}};
  for (const auto& s : kStores) {
    PatternDataRecord size{};
    engine.process(s[0], &size, nullptr, nullptr);
    std::string blob(size.size, '\0');
    PatternDataRecord get{size.size, 0, 0, blob.data()};
    engine.process(s[1], &get, nullptr, nullptr);
  }
  PatternDataRecord r{};
  engine.process(925, &r, nullptr, nullptr);
  engine.process(928, &r, nullptr, nullptr);
  engine.process(933, &r, nullptr, nullptr);
  engine.process(935, &r, nullptr, nullptr);
  engine.process(922, &r, nullptr, nullptr);
  engine.process(929, &r, nullptr, nullptr);
  engine.process(930, &r, nullptr, nullptr);
  PatternDataRecord del{0, 0, 99, nullptr};
  engine.process(934, &del, nullptr, nullptr);
  del.value = 5;
  engine.process(934, &del, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static patterns::CPatterns engine;
  if (size == 0) return 0;
  const uint8_t road = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int32_t setData[] = {919, 916, 943};
  const int32_t store = setData[(road >> 2) % 3];
  switch (road & 3) {
    case 0: {  // a blob as the client sends it
      PatternDataRecord r = Record(body);
      engine.process(store, &r, nullptr, nullptr);
      break;
    }
    case 1: {  // the body is the flat form of a store
      const std::string blob = "xxxx" + ZlibCompressString(body, 1);
      PatternDataRecord r = Record(blob);
      engine.process(store, &r, nullptr, nullptr);
      break;
    }
    case 2: {  // a description
      PatternDataRecord r = Record(body);
      engine.process(924, &r, nullptr, nullptr);
      break;
    }
    default: {  // a description, then the same text as its update
      const std::string base = R"({"patterns":{"blank":{},"otherObjects":[{"id":7,"mode":2,"threshOk":60}]}})";
      PatternDataRecord b = Record(base);
      engine.process(924, &b, nullptr, nullptr);
      const std::string text = body + '\0';
      PatternDataRecord u = Record(text);
      engine.process(926, &u, nullptr, nullptr);
      break;
    }
  }
  ReadBack(engine);
  engine.process(914, nullptr, nullptr, nullptr);
  patterns::GetMaskLumData()->clear();
  return 0;
}
