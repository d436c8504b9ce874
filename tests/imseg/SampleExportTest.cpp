// Field-sample export, fields info and zone erasing.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "imseg/FacadeDNNOCR.h"
#include "imseg/SampleExport.h"
#include "imseg/ZoneErasing.h"
#include "results/result_container.h"

using imseg::Field;

namespace {

namespace fs = std::filesystem;

struct SampleList {
  explicit SampleList(const std::string& path) : text(path) {
    container.result_type = 71;
    container.buffer = reinterpret_cast<uint8_t*>(text.data());
    container.buf_length = static_cast<uint32_t>(text.size() + 1);
    list.Count = 1;
    list.List = &container;
  }
  std::string text;
  TResultContainer container{};
  TResultContainerList list{};
};

TDocFieldDesc fieldDescription(uint16_t type, uint16_t lcid, const char* name) {
  TDocFieldDesc d{};
  d.wFieldType = type;
  d.wLCID = lcid;
  std::strncpy(d.m_pName, name, sizeof(d.m_pName) - 1);
  std::strncpy(d.m_Mask, "{A}", sizeof(d.m_Mask) - 1);
  return d;
}

Json::Value readExportJson(const fs::path& path) {
  std::ifstream in(path);
  Json::Value v;
  in >> v;
  return v;
}

class SampleExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("imseg_samples_" + std::to_string(::getpid()));
    fs::remove_all(root);
    folder = root / "a" / "b" / "c" / "d";
    document.m_DocID = 42;
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root, folder;
  TDocInfo document{};
  cv::Mat image = cv::Mat(20, 40, CV_8UC1, cv::Scalar(200));
};

TEST_F(SampleExportTest, WritesTheFieldAndItsReferenceEntry) {
  SampleList list(folder.string());
  const TDocFieldDesc surname = fieldDescription(2, 1033, "Surname");
  ASSERT_EQ(imseg::exportFieldSample(&list.list, image, document, surname, 30), imseg::kSampleWritten);
  EXPECT_TRUE(fs::exists(folder / "fields" / "2-1033.jpg"));
  const Json::Value ref = readExportJson(folder / "reference.json");
  EXPECT_EQ(ref["info"]["country"].asString(), "b");
  EXPECT_EQ(ref["info"]["document"].asString(), "c");
  EXPECT_EQ(ref["info"]["sample"].asString(), "d");
  EXPECT_EQ(ref["info"]["docID"].asInt(), 42);
  ASSERT_EQ(ref["data"].size(), 1u);
  EXPECT_EQ(ref["data"][0]["fileName"].asString(), "fields/2-1033.jpg");
  EXPECT_EQ(ref["data"][0]["fname"].asString(), "Surname");
  EXPECT_EQ(ref["data"][0]["height"].asInt(), 30);
}

TEST_F(SampleExportTest, ALaterExportOfTheSameFieldReplacesItsEntryInPlace) {
  SampleList list(folder.string());
  imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "Surname"), 30);
  imseg::exportFieldSample(&list.list, image, document, fieldDescription(3, 1033, "Given"), 30);
  imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "Surname"), 31);
  const Json::Value ref = readExportJson(folder / "reference.json");
  ASSERT_EQ(ref["data"].size(), 2u);
  EXPECT_EQ(ref["data"][0]["ftype"].asInt(), 2);
  EXPECT_EQ(ref["data"][0]["height"].asInt(), 31);
  EXPECT_EQ(ref["data"][1]["ftype"].asInt(), 3);
}

TEST_F(SampleExportTest, RefusesPathsOutOfTheFolderAndReportsFailures) {
  const TDocFieldDesc d = fieldDescription(2, 1033, "Surname");
  EXPECT_EQ(imseg::exportFieldSample(nullptr, image, document, d, 30), imseg::kNoSamplePath);
  SampleList up((folder / ".." / "e").string());
  EXPECT_EQ(imseg::exportFieldSample(&up.list, image, document, d, 30), imseg::kSampleRefused);
  EXPECT_FALSE(fs::exists(folder.parent_path() / "e"));
  // A sample folder that is a file: nothing can be written.
  fs::create_directories(folder.parent_path());
  std::ofstream(folder.string()) << "x";
  SampleList blocked(folder.string());
  EXPECT_EQ(imseg::exportFieldSample(&blocked.list, image, document, d, 30), imseg::kSampleWriteError);
}

TEST_F(SampleExportTest, AnUnreadableReferenceIsKeptAside) {
  fs::create_directories(folder);
  std::ofstream(folder / "reference.json") << "{ not json";
  SampleList list(folder.string());
  ASSERT_EQ(imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "S"), 30),
            imseg::kSampleWritten);
  std::ifstream kept(folder / "reference.json.bad");
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(text.str(), "{ not json");
  EXPECT_EQ(readExportJson(folder / "reference.json")["data"].size(), 1u);
}

TEST_F(SampleExportTest, ReferenceEntriesOfAnotherShapeAreSkipped) {
  // Elements that cannot be compared stay as they are; the export appends.
  for (const char* element : {"5", R"({"ftype": -1, "lcid": 1033})", R"({"ftype": "2", "lcid": 1033})"}) {
    SCOPED_TRACE(element);
    fs::remove_all(root);
    fs::create_directories(folder);
    std::ofstream(folder / "reference.json") << R"({"data": [)" << element << "]}";
    SampleList list(folder.string());
    ASSERT_EQ(imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "S"), 30),
              imseg::kSampleWritten);
    const Json::Value ref = readExportJson(folder / "reference.json");
    ASSERT_EQ(ref["data"].size(), 2u);
    EXPECT_EQ(ref["data"][1]["ftype"].asInt(), 2);
    EXPECT_FALSE(fs::exists(folder / "reference.json.bad"));
  }
}

TEST(FieldsInfo, NumbersAreTheDescriptionNumbers) {
  // Two fields whose descriptions are numbered 7 and 12 (their indexes are
  // 0 and 1), each with one required mask element.
  TDocFieldDesc descriptions[2] = {fieldDescription(2, 1033, "a"), fieldDescription(3, 1033, "b")};
  descriptions[0].docID = 7;
  descriptions[1].docID = 12;
  imseg::Layer layer;
  for (TDocFieldDesc& d : descriptions) {
    layer.fields.emplace_back();
    Field& field = layer.fields.back();
    field.description = &d;
    imseg::MaskElement element;
    element.fieldType = d.wFieldType;
    element.lcids = {d.wLCID};
    field.variants.emplace_back();
    field.variants.back().elements.push_back(element);
  }
  Json::Value object(Json::objectValue);
  imseg::appendFieldsInfo(layer, object);
  std::map<int, int> numberByType;
  for (const Json::Value& e : object["fieldsInfo"]) numberByType[e["type"].asInt()] = e["number"].asInt();
  EXPECT_EQ(numberByType, (std::map<int, int>{{2, 7}, {3, 12}}));
}

TEST(FieldsInfo, KeysLayersByFontLayerOrIndex) {
  TDocFieldDesc fields[3] = {fieldDescription(2, 1033, "a"), fieldDescription(3, 1033, "b"),
                             fieldDescription(4, 1049, "c")};
  for (auto& f : fields) f.status = 1;
  fields[2].m_Font.m_Type = 1;  // not a text field
  TDocInfo document{};
  document.m_nFields = 3;
  document.m_pFields = fields;
  std::string text;
  imseg::buildFieldsInfo(document, text);
  Json::Value v;
  std::istringstream(text) >> v;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ASSERT_TRUE(v["fieldsInfo"].isArray());
  for (const Json::Value& e : v["fieldsInfo"]) EXPECT_NE(e["type"].asInt(), 4);
}

TEST(ZoneErasing, BrightensDarkPixelsOnlyAndSkipsZonesOutsideTheRegion) {
  cv::Mat image(20, 20, CV_8UC1, cv::Scalar(200));
  image(cv::Rect(5, 5, 4, 4)).setTo(cv::Scalar(10));
  image.at<uint8_t>(6, 12) = 250;
  cv::Mat before = image.clone();
  EXPECT_EQ(imseg::eraseRegions(image, cv::Rect(100, 100, 20, 20), {cv::Rect(0, 0, 5, 5)}, 90), 0);
  EXPECT_EQ(cv::countNonZero(image != before), 0);  // no zone met: not even turned
  ASSERT_EQ(imseg::eraseRegions(image, cv::Rect(100, 100, 20, 20), {cv::Rect(104, 104, 10, 10)}, 0), 0);
  EXPECT_GT(image.at<uint8_t>(6, 6), 150);
  EXPECT_GE(image.at<uint8_t>(6, 12), 200);
  cv::Mat empty;
  EXPECT_EQ(imseg::eraseRegions(empty, cv::Rect(0, 0, 1, 1), {}, 0), 1);
}

TEST(ZoneErasing, ScalesZonesAndTurnsByTheOrientation) {
  EXPECT_EQ(imseg::scaleRects({cv::Rect(3, 5, 7, 9)}, 0.5f), (std::vector<cv::Rect>{cv::Rect(1, 2, 3, 4)}));
  EXPECT_EQ(imseg::rectPlusOne(cv::Rect(1, 2, 3, 4)), cv::Rect(2, 3, 4, 5));
  // Ink dots at the top-left and bottom-left corners; the zone (0, 0, 2, 2)
  // of the image turned by a quarter (clockwise) is its bottom-left corner.
  struct Case {
    float orientation;
    cv::Point erased, kept;
  };
  for (const Case& c : {Case{89.0f, {0, 11}, {0, 0}}, Case{88.0f, {0, 0}, {0, 11}}}) {
    TDocFieldDesc d{};
    d.m_ProcParams.Orientation = c.orientation;
    Field field;
    field.description = &d;
    field.info.scaledRect = cv::Rect(0, 0, 12, 12);
    for (cv::Mat& m : field.info.images) {
      m = cv::Mat(12, 12, CV_8UC1, cv::Scalar(220));
      m.at<uint8_t>(c.erased) = 0;
      m.at<uint8_t>(c.kept) = 0;
    }
    imseg::eraseZonesOnField({cv::Rect(0, 0, 2, 2)}, 1.0f, field);
    for (const cv::Mat& m : field.info.images) {
      EXPECT_GT(m.at<uint8_t>(c.erased), 150) << c.orientation;
      EXPECT_EQ(m.at<uint8_t>(c.kept), 0) << c.orientation;
    }
  }
}

}  // namespace
