// Annotations in the LabelMe layout: document positions, barcodes and the
// MRZ written per page, polygons read back, and the files read back by
// python3's json module against the public layout's shape keys.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HelperFixtures.h"
#include "procmgr/helpers/labelme.h"
#include "procmgr/json_utils.h"
#include "results/records/barcode_records.h"
#include "results/records/document_position_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/visual_field_records.h"

using common::container::RclHolder;
using Polygons = std::vector<std::vector<cv::Point>>;

namespace {

Json::Value parse(const std::string& text) { return rclhelp::jsonFromStdString(text); }

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kReference = std::string(TAVRIN_TEST_DATA_DIR) + "/procmgr/labelme/public_layout.json";

// Records of the results, owned by the test.
struct Results {
  std::vector<std::unique_ptr<TDocumentPosition>> positions;
  std::vector<std::unique_ptr<TResultMRZDetector>> detectors;
  std::vector<std::unique_ptr<TDocVisualExtendedInfo>> texts;
  std::vector<std::unique_ptr<std::vector<TDocBarCodeField>>> fields;
  std::vector<std::unique_ptr<TDocBarCodeInfo>> barcodes;

  static TResultContainer container(uint32_t type, void* buffer, uint32_t length, uint32_t page) {
    TResultContainer c{};
    c.result_type = type;
    c.buffer = static_cast<uint8_t*>(buffer);
    c.buf_length = length;
    c.page_idx = page;
    return c;
  }
  // A document position with the corners LeftTop, RightTop, RightBottom,
  // LeftBottom (vertical axis upwards).
  TResultContainer position(uint32_t page, POINT lt, POINT rt, POINT rb, POINT lb) {
    auto& p = positions.emplace_back(std::make_unique<TDocumentPosition>());
    *p = TDocumentPosition{};
    p->LeftTop = lt;
    p->RightTop = rt;
    p->RightBottom = rb;
    p->LeftBottom = lb;
    return container(85, p.get(), sizeof(TDocumentPosition), page);
  }
  TResultContainer detector(uint32_t page, int32_t rows, std::vector<float> quadrangle) {
    auto& d = detectors.emplace_back(std::make_unique<TResultMRZDetector>());
    *d = TResultMRZDetector{};
    d->MRZRowsNum = rows;
    for (int i = 0; i < 8; ++i) d->boundingQuadrangle[i] = quadrangle[static_cast<size_t>(i)];
    return container(87, d.get(), sizeof(TResultMRZDetector), page);
  }
  TResultContainer mrzText(uint32_t page) {
    auto& t = texts.emplace_back(std::make_unique<TDocVisualExtendedInfo>());
    *t = TDocVisualExtendedInfo{};
    return container(3, t.get(), sizeof(TDocVisualExtendedInfo), page);
  }
  TResultContainer barcode(uint32_t page, std::vector<TRect> rects) {
    auto& list = fields.emplace_back(std::make_unique<std::vector<TDocBarCodeField>>());
    int32_t type = 5;
    for (const TRect& r : rects) {
      TDocBarCodeField f{};
      f.bcROI_DETECT = r;
      f.bcType_DETECT = type;
      f.bcType_DECODE = type + 9;
      list->push_back(f);
      ++type;
    }
    auto& info = barcodes.emplace_back(std::make_unique<TDocBarCodeInfo>());
    *info = TDocBarCodeInfo{static_cast<uint32_t>(list->size()), list->data()};
    return container(5, info.get(), sizeof(TDocBarCodeInfo), page);
  }
};

std::vector<std::vector<int64_t>> pointsOf(const Json::Value& shape) {
  std::vector<std::vector<int64_t>> points;
  for (const Json::Value& p : shape["points"]) points.push_back({p[0].asInt64(), p[1].asInt64()});
  return points;
}

}  // namespace

TEST(LabelMe, ImageHeaderFromTheFirstSizedImage) {
  struct Case {
    const char* what;
    std::vector<std::array<int32_t, 3>> images;  // width, height, ppm
    bool written;
    int32_t width, height, ppm;
  };
  const Case cases[] = {
      {"first sized", {{0, 0, 100}, {1011, 638, 11811}, {500, 300, 5000}}, true, 1011, 638, 11811},
      {"none sized: the last one", {{1011, 0, 11811}, {640, 0, 9000}}, true, 640, 0, 9000},
      {"width 0", {{0, 638, 11811}}, false, 0, 0, 0},
      {"no image", {}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    helpers_test::Buffers buffers;
    RclHolder holder;
    for (const auto& [w, h, ppm] : c.images) holder.add(buffers.image(w, h, ppm));
    Json::Value annotation(Json::objectValue);
    rclhelp::setLabelMeImageHeader(holder, annotation);
    EXPECT_EQ(annotation.isMember("ver"), c.written);
    if (!c.written) continue;
    EXPECT_EQ(annotation["ver"].asInt(), 1);
    EXPECT_EQ(annotation["imagePath"].asString(), "WHITE.JPG");
    EXPECT_EQ(annotation["imageWidth"].asInt(), c.width);
    EXPECT_EQ(annotation["imageHeight"].asInt(), c.height);
    EXPECT_EQ(annotation["resolution"].asInt(), c.ppm);
    EXPECT_TRUE(annotation.isMember("imageData") && annotation["imageData"].isNull());
  }
}

TEST(LabelMe, DocumentPositionsPerPage) {
  helpers_test::Buffers buffers;
  Results results;
  RclHolder input, output;
  input.add(buffers.image(1011, 1000, 11811, 6, 0));
  input.add(buffers.image(0, 0, 11811, 24, 1));
  input.add(buffers.image(800, 600, 11811, 6, 1));
  output.add(results.position(0, {100, 900}, {900, 900}, {900, 100}, {100, 100}));
  output.add(results.position(1, {10, 590}, {790, 580}, {780, 20}, {20, 10}));
  output.add(results.position(255, {1, 1}, {1, 1}, {1, 1}, {1, 1}));
  Json::Value statistics;
  rclhelp::exportLabelMeDocumentPositions(input, output, "labelMeDocumentPosition.json", statistics);
  EXPECT_EQ(statistics.getMemberNames(),
            (std::vector<std::string>{"labelMeDocumentPosition.json", "page1/labelMeDocumentPosition.json"}));
  const Json::Value& first = statistics["labelMeDocumentPosition.json"];
  EXPECT_EQ(first["imageHeight"].asInt(), 1000);
  EXPECT_EQ(first["imageWidth"].asInt(), 1011);
  EXPECT_FALSE(first.isMember("resolution"));
  ASSERT_EQ(first["shapes"].size(), 1u);
  EXPECT_EQ(first["shapes"][0]["label"].asString(), "Document");
  EXPECT_EQ(first["shapes"][0]["shape_type"].asString(), "polygon");
  // LeftBottom, RightBottom, RightTop, LeftTop, y counted from the top.
  EXPECT_EQ(pointsOf(first["shapes"][0]),
            (std::vector<std::vector<int64_t>>{{100, 900}, {900, 900}, {900, 100}, {100, 100}}));
  const Json::Value& second = statistics["page1/labelMeDocumentPosition.json"];
  EXPECT_EQ(second["imageHeight"].asInt(), 600);
  ASSERT_EQ(second["shapes"].size(), 1u);
  EXPECT_EQ(pointsOf(second["shapes"][0]),
            (std::vector<std::vector<int64_t>>{{20, 590}, {780, 580}, {790, 20}, {10, 10}}));

  // A page without a sized image ends the export: later pages are not written.
  RclHolder shortInput, threePages;
  shortInput.add(buffers.image(1011, 1000, 11811, 6, 0));
  shortInput.add(buffers.image(800, 600, 11811, 6, 2));
  threePages.add(results.position(0, {1, 2}, {3, 4}, {5, 6}, {7, 8}));
  threePages.add(results.position(1, {1, 2}, {3, 4}, {5, 6}, {7, 8}));
  threePages.add(results.position(2, {1, 2}, {3, 4}, {5, 6}, {7, 8}));
  Json::Value partial;
  rclhelp::exportLabelMeDocumentPositions(shortInput, threePages, "d.json", partial);
  EXPECT_EQ(partial.getMemberNames(), std::vector<std::string>{"d.json"});

  // Without page images nothing is written.
  RclHolder noImages;
  Json::Value nothing;
  rclhelp::exportLabelMeDocumentPositions(noImages, output, "d.json", nothing);
  EXPECT_TRUE(nothing.isNull());
}

TEST(LabelMe, BarcodesPerPage) {
  Results results;
  RclHolder holder;
  holder.add(results.mrzText(0));
  holder.add(results.barcode(1, {{10, 20, 110, 70}, {200, 300, 260, 330}}));
  Json::Value statistics;
  rclhelp::exportLabelMeBarcodes(holder, statistics);
  EXPECT_EQ(statistics.getMemberNames(), (std::vector<std::string>{"labelMeBarcodes", "page1/labelMeBarcodes"}));
  EXPECT_TRUE(statistics["labelMeBarcodes"].isMember("shapes"));
  EXPECT_TRUE(statistics["labelMeBarcodes"]["shapes"].isNull());
  const Json::Value& shapes = statistics["page1/labelMeBarcodes"]["shapes"];
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]["label"].asString(), "Barcode");
  EXPECT_EQ(shapes[0]["format"].asInt(), 5);
  EXPECT_EQ(shapes[0]["type"].asInt(), 14);
  EXPECT_EQ(shapes[1]["format"].asInt(), 6);
  EXPECT_EQ(pointsOf(shapes[0]), (std::vector<std::vector<int64_t>>{{10, 20}, {110, 20}, {110, 70}, {10, 70}}));
  EXPECT_FALSE(statistics["page1/labelMeBarcodes"].isMember("imageHeight"));
}

TEST(LabelMe, MrzShapeOfTheFirstPageWithAnMrz) {
  helpers_test::Buffers buffers;
  Results results;
  RclHolder holder;
  // Page 0 has a detector result but no MRZ text; page 1 has both.
  holder.add(results.detector(0, 3, {1, 1, 2, 2, 3, 3, 4, 4}));
  holder.add(buffers.image(1011, 638, 11811, 6, 1));
  holder.add(results.detector(1, 2, {40.9f, 98.2f, 970.5f, 98.0f, 970.2f, 28.7f, 40.1f, 28.9f}));
  holder.add(results.mrzText(1));
  Json::Value annotation = parse(R"({"shapes":[{"label":"Document","shape_type":"polygon","points":[]}]})");
  rclhelp::addLabelMeMrzShapes(holder, annotation);
  rclhelp::addLabelMeMrzShapes(holder, annotation);
  EXPECT_EQ(annotation["imageHeight"].asInt(), 638);
  EXPECT_EQ(annotation["resolution"].asInt(), 11811);
  ASSERT_EQ(annotation["shapes"].size(), 2u);
  EXPECT_EQ(annotation["shapes"][0]["label"].asString(), "Document");
  const Json::Value& mrz = annotation["shapes"][1];
  EXPECT_EQ(mrz["label"].asString(), "MRZ2");
  EXPECT_EQ(pointsOf(mrz), (std::vector<std::vector<int64_t>>{{40, 540}, {970, 540}, {970, 610}, {40, 610}}));

  Polygons polygons;
  EXPECT_EQ(rclhelp::readLabelMeShapes(annotation, polygons, "MRZ2"), 0);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0][2], cv::Point(970, 610));

  struct Case {
    const char* what;
    bool image, text;
  };
  for (const Case& c : {Case{"no MRZ text", true, false}, Case{"no image height", false, true}}) {
    SCOPED_TRACE(c.what);
    helpers_test::Buffers local;
    RclHolder h;
    if (c.image) h.add(local.image(1011, 638, 11811));
    h.add(results.detector(0, 2, {1, 1, 2, 2, 3, 3, 4, 4}));
    if (c.text) h.add(results.mrzText(0));
    Json::Value untouched(Json::objectValue);
    rclhelp::addLabelMeMrzShapes(h, untouched);
    EXPECT_EQ(untouched, Json::Value(Json::objectValue));
  }
}

TEST(LabelMe, ShapesReadBack) {
  const std::string shapes = R"({"shapes":[
      {"label":"Document","points":[[12.7,3.2],[980,5],[978.4,630.9],[10,628]]},
      {"label":"MRZ2","points":[[1,2,3],[4,5],[6,7],[8,9]]}]})";
  struct Case {
    const char* what;
    std::string annotation, label;
    int expected;
    Polygons polygons;
  };
  const Case cases[] = {
      {"every shape", shapes, "", 0, {{{12, 3}, {980, 5}, {978, 630}, {10, 628}}, {{4, 5}, {6, 7}, {8, 9}}}},
      {"by label", shapes, "MRZ2", 0, {{{4, 5}, {6, 7}, {8, 9}}}},
      {"no shape of the label", shapes, "Barcode", 1, {}},
      {"a three-point shape empties the list",
       R"({"shapes":[{"label":"Document","points":[[1,1],[2,2],[3,3],[4,4]]},
                     {"label":"Document","points":[[1,1],[2,2],[3,3]]}]})",
       "", 1, {}},
      {"a coordinate that is no number", R"({"shapes":[{"label":"Document","points":[["a",1],[2,2],[3,3],[4,4]]}]})",
       "", 1, {}},
      {"a shape that is no object", R"({"shapes":[5]})", "", 1, {}},
      {"shapes of another label are not looked at", R"({"shapes":[5,{"label":"MRZ2","points":[[0,0],[1,0],[1,1],[0,1]]}]})",
       "MRZ2", 0, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      {"no shapes", R"({"imageHeight":5})", "", 1, {}},
      {"no object", "[1]", "", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Polygons polygons;
    EXPECT_EQ(rclhelp::readLabelMeShapes(parse(c.annotation), polygons, c.label), c.expected);
    EXPECT_EQ(polygons, c.polygons);
  }
  // The public layout: the document polygon, the list emptied first.
  Polygons polygons{{{7, 7}}};
  rclhelp::readLabelMeDocumentPolygons(parse(fileText(kReference)), polygons);
  EXPECT_EQ(polygons, (Polygons{{{12, 3}, {980, 5}, {978, 630}, {10, 628}}}));
}

TEST(LabelMe, FilesReadBackByPython) {
  helpers_test::Buffers buffers;
  Results results;
  RclHolder input, output;
  input.add(buffers.image(1011, 638, 11811, 6, 0));
  output.add(results.position(0, {10, 630}, {1000, 630}, {1000, 5}, {10, 5}));
  output.add(buffers.image(1011, 638, 11811, 6, 0));
  output.add(results.detector(0, 2, {40, 98, 970, 98, 970, 28, 40, 28}));
  output.add(results.mrzText(0));
  output.add(results.barcode(0, {{10, 20, 110, 70}}));
  Json::Value statistics;
  rclhelp::exportLabelMeDocumentPositions(input, output, "labelMeDocumentPosition.json", statistics);
  rclhelp::exportLabelMeBarcodes(output, statistics);
  rclhelp::addLabelMeMrzShapes(output, statistics["labelMeMrz"]);

  const auto dir = std::filesystem::temp_directory_path() / ("labelme_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
  };
  const std::string good = write("statistics.json", rclhelp::jsonToCompactString(statistics));
  // A shape whose points are not integer pairs must be caught.
  Json::Value broken = statistics;
  broken["labelMeMrz"]["shapes"][0]["points"][1] = "970,540";
  const std::string bad = write("broken.json", rclhelp::jsonToCompactString(broken));
  const std::string script = std::string(TAVRIN_SOURCE_DIR) + "/tests/procmgr/helpers/labelme_check.py";
  const auto run = [&](const std::string& file) {
    return std::system(("/usr/bin/python3 '" + script + "' '" + kReference + "' '" + file + "' >/dev/null").c_str());
  };
  EXPECT_EQ(run(good), 0);
  EXPECT_NE(run(bad), 0);
  EXPECT_NE(run(kReference + ".missing"), 0);
  std::filesystem::remove_all(dir);
}
