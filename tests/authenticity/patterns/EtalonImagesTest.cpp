// The etalon show image (SaveEtalonShow) and the shape etalons
// (SaveShapeEtalon): resolutions refused, scales, the blurred portrait, the
// page just saved as shape etalon, the size check against the shape etalon,
// one record per kind, and the JPEG records read back by Pillow.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/records/face_detection_records.h"

namespace {

using elementtest::Page;
using elementtest::Texture;
using patterns::CPatterns;

struct List {
  // The vector may move its items when it grows, so the list's pointer and count are renewed on
  // each add. The containers keep pointing at the caller's buffers, so pages and faces must
  // outlive the list.
  void add(const TResultContainer& c) {
    items.push_back(c);
    list.Count = static_cast<uint32_t>(items.size());
    list.List = items.data();
  }
  std::vector<TResultContainer> items;
  TResultContainerList list{};
};

// A detected face at a top-down rectangle of a page of `rows` rows.
struct Face {
  // TRect counts rows from the lower edge: a face at y 150, 400 high, on 700 rows gets 150 as its
  // second value and 550 as its fourth. The container points into this same object, so a copied
  // Face would still refer to the original.
  Face(cv::Rect r, int rows) {
    item.FaceRect = TRect{r.x, rows - r.y - r.height, r.x + r.width, rows - r.y};
    result.Count = 1;
    result.Res = &item;
    container.result_type = 97;
    container.buf_length = sizeof result;
    container.buffer = reinterpret_cast<uint8_t*>(&result);
  }
  TFaceDetectionItem item{};
  TFaceDetectionResult result{};
  TResultContainer container{};
};

// The kinds come in slot order, so a comparison checks the sequence of the records as well as
// their presence.
std::vector<int32_t> KindsOf(const patterns::PatternStore& store) {
  std::vector<int32_t> kinds;
  for (uint32_t i = 0; i < store.count; ++i) kinds.push_back(store.slots[i].type);
  return kinds;
}

// A kind without a record gives an empty string, which PillowSize then reports as "" because there
// is nothing to decode.
std::string RecordBytes(const patterns::PatternStore& store, int32_t kind) {
  for (uint32_t i = 0; i < store.count; ++i)
    if (store.slots[i].type == kind)
      return std::string(reinterpret_cast<const char*>(store.slots[i].data), store.slots[i].length);
  return {};
}

// Width x height of a JPEG as Pillow decodes it, "" when it cannot.
std::string PillowSize(const std::string& jpeg, const std::string& name) {
  const std::string path = ::testing::TempDir() + name + ".jpg";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(path, std::ios::binary) << jpeg;
  // Image.open reads little more than the header; load() forces the whole picture to be decoded,
  // so a truncated record fails here instead of passing with the right size.
  const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                              "im.load(); print('%dx%d %s' % (im.size[0], im.size[1], im.format))\" " + path;
  std::string out;
  // The pipe carries standard output alone. When Python raises, its trace goes to standard error,
  // out stays empty and the comparison in the test fails.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[128];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  std::remove(path.c_str());
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class EtalonImages : public ::testing::Test {
 protected:
  // The luminescence data belongs to the process and not to the engine, so it is emptied here to
  // keep tests independent.
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  int32_t call(int32_t command, const TResultContainerList& list) {
    return engine.process(command, &list, nullptr, nullptr);
  }
  CPatterns engine;
};

TEST_F(EtalonImages, EtalonShowByResolution) {
  struct Case {
    int32_t ppm;
    int32_t result;
    cv::Size stored;
  };
  const cv::Size page(600, 400);
  // 4000 is the lowest resolution accepted, and there the page keeps its size. At 6000 the height
  // is 400 x 4000 / 6000 = 266.7 and is stored as 268, the nearest multiple of four; plain
  // rounding would give 267.
  const Case cases[] = {{3999, -17002, {}}, {4000, 0, page}, {8000, 0, {300, 200}}, {6000, 0, {400, 268}}};
  for (const Case& c : cases) {
    CPatterns fresh;
    Page uv(Texture(page, 3), 128, c.ppm);
    List list;
    list.add(uv.container);
    EXPECT_EQ(fresh.process(906, &list.list, nullptr, nullptr), c.result) << c.ppm;
    EXPECT_EQ(fresh.etalonShowImage.size(), c.stored) << c.ppm;
    EXPECT_EQ(KindsOf(fresh.uvStore), c.result == 0 ? std::vector<int32_t>{4} : std::vector<int32_t>{}) << c.ppm;
    if (c.result == 0) {
      EXPECT_NE(fresh.uvStatus, 0);
      EXPECT_TRUE(fresh.referencesChanged);
      EXPECT_EQ(fresh.uvStore.slots[0].id, 99);
    }
  }
}

TEST_F(EtalonImages, A4PageRecordsDecodeWithPillowAtTheirSizes) {
  // 2480 x 3508 at 11811 per metre (300 dpi): 840 x 1188 at 4000 and
  // 1680 x 2376 at 8000.
  Page uv(Texture({2480, 3508}, 11, 3), 128, 11811);
  List list;
  list.add(uv.container);
  ASSERT_EQ(call(906, list.list), 0);
  EXPECT_EQ(engine.etalonShowImage.size(), cv::Size(840, 1188));
  EXPECT_EQ(PillowSize(RecordBytes(engine.uvStore, 4), "show"), "840x1188 JPEG");
  // A fresh engine makes the shape etalon: 2480 x 8000 / 11811 = 1679.8 gives 1680 columns, twice
  // those of the show image.
  CPatterns other;
  EXPECT_EQ(other.saveShapeEtalons(&list.list), 0);
  EXPECT_EQ(other.shapeEtalonImage.size(), cv::Size(1680, 2376));
  EXPECT_EQ(PillowSize(RecordBytes(other.uvStore, 5), "shape"), "1680x2376 JPEG");
}

TEST_F(EtalonImages, ShapeEtalonsOfUvAndExtendedLights) {
  Page uv(Texture({800, 600}, 5, 3), 128, 8000);
  Page white(Texture({800, 600}, 6, 3), 6, 8000);
  Page a(Texture({800, 600}, 7, 3), 0x10000, 8000);
  Page b(Texture({800, 600}, 8, 3), 0x100, 8000);
  List list;
  for (Page* p : {&uv, &white, &a, &b}) list.add(p->container);
  // The bind etalon ends the command; without patterns it binds nothing.
  EXPECT_EQ(call(907, list.list), 0);
  EXPECT_EQ(engine.etalonMode, 10);
  EXPECT_EQ(KindsOf(engine.uvStore), (std::vector<int32_t>{5}));
  // The two extended pages end as kinds 12 and 15 and fill image slots 0 and 3. The white page
  // leaves no record in either store.
  EXPECT_EQ(KindsOf(engine.extendedStore), (std::vector<int32_t>{12, 15}));
  EXPECT_EQ(engine.shapeEtalonImage.size(), cv::Size(800, 600));
  EXPECT_FALSE(engine.extendedShapeImages[0].empty());
  EXPECT_TRUE(engine.extendedShapeImages[1].empty());
  EXPECT_TRUE(engine.extendedShapeImages[2].empty());
  EXPECT_FALSE(engine.extendedShapeImages[3].empty());
  // GetShapeEtalon hands the kept UV page back at 8000 per metre.
  patterns::PatternDataRecord record{};
  ASSERT_EQ(engine.process(930, &record, nullptr, nullptr), 0);
  const auto* shape = static_cast<const TRawImageContainer*>(record.data);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->bmi->bmiHeader.biWidth, 800);
  EXPECT_EQ(shape->bmi->bmiHeader.biXPelsPerMeter, 8000);
  EXPECT_EQ(engine.process(929, &record, nullptr, nullptr), -17009) << "no etalon show image yet";

  // Below 6000 per metre nothing is stored, not even the extended pages.
  CPatterns low;
  // The UV page lies one below the limit while the extended page is good at 8000, so the empty
  // extended store shows that a refused UV page holds back the others too.
  Page uvLow(Texture({800, 600}, 5, 3), 128, 5999);
  Page aLow(Texture({800, 600}, 7, 3), 0x10000, 8000);
  List lowList;
  lowList.add(uvLow.container);
  lowList.add(aLow.container);
  EXPECT_EQ(low.process(907, &lowList.list, nullptr, nullptr), -17002);
  EXPECT_EQ(low.uvStore.count, 0u);
  EXPECT_EQ(low.extendedStore.count, 0u);
  EXPECT_TRUE(low.shapeEtalonImage.empty());
}

TEST_F(EtalonImages, SameKindTwiceLeavesOneRecordAtTheEnd) {
  Page uv(Texture({400, 300}, 9, 3), 128, 8000);
  List list;
  list.add(uv.container);
  // Saving a kind again drops its old record and appends the new one: the store goes from {5} to
  // {5, 9} and then to {9, 5}.
  ASSERT_EQ(engine.saveEtalonImage(&list.list, 5, 8000), 0);
  const uint8_t other[3] = {1, 2, 3};
  ASSERT_EQ(patterns::PatternStore::addBytes(engine.uvStore, 9, 3, other, 7), 0);
  ASSERT_EQ(engine.saveEtalonImage(&list.list, 5, 8000), 0);
  EXPECT_EQ(KindsOf(engine.uvStore), (std::vector<int32_t>{9, 5}));
  EXPECT_EQ(engine.saveEtalonImage(&list.list, 3, 8000), -17002) << "kind outside the table";
  // A full store: the record of the kind is replaced; without one there is
  // no room, and nothing changes.
  while (engine.uvStore.count < patterns::kPatternStoreSlots)
    ASSERT_EQ(patterns::PatternStore::addBytes(engine.uvStore, 9, 3, other, 8), 0);
  // The old record of kind 5 gives up its place, so the count stays at the limit and the new
  // record takes the last slot.
  ASSERT_EQ(engine.saveEtalonImage(&list.list, 5, 8000), 0);
  EXPECT_EQ(engine.uvStore.count, patterns::kPatternStoreSlots);
  EXPECT_EQ(engine.uvStore.slots[patterns::kPatternStoreSlots - 1].type, 5);
  Page show(Texture({200, 150}, 10, 3), 128, 4000);
  List showList;
  showList.add(show.container);
  // Kind 4 has no record to give up, so the full store refuses it. The show image must stay empty
  // as well, or the engine would hold an image without its record.
  EXPECT_EQ(engine.saveEtalonImage(&showList.list, 4, 4000), -17009);
  EXPECT_TRUE(engine.etalonShowImage.empty());
  EXPECT_EQ(KindsOf(engine.uvStore).back(), 5);
  // The store is still full, yet the answer is -17002 and not -17009: the missing list is noticed
  // before the missing room.
  EXPECT_EQ(engine.saveEtalonImage(nullptr, 4, 4000), -17002);
}

TEST_F(EtalonImages, PortraitTallerThanWideBlursItsUpperHalf) {
  const cv::Mat texture = Texture({800, 700}, 21, 3);
  // At 4000 per metre the show image needs no scaling, which is what allows the exact comparison
  // with the page at the end.
  Page uv(texture, 128, 4000);
  const cv::Rect face(100, 150, 300, 400);
  Face detected(face, texture.rows);
  List list;
  list.add(uv.container);
  list.add(detected.container);
  ASSERT_EQ(call(906, list.list), 0);
  // The blur happens in the input's page.
  const cv::Mat after = matWrapRawImage(&uv.raw);
  // The face covers rows 150 to 549; the upper half ends at row 349 and the lower half starts at
  // 350.
  const cv::Rect upper(face.x, face.y, face.width, face.height / 2);
  const cv::Rect lower(face.x, face.y + face.height / 2, face.width, face.height / 2);
  EXPECT_GT(cv::norm(after(upper), texture(upper), cv::NORM_L1), 0.0);
  EXPECT_EQ(cv::norm(after(lower), texture(lower), cv::NORM_L1), 0.0);
  // The 100 columns left of the face border directly on the blurred area and must keep every
  // pixel.
  EXPECT_EQ(cv::norm(after(cv::Rect(0, 0, 100, 700)), texture(cv::Rect(0, 0, 100, 700)), cv::NORM_L1), 0.0);
  // A twentieth of the portrait's size: nothing of the print survives.
  cv::Mat grey;
  cv::cvtColor(after(upper), grey, cv::COLOR_BGR2GRAY);
  cv::Mat dx;
  cv::Sobel(grey, dx, CV_32F, 1, 0);
  // The 3 x 3 Sobel kernel answers a slope of one grey level per pixel with 8, so the blurred half
  // changes on average by less than one level from pixel to pixel.
  EXPECT_LT(cv::mean(cv::abs(dx))[0], 8.0);
  // The etalon equals the page after the blur, so the blur has to run before the show image is
  // taken.
  EXPECT_EQ(cv::norm(engine.etalonShowImage, after, cv::NORM_L1), 0.0);
}

TEST_F(EtalonImages, ShowImageOfTheShapePageIsSkippedOnce) {
  // The shape etalon at 8000 and the show image at 4000 from the same page.
  Page uv(Texture({800, 600}, 31, 3), 128, 8000);
  List list;
  list.add(uv.container);
  ASSERT_EQ(engine.saveShapeEtalons(&list.list), 0);
  // This call returns 0 though it stores nothing, and it uses up the skip; the second call stores
  // the image. A result of 0 is therefore no proof that a show image exists.
  EXPECT_EQ(call(906, list.list), 0);
  EXPECT_TRUE(engine.etalonShowImage.empty());
  EXPECT_EQ(KindsOf(engine.uvStore), (std::vector<int32_t>{5}));
  EXPECT_EQ(call(906, list.list), 0);
  EXPECT_EQ(engine.etalonShowImage.size(), cv::Size(400, 300));
  EXPECT_EQ(KindsOf(engine.uvStore), (std::vector<int32_t>{5, 4}));
}

TEST_F(EtalonImages, ShowImageMustFitTheShapeEtalonWithinTenMillimetres) {
  struct Case {
    cv::Size page;  // at 4000 per metre: 4 pixels a millimetre
    int32_t result;
  };
  // The shape etalon is 200 x 150 mm (1600 x 1200 at 8000).
  const Case cases[] = {{{800, 600}, 0}, {{840, 600}, 0}, {{848, 600}, -17002}, {{800, 556}, -17002}};
  // The limit is inclusive and holds in both directions: 840 pixels are 210 mm, exactly 10 too
  // wide and accepted; 848 are 212 mm and refused; 556 rows are 139 mm, 11 too few and refused.
  for (const Case& c : cases) {
    CPatterns fresh;
    // The etalon is set directly and not saved, so the store starts empty and no skip of the shape
    // page is pending.
    fresh.shapeEtalonImage = cv::Mat(1200, 1600, CV_8UC3, cv::Scalar::all(100));
    Page uv(Texture(c.page, 41, 3), 128, 4000);
    List list;
    list.add(uv.container);
    EXPECT_EQ(fresh.process(906, &list.list, nullptr, nullptr), c.result) << c.page;
    EXPECT_EQ(fresh.uvStore.count, c.result == 0 ? 1u : 0u) << c.page;
  }
}

}  // namespace
