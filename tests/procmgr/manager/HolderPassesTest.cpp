// The request-holder and output passes: barcodes and document corners from
// the request, the infrared combination (checked against cv::min), hologram
// light, dump file names and the output filter.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/HolderPasses.h"
#include "results/records/barcode_records.h"
#include "results/records/document_position_records.h"

namespace {

using common::container::RclHolder;
using rclhelp::jsonFromStdString;

cv::Mat AddImage(RclHolder& holder, const cv::Mat& pixels, uint32_t light, uint32_t type = 1, uint32_t page = 0) {
  TRawImageContainer* image = rclhelp::createRawImage(pixels.cols, pixels.rows, pixels.channels());
  cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
  pixels.copyTo(view);
  common::images::AddOwnedRawImage(holder, *image, type, light, page);
  delete image;
  return view;
}

cv::Mat MatOf(TResultContainer* c) {
  auto* image = reinterpret_cast<TRawImageContainer*>(c->buffer);
  return common::images::WrapDib(image->bmi, image->bits);
}

TEST(AddRequestBarcodes, OnlyQrAndAztecWithDataAreTaken) {
  struct Case {
    const char* name;
    std::string barcodes;
    bool alreadyHasOne;
    std::vector<int32_t> decodeTypes;
  };
  const std::string qr = R"({"type":"bct_QRCODE","data":"hello","bounds":{"x":10,"y":20,"width":30,"height":40}})";
  for (const Case& c : std::vector<Case>{
           {"PDF417 and QR", R"([{"type":"bct_PDF417","data":"x"},)" + qr + "]", false, {14}},
           {"Aztec", R"([{"type":"bct_AZTEC","data":"a"}])", false, {15}},
           {"QR without data", R"([{"type":"bct_QRCODE","data":""}])", false, {}},
           {"holder has barcodes", "[" + qr + "]", true, {}},
       }) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    TDocBarCodeInfo existing{0, nullptr};
    if (c.alreadyHasOne) {
      TResultContainer e{};
      e.result_type = 5;
      e.buffer = reinterpret_cast<uint8_t*>(&existing);
      e.buf_length = sizeof(existing);
      holder.add(e);
    }
    procmgr::addRequestBarcodes(jsonFromStdString(R"({"barcodeData":)" + c.barcodes + "}"), holder);
    const auto found = holder.findByType(5);
    if (c.alreadyHasOne) {
      EXPECT_EQ(found.size(), 1u);
      continue;
    }
    if (c.decodeTypes.empty()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(found[0]->buffer);
    ASSERT_EQ(info->nFields, c.decodeTypes.size());
    EXPECT_EQ(+info->pArrayFields[0].bcType_DECODE, c.decodeTypes[0]);
    EXPECT_EQ(+info->pArrayFields[0].bcType_DETECT, 2);
    EXPECT_EQ(+info->pArrayFields[0].bcTextFieldType, 50);
    ASSERT_EQ(+info->pArrayFields[0].bcCountModule, 1);
    const TBarCodeModule& module = info->pArrayFields[0].bcDataModule[0];
    const std::string data(reinterpret_cast<const char*>(module.mData), static_cast<size_t>(module.mLength));
    if (c.decodeTypes[0] == 14) {
      EXPECT_EQ(data, "hello");
      const TRect roi = info->pArrayFields[0].bcROI_DETECT;
      EXPECT_EQ(roi.left, 10);
      EXPECT_EQ(roi.top, 20);
      EXPECT_EQ(roi.right, 40);
      EXPECT_EQ(roi.bottom, 60);
    }
  }
}

TEST(AddRequestDocumentPosition, CornersGiveSizesAndFlipWithTheAxis) {
  const std::string corners =
      R"("docPosition":{"LeftTop":{"x":10,"y":20},"RightTop":{"x":110,"y":20},"RightBottom":{"x":110,"y":70},)"
      R"("LeftBottom":{"x":10,"y":70}})";
  struct Case {
    const char* name;
    std::string param;
    int leftTopY;
    int centreY;
  };
  for (const Case& c : std::vector<Case>{{"as given", "{" + corners + "}", 20, 0},
                                         {"flipped axis", R"({"doFlipYAxis":true,)" + corners + "}", 980, 1000},
                                         {"flipped, FullAuth", R"({"doFlipYAxis":true,"scenario":"FullAuth",)" + corners + "}", 20, 0}}) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    AddImage(holder, cv::Mat(1000, 200, CV_8UC3, cv::Scalar::all(0)), 6);
    procmgr::addRequestDocumentPosition(jsonFromStdString(R"({"processParam":)" + c.param + "}"), holder);
    const auto found = holder.findByType(85);
    ASSERT_EQ(found.size(), 1u);
    const auto* p = reinterpret_cast<const TDocumentPosition*>(found[0]->buffer);
    EXPECT_EQ(+p->Width, 101);
    EXPECT_EQ(+p->Height, 51);
    EXPECT_EQ(+p->LeftTop.y, c.leftTopY);
    EXPECT_EQ(+p->Center.y, c.centreY);
    EXPECT_EQ(+p->PerspectiveTr, 1);
  }
  RclHolder empty;
  procmgr::addRequestDocumentPosition(jsonFromStdString(R"({"processParam":{)" + corners + "}}"), empty);
  EXPECT_TRUE(empty.findByType(85).empty());  // no image, no height
}

TEST(CombineIrFullImages, SideAndTopBecomeOneFullImageOfTheirMinimum) {
  // A textured page seen twice: the two halves differ in where they are
  // bright, so the minimum differs from either.
  cv::Mat base(240, 320, CV_8UC1);
  cv::RNG rng(17);
  rng.fill(base, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(base, base, cv::Size(5, 5), 1.5);
  for (int i = 0; i < 40; ++i) {
    // One draw per statement: the argument order of a call is the compiler's.
    const int level = rng.uniform(0, 256);
    const int y = rng.uniform(0, 220);
    const int x = rng.uniform(0, 300);
    cv::rectangle(base, cv::Rect(x, y, 15, 15), cv::Scalar(level), -1);
  }
  cv::Mat side = base.clone(), top = base.clone();
  side(cv::Rect(0, 0, 160, 240)) += 40;
  top(cv::Rect(160, 0, 160, 240)) += 40;
  RclHolder holder;
  AddImage(holder, side, 16);
  AddImage(holder, top, 8);
  procmgr::combineIrFullImages(holder);
  EXPECT_TRUE(holder.findByTypeAndLight(1, 8).empty());
  EXPECT_TRUE(holder.findByTypeAndLight(1, 16).empty());
  const auto full = holder.findByTypeAndLight(1, 24);
  ASSERT_EQ(full.size(), 1u);
  cv::Mat expected;
  cv::min(side, top, expected);
  // The alignment of two views of one page is the identity up to
  // interpolation; the combined pixels are the minimum.
  EXPECT_LE(cv::norm(MatOf(full[0]), expected, cv::NORM_L1) / expected.total(), 2.0);

  RclHolder already;
  AddImage(already, side, 16);
  AddImage(already, top, 8);
  AddImage(already, top, 24);
  procmgr::combineIrFullImages(already);
  EXPECT_EQ(already.findByTypeAndLight(1, 8).size(), 1u);  // a page with IR_Full is left alone
}

TEST(ApplyHologramLight, CopiesOrRelabels) {
  struct Case {
    const char* name;
    std::string request;
    size_t holo, white;
  };
  for (const Case& c : std::vector<Case>{
           {"hologram check copies", R"({"processParam":{"checkHologram":true}})", 1, 1},
           {"forced capture copies", R"({"processParam":{"backendProcessing":{"makeDataForPackage":{"forceCapture":true}}}})", 1, 1},
           {"FullAuth liveness copies", R"({"processParam":{"scenario":"FullAuth"}})", 1, 1},
           {"otherwise relabelled", R"({"processParam":{"scenario":"Mrz"}})", 0, 1},
       }) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    AddImage(holder, cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9)), 0x4000006);
    procmgr::applyHologramLight(holder, jsonFromStdString(c.request));
    EXPECT_EQ(holder.findByTypeAndLight(1, 0x4000006).size(), c.holo);
    EXPECT_EQ(holder.findByTypeAndLight(1, 6).size(), c.white);
  }
}

TEST(DumpImages, NamesKeepAHundredFramesAndFilesArePrivate) {
  struct Name {
    int kind, page, frame;
    size_t index;
    uint32_t light;
    const char* expected;
  };
  for (const Name& n : std::vector<Name>{{4, 2, 105, 0, 24, "image_02_105_0_24_croppedByFrame.bmp"},
                                         {3, 0, 1, 3, 6, "image_00_001_3_6.bmp"},
                                         {5, 12, 7, 1, 128, "image_12_007_1_128_out.bmp"}})
    EXPECT_EQ(procmgr::dumpFileName(n.kind, n.page, n.frame, n.index, n.light), n.expected);

  // The dumps go only into a session folder below the private debug root
  // of the user's local data folder, pointed into a scratch folder here.
  const std::filesystem::path base = testing::TempDir() + std::to_string(::getpid()) + "-procmgr-dumps";
  std::filesystem::remove_all(base);
  const char* kept = std::getenv("XDG_DATA_HOME");
  const std::string keptHome = kept != nullptr ? kept : "";
  ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  const std::filesystem::path root = base / "data" / "Tavrin" / "Logs";
  const std::string folder = (root / "session").string();
  std::filesystem::create_directories(folder);
  const std::string old = folder + "/image_02_005_0_24_croppedByFrame.bmp";
  { std::ofstream(old) << "old"; }
  RclHolder holder;
  AddImage(holder, cv::Mat(10, 12, CV_8UC3, cv::Scalar(1, 2, 3)), 24);
  procmgr::dumpImages(holder, 4, folder, 2, 105);
  EXPECT_FALSE(std::filesystem::exists(old));
  const std::string written = folder + "/image_02_105_0_24_croppedByFrame.bmp";
  ASSERT_TRUE(std::filesystem::exists(written));
  EXPECT_GT(std::filesystem::file_size(written), 54u);
  struct stat st{};
  ASSERT_EQ(stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder outside the root, a link in the root and a folder others may
  // write to get no dump, and keep their mode.
  const std::filesystem::path outside = base / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, root / "link");
  std::filesystem::create_directories(root / "shared");
  std::filesystem::permissions(root / "shared", std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  for (const std::filesystem::path& refused : {outside, root / "link", root / "shared"}) {
    SCOPED_TRACE(refused.string());
    struct stat before{};
    ASSERT_EQ(stat(refused.c_str(), &before), 0);
    procmgr::dumpImages(holder, 4, refused.string(), 2, 7);
    EXPECT_TRUE(std::filesystem::is_empty(refused));
    ASSERT_EQ(stat(refused.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, before.st_mode);
  }
  if (kept != nullptr)
    ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(base);
}

TEST(FilterOutputContainers, KeepsWhatTheRequestAsked) {
  struct Case {
    const char* name;
    std::string param;
    std::vector<uint32_t> kept;
  };
  for (const Case& c : std::vector<Case>{
           {"default drops images", "{}", {3, 49}},
           {"uncropped asked", R"({"returnUncroppedImage":true})", {16, 3, 49}},
           {"raw asked, compressed", R"({"resultTypeOutput":[1],"doCompressOutImages":true})", {2, 49}},
           {"raw asked", R"({"resultTypeOutput":[1,3]})", {1, 3, 49}},
       }) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    uint8_t byte = 0;
    for (uint32_t type : {1u, 16u, 2u, 66u, 3u, 49u}) {
      TResultContainer r{};
      r.result_type = type;
      r.buffer = &byte;
      r.buf_length = 1;
      holder.add(r);
    }
    procmgr::filterOutputContainers(holder, ProcessParams::fromText(c.param));
    std::vector<uint32_t> types;
    for (TResultContainer* r : holder.findByType(-1)) types.push_back(r->result_type);
    EXPECT_EQ(types, c.kept);
  }
}

}  // namespace
