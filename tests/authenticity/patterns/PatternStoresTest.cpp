// The engine's reference stores: blobs in and out, loading records into the
// engine, stamps, deleting one pattern and the sample groups.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "PatternsFixture.h"
#include "common/text/StringUtils.h"
#include "results/codecs/base64.h"

namespace {

using namespace patterns_test;
using patterns::PatternRecord;
using patterns::PatternStore;

class Stores : public Engine {
 protected:
  void AddText(PatternStore& store, int32_t type, int32_t id, const std::string& text) {
    ASSERT_EQ(PatternStore::addBytes(store, type, static_cast<int64_t>(text.size()),
                                     reinterpret_cast<const uint8_t*>(text.data()), id),
              0);
  }
  static std::string Jpeg(int cols, int rows) {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", cv::Mat(rows, cols, CV_8UC3, cv::Scalar(40, 90, 160)), bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  static std::string MaskJson(const cv::Mat& mask) {
    std::vector<uint8_t> bits;
    EXPECT_EQ(patterns::convertToBitBuffer(mask, bits), 0);
    Base64Encoder encoder(bits.data(), bits.size());
    Json::Value v(Json::objectValue);
    v["id"] = 99;
    v["mode"] = 9;
    v["wholePageLum"] = true;
    v["maskLumBuffer"] = encoder.Result();
    PatternRecord r;
    patterns::PackPatternJson(v, r);
    return std::string(reinterpret_cast<const char*>(r.data), r.length);
  }
};

struct StoreCommands {
  int32_t index, get, set, size;
};
const StoreCommands kStores[] = {{0, 918, 919, 920}, {1, 915, 916, 917}, {2, 942, 943, 944}};

TEST_F(Stores, RoundTripRestoresRecordsAndStamp) {
  for (const StoreCommands& s : kStores) {
    PatternStore& store = engine.storeAt(s.index);
    AddText(store, 9, 7, R"({"id":7,"mode":2,"light":6,"rect":"1,2,3,4"})");
    AddText(store, 7, 8, std::string(R"({"id":8,"mode":2,"light":6})") + '\0');
    engine.stampAt(s.index) = 1234;
    const std::string blob = Blob(s.size, s.get);
    ASSERT_GT(blob.size(), 4u);
    EXPECT_EQ(blob.substr(0, 4), "xxxx");
    // The status record was added with the stamp.
    ASSERT_EQ(+store.count, 3u);
    EXPECT_EQ(+store.slots[2].type, 11);
    EXPECT_EQ(+store.slots[2].id, -1);
    int32_t stored;
    std::memcpy(&stored, store.slots[2].data, 4);
    EXPECT_EQ(stored, 1234);

    engine.process(914, nullptr, nullptr, nullptr);
    ASSERT_EQ(Status(), 0);
    ASSERT_EQ(SetBlob(s.set, blob), 0) << s.index;
    EXPECT_EQ(+store.count, 3u);
    EXPECT_EQ(+engine.stampAt(s.index), 1234);
    ASSERT_EQ(engine.description.count(7), 1u);
    EXPECT_EQ(engine.description[7]["rect"].asString(), "1,2,3,4");
    EXPECT_EQ(engine.description[8]["mode"].asInt(), 2);
    if (s.index == 0) EXPECT_EQ(Status(), 1234 * 65536);
    if (s.index == 1) EXPECT_EQ(Status(), 1234);
    // The blob member holds the received stream without its head.
    EXPECT_EQ(engine.blobAt(s.index), blob.substr(4));
    engine.process(914, nullptr, nullptr, nullptr);
  }
}

TEST_F(Stores, BlobHeadAndStream) {
  AddText(engine.otherStore, 9, 3, R"({"id":3,"mode":3})");
  const std::string blob = Blob(917, 915);
  // The stream is a zlib stream at level 5 (header 78 5E) of the flat form.
  EXPECT_EQ(static_cast<uint8_t>(blob[4]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(blob[5]), 0x5E);
  const std::string flat = ZlibDecompressString(blob.substr(4));
  EXPECT_EQ(flat.size(), PatternStore::flatSize(engine.otherStore));
  // Any four bytes in front are accepted.
  engine.process(914, nullptr, nullptr, nullptr);
  ASSERT_EQ(SetBlob(916, "abcd" + blob.substr(4)), 0);
  EXPECT_EQ(engine.description.count(3), 1u);
  // The empty input of zlib at level 5.
  const std::string empty = ZlibCompressString("", 5);
  EXPECT_EQ(std::vector<uint8_t>(empty.begin(), empty.end()),
            (std::vector<uint8_t>{0x78, 0x5E, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST_F(Stores, SetDataRefusals) {
  AddText(engine.otherStore, 9, 3, R"({"id":3,"mode":3})");
  engine.otherBlob = "kept until the next SetData";
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t length;
    bool nullData;
    int32_t expected;
  };
  const std::string empty = "xxxx" + ZlibCompressString("", 5);
  const Case cases[] = {
      {"no data", "xxxx", 4, true, 0},
      {"length 0", "xxxx", 0, false, 0},
      {"length 3,000,000", std::string(3000000, 'x'), 3000000, false, 0},
      {"not a zlib stream", "xxxxnot zlib", 12, false, -17009},
      {"an empty flat form", empty, static_cast<uint32_t>(empty.size()), false, -17009},
      {"only the head", "xxxx", 4, false, -17009},
  };
  for (const Case& c : cases) {
    engine.otherStatus = 5;
    PatternDataRecord r = Record(c.nullData ? nullptr : c.bytes.data(), c.length);
    EXPECT_EQ(Call(916, r), c.expected) << c.what;
    EXPECT_EQ(+engine.otherStore.count, 1u) << c.what;
    // The blob member keeps what was received past the head; nothing to
    // read empties it and keeps the stamp (the command succeeds).
    EXPECT_EQ(engine.otherBlob, c.expected == 0 ? std::string() : c.bytes.substr(4)) << c.what;
    EXPECT_EQ(+engine.otherStatus, c.expected == 0 ? 5 : 0) << c.what;
  }
  // A stream that inflates past the limit of a flat form is refused.
  const std::string huge = "xxxx" + ZlibCompressString(std::string(10000001, '\0'), 5);
  ASSERT_LT(huge.size(), 2999999u);
  EXPECT_EQ(SetBlob(916, huge), -17009);
  EXPECT_EQ(+engine.otherStore.count, 1u);
  // A flat form the store refuses leaves its content, and the load goes on.
  std::string flat(400, '\0');
  flat[0] = 17;
  EXPECT_EQ(SetBlob(916, "xxxx" + ZlibCompressString(flat, 5)), 0);
  EXPECT_EQ(+engine.otherStore.count, 1u);
}

TEST_F(Stores, SizeDataAndGetDataEdges) {
  // An empty store has no blob.
  PatternDataRecord size = Record(&size, 3, 3, 3);
  ASSERT_EQ(Call(917, size), 0);
  EXPECT_EQ(+size.size, 0u);
  EXPECT_EQ(static_cast<void*>(size.data), nullptr);
  char buffer[16] = "untouched";
  PatternDataRecord get = Record(buffer, 9, 1, 16);
  ASSERT_EQ(Call(915, get), 0);
  EXPECT_EQ(+get.length, 0u);
  EXPECT_STREQ(buffer, "untouched");

  // A buffer smaller than the blob: nothing is written.
  AddText(engine.otherStore, 9, 3, R"({"id":3,"mode":3})");
  ASSERT_EQ(Call(917, size), 0);
  const uint32_t blobSize = size.size;
  ASSERT_GT(blobSize, 16u);
  PatternDataRecord small = Record(buffer, 0, 0, 16);
  EXPECT_EQ(Call(915, small), -17002);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(+small.size, 16u);
  // A null buffer: the fields are zeroed and nothing is copied.
  PatternDataRecord none = Record(nullptr, 0, 0, blobSize);
  EXPECT_EQ(Call(915, none), 0);
  EXPECT_EQ(+none.length, 0u);
  EXPECT_EQ(+none.size, 0u);

  // An existing status record keeps its stamp unless the references changed.
  engine.otherStatus = 77;
  ASSERT_EQ(Call(917, size), 0);
  int32_t stored;
  std::memcpy(&stored, engine.otherStore.slots[1].data, 4);
  EXPECT_NE(stored, 77);
  engine.referencesChanged = true;
  ASSERT_EQ(Call(917, size), 0);
  std::memcpy(&stored, engine.otherStore.slots[1].data, 4);
  EXPECT_EQ(stored, 77);
  EXPECT_TRUE(engine.referencesChanged);
}

TEST_F(Stores, RecordKindsByStore) {
  const std::string jpeg = Jpeg(12, 8);
  struct Case {
    const char* what;
    int32_t store;
    int32_t type;
    int32_t result;
  };
  const Case cases[] = {
      {"etalon show in the UV store", 0, 4, 0},   {"etalon show elsewhere", 1, 4, -17009},
      {"shape etalon elsewhere", 2, 5, -17009},   {"template in the UV store", 0, 8, -17009},
      {"template in the other store", 1, 8, 0},   {"extended page in the extended store", 2, 13, 0},
      {"extended page elsewhere", 1, 12, -17009}, {"an unknown type", 1, 6, 0},
  };
  for (const Case& c : cases) {
    engine.process(914, nullptr, nullptr, nullptr);
    PatternStore& store = engine.storeAt(c.store);
    AddText(store, 9, 1, R"({"id":1,"mode":3})");
    AddText(store, c.type, 21, jpeg);
    uint16_t stamp = 0;
    EXPECT_EQ(engine.loadStore(c.store, stamp), c.result) << c.what;
    // Records before a refused one stay loaded.
    EXPECT_EQ(engine.description.count(1), 1u) << c.what;
  }
  engine.process(914, nullptr, nullptr, nullptr);
  AddText(engine.uvStore, 4, 99, jpeg);
  AddText(engine.uvStore, 5, 99, jpeg);
  AddText(engine.otherStore, 8, 21, jpeg);
  AddText(engine.otherStore, 8, 22, "not a picture");
  AddText(engine.extendedStore, 15, 99, jpeg);
  uint16_t stamp = 0;
  ASSERT_EQ(engine.loadStore(0, stamp), 0);
  ASSERT_EQ(engine.loadStore(1, stamp), 0);
  ASSERT_EQ(engine.loadStore(2, stamp), 0);
  EXPECT_EQ(engine.etalonShowImage.size(), cv::Size(12, 8));
  EXPECT_EQ(engine.shapeEtalonImage.size(), cv::Size(12, 8));
  EXPECT_EQ(engine.templateImages.at(21).size(), cv::Size(12, 8));
  EXPECT_TRUE(engine.templateImages.at(22).empty());
  EXPECT_EQ(engine.extendedShapeImages[3].size(), cv::Size(12, 8));
  // Records without the container's tag are passed over.
  engine.process(914, nullptr, nullptr, nullptr);
  AddText(engine.otherStore, 9, 4, R"({"id":4,"mode":3})");
  engine.otherStore.slots[0].tag = 1;
  ASSERT_EQ(engine.loadStore(1, stamp), 0);
  EXPECT_TRUE(engine.description.empty());
}

TEST_F(Stores, MaskRecord) {
  cv::Mat mask = cv::Mat::zeros(20, 30, CV_8UC1);
  mask(cv::Rect(3, 4, 10, 5)).setTo(255);
  AddText(engine.uvStore, 10, 99, MaskJson(mask));
  uint16_t stamp = 0;
  ASSERT_EQ(engine.loadStore(0, stamp), 0);
  const cv::Mat& loaded = patterns::GetMaskLumData()->m_maskLum;
  ASSERT_EQ(loaded.size(), mask.size());
  EXPECT_EQ(cv::countNonZero(loaded != mask), 0);
  EXPECT_TRUE(engine.wholePageLumFlag);
  EXPECT_EQ(engine.description.count(99), 1u);

  // The 3 x 3 mask with its diagonal set: bit buffer 03 00 00 00 03 00 00 00
  // 11 01, written by hand in Base64.
  engine.process(914, nullptr, nullptr, nullptr);
  AddText(engine.uvStore, 10, 99, R"({"id":99,"mode":9,"maskLumBuffer":"AwAAAAMAAAARAQ=="})");
  ASSERT_EQ(engine.loadStore(0, stamp), 0);
  const cv::Mat& diagonal = patterns::GetMaskLumData()->m_maskLum;
  ASSERT_EQ(diagonal.size(), cv::Size(3, 3));
  EXPECT_EQ(cv::countNonZero(diagonal), 3);
  EXPECT_EQ(diagonal.at<uint8_t>(2, 2), 255);
  EXPECT_NE(MaskJson(diagonal).find("\"maskLumBuffer\":\"AwAAAAMAAAARAQ==\""), std::string::npos);

  // A bit buffer short of its size, or a text that is not Base64, loads no mask.
  for (const char* buffer : {"HgAAABQAAAAA", "not*base64"}) {
    engine.process(914, nullptr, nullptr, nullptr);
    AddText(engine.uvStore, 10, 99, std::string(R"({"id":99,"mode":9,"maskLumBuffer":")") + buffer + "\"}");
    ASSERT_EQ(engine.loadStore(0, stamp), 0);
    EXPECT_TRUE(patterns::GetMaskLumData()->m_maskLum.empty()) << buffer;
    EXPECT_FALSE(engine.wholePageLumFlag);
  }
}

TEST_F(Stores, DescriptionEntriesAreNotReplaced) {
  ASSERT_EQ(SetJson(kSmallDescription), 0);
  AddText(engine.otherStore, 9, 7, R"({"id":7,"mode":2,"threshOk":99})");
  AddText(engine.otherStore, 9, 30, "not json");
  AddText(engine.otherStore, 11, -1, std::string("\x39\x30\0\0", 4));
  uint16_t stamp = 0;
  ASSERT_EQ(engine.loadStore(1, stamp), 0);
  EXPECT_EQ(engine.description[7]["threshOk"].asInt(), 60);
  // A record that does not parse enters as a null value.
  ASSERT_EQ(engine.description.count(30), 1u);
  EXPECT_TRUE(engine.description[30].isNull());
  EXPECT_EQ(stamp, 0x3039);
}

TEST_F(Stores, DeleteOnePattern) {
  // UV store: a status record and two records of pattern 5.
  ASSERT_EQ(SetJson(kSmallDescription), 0);
  AddText(engine.uvStore, 11, -1, std::string("\x05\0\0\0", 4));
  AddText(engine.uvStore, 9, 5, R"({"id":5})");
  AddText(engine.uvStore, 8, 5, "jpeg");
  AddText(engine.otherStore, 9, 7, R"({"id":7})");
  AddText(engine.otherStore, 9, 5, R"({"id":5})");
  AddText(engine.otherStore, 11, -1, std::string("\x06\0\0\0", 4));
  AddText(engine.extendedStore, 9, 5, R"({"id":5})");
  engine.templateImages[5] = cv::Mat(2, 2, CV_8UC3);
  engine.otherStatus = 6;
  PatternDataRecord r = Record(nullptr, 0, 5);
  PatternDataRecord* rp = &r;
  ASSERT_EQ(engine.process(934, rp, nullptr, nullptr), 0);
  EXPECT_EQ(engine.description.count(5), 0u);
  EXPECT_EQ(engine.templateImages.count(5), 0u);
  EXPECT_EQ(+engine.uvStore.count, 0u);
  EXPECT_EQ(+engine.otherStore.count, 2u);
  EXPECT_NE(+engine.otherStatus, 6);
  EXPECT_GE(+engine.otherStatus, 1);
  EXPECT_EQ(+engine.extendedStore.count, 1u);
  EXPECT_TRUE(engine.referencesChanged);

  // An id outside the description changes no store.
  engine.referencesChanged = false;
  engine.templateImages[42] = cv::Mat(2, 2, CV_8UC3);
  r.value = 42;
  ASSERT_EQ(engine.process(934, rp, nullptr, nullptr), 0);
  EXPECT_TRUE(engine.referencesChanged);
  EXPECT_EQ(engine.templateImages.count(42), 0u);
  EXPECT_EQ(+engine.otherStore.count, 2u);
}

TEST_F(Stores, FreshStampsAreNeverZero) {
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int s = engine.newStamp();
    ASSERT_GE(s, 1);
    ASSERT_LE(s, 32767);
    seen.insert(s);
  }
  EXPECT_GT(seen.size(), 1000u);
}

TEST_F(Stores, SampleGroups) {
  PatternDataRecord r = Record();
  EXPECT_EQ(Call(935, r), -17009);

  engine.samplePaths[1] = "/teach/SAMPLE-0-0000";
  engine.samplePaths[2] = "/teach/SAMPLE-1-0001";
  ASSERT_EQ(Call(935, r), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.length),
            R"({"samples":[{"group":0,"path":"/teach/SAMPLE-0-0000"},{"group":0,"path":"/teach/SAMPLE-1-0001"}]})");

  // With statistics: the base sample gets group 1 and leaves the paths;
  // the third list gives group 4, the second 3, the first 1.
  engine.process(914, nullptr, nullptr, nullptr);
  engine.samplePaths[1] = "/teach/SAMPLE-0-0000";
  engine.samplePaths[2] = "/teach/SAMPLE-1-0001";
  engine.samplePaths[3] = "/teach/SAMPLE-2-0002";
  engine.samplePaths[4] = "/teach/SAMPLE-3-0003";
  engine.sampleList = {3};
  engine.groupSamples({}, {3, 4}, {2});
  EXPECT_EQ(engine.sampleGroups, (std::map<std::string, int32_t>{{"/teach/SAMPLE-0-0000", 1},
                                                                 {"/teach/SAMPLE-1-0001", 4},
                                                                 {"/teach/SAMPLE-2-0002", 1},
                                                                 {"/teach/SAMPLE-3-0003", 3}}));
  EXPECT_EQ(engine.samplePaths.count(1), 0u);
  // Without a base path, the base is made from the first grouped path.
  engine.samplePaths.clear();
  engine.sampleGroups = {{"/other/SAMPLE-9-0009", 3}};
  engine.samplePaths[5] = "/other/x";
  engine.groupSamples({5}, {}, {});
  EXPECT_EQ(engine.sampleGroups.at("/other//SAMPLE-0-0000"), 1);
  EXPECT_EQ(engine.sampleGroups.at("/other/x"), 1);
}

}  // namespace
