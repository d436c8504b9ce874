// The preprocessing and authenticity library as a host sees it: loaded with
// dlopen from a folder of its own, with the built image-primitive libraries
// and, or without, its options file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "HalvorexTestSupport.h"
#include "common/ScratchFolder.h"
#include "halvorex/color_filters.h"
#include "halvorex/color_points.h"
#include "halvorex/photo_checks.h"
#include "halvorex/preproc_roi.h"
#include "quorzel/mrz_records.h"

namespace {

namespace fs = std::filesystem;

using InitFn = int32_t (*)();
using ExchangeFn = int32_t (*)(int32_t, TMemBuffer*);
using CommandFn = int32_t (*)(int32_t, TResultContainerList*, void**);
using StructFn = int32_t (*)(const uint8_t*, int32_t, IppiSize, const IppiRect*, int32_t, uint8_t*, int32_t,
                             const halvorex::PreprocRoiOptions*);

// A test's scratch folder gets a lib subfolder with its own copy of the library, so the options
// file beside it belongs to that test alone. A test writes Halvorex.ini there, calls Load, and
// fetches exports by name through Sym. The library reads its options from disk, so the order of
// WriteFile and Load matters.
class HalvorexHost : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    const std::string bin = TAVRIN_BIN_DIR;
    // Skipping here returns from SetUp before any copy is made. The test body then does not run
    // and handle_ stays null, which TearDown accepts.
    for (const char* lib : {"libTavrinIppi.so", "libTavrinIppcc.so", "libTavrinIppcv.so", "libTavrinIpps.so"})
      if (!fs::exists(bin + "/" + lib)) GTEST_SKIP() << lib << " is not built in this tree";
    fs::create_directories(Path("lib"));
    // This form of copy_file throws when a source is missing. The library and IntelIPPDlls.ini are
    // not in the check above, so their absence fails the test instead of skipping it.
    for (const char* f : {"libHalvorex.so", "IntelIPPDlls.ini", "libTavrinIppi.so", "libTavrinIppcc.so",
                          "libTavrinIppcv.so", "libTavrinIpps.so"})
      fs::copy_file(bin + "/" + f, Path("lib/") + f);
  }
  // The assertion leaves only this helper. Code that must stop after a failed load has to look at
  // handle_, which is then null.
  void Load() {
    // RTLD_NOW resolves the library's symbols during the load, so an undefined one shows up here
    // and not at a first call. RTLD_LOCAL keeps its names out of the global scope, so the tests
    // reach them through the handle.
    handle_ = ::dlopen(Path("lib/libHalvorex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
  }
  // F is the function pointer type the caller expects. Nothing compares it with the export's real
  // signature, so a type alias above must change together with the export. An unknown name gives
  // null.
  template <class F>
  F Sym(const char* name) {
    return reinterpret_cast<F>(::dlsym(handle_, name));
  }
  // The library is closed while its folder still exists, and only then does the base class clean
  // up.
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
    ScratchFolder::TearDown();
  }
  // Null means that nothing is loaded. Code that closes the library before TearDown has to reset
  // this, or the same handle would be closed twice.
  void* handle_ = nullptr;
};

// The three calls of init run in one loaded library. The first fails without the options file, the
// second succeeds once the file is there, so a failure is not remembered, and the third succeeds
// after the file is gone, so a success is.
TEST_F(HalvorexHost, InitNeedsItsOptionsFileOnceAndOnlyOnce) {
  Load();
  auto init = Sym<InitFn>("_AUTH_Init");
  ASSERT_NE(init, nullptr);
  // These exports are only looked up, not called. They must be present under exactly these
  // unmangled names for a host that binds them by string.
  for (const char* name : {"_AUTH_ProcessCommand", "_AUTH_ExchangeData", "ippPreprocImageRoi",
                           "ippPreprocImageRoiStruct", "ippPreprocResizeImageRoiStructExt", "_SetNotifyFunction"})
    EXPECT_NE(::dlsym(handle_, name), nullptr) << name;
  // Whatever the expected failure prints is captured and dropped, so it does not look like a
  // problem in the test log. The text itself is not compared.
  testing::internal::CaptureStderr();
  EXPECT_EQ(init(), -5507);
  testing::internal::GetCapturedStderr();
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\nSAVE_DEBUG=0\n");
  EXPECT_EQ(init(), 0);
  fs::remove(Path("lib/Halvorex.ini"));
  EXPECT_EQ(init(), 0);  // not read again
}

// The folder is looked for straight after Load, with no export called in between, so the option
// has to take effect during loading itself.
TEST_F(HalvorexHost, DebugImagesGoIntoAPrivateFolderOnlyWhenAsked) {
  // Off by default: no folder.
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\n");
  Load();
  EXPECT_FALSE(fs::exists(Path("xdg-data/Tavrin/Logs/HalvorexDll")));
  ::dlclose(handle_);
  handle_ = nullptr;

  // The option changes while the library is closed. Calling dlopen on a library that is still
  // loaded would hand back the same instance without running its initialisers again.
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\nSAVE_DEBUG=1\n");
  Load();
  const fs::path folder = Path("xdg-data/Tavrin/Logs/HalvorexDll");
  ASSERT_TRUE(fs::is_directory(folder));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. What remains must be exactly 0700: full access
  // for the owner and none for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The B900 check saves its input and analysis images there.
  cv::Mat page(40, 60, CV_8UC1, cv::Scalar(140));
  // The dark band covers x 10 to 39 and y 22 to 25. The two symbol boxes below span x 10 to 40 and
  // y 20 to 28, so the band lies inside them.
  page(cv::Rect(10, 22, 30, 4)).setTo(20);
  halvorex_test::RawImage ir(page);
  halvorex_test::MrzResult mrz({{TRect{10, 20, 25, 28}, TRect{25, 20, 40, 28}}});
  halvorex_test::Containers list;
  // The check picks its inputs by container type and light: type 3 carries the text result, type 1
  // with light 24 the infrared image.
  list.Add(3, 0, &mrz.info);
  list.Add(1, 24, &ir.raw);
  auto check = Sym<int32_t (*)(TResultContainerList*, void**)>("ImProc_IRB900_Check");
  void* out = nullptr;
  ASSERT_EQ(check(list.get(), &out), 0);
  EXPECT_EQ(static_cast<TAuthenticityCheckResult*>(out)->Result, 1);
  // RawImage hands the pixels over bottom row first, while imread returns the top row first. A
  // zero maximum difference from page therefore shows that the saved file has the right
  // orientation as well as the right values.
  cv::Mat saved = cv::imread((folder / "IRB900_InputImage.bmp").string(), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(cv::norm(saved, page, cv::NORM_INF), 0.0);
  EXPECT_TRUE(fs::exists(folder / "IRB900_AnalizeImage.bmp"));
}

// The objects to look for and the images arrive through different exports. Exchange 24 stores the
// objects in the module, and command 12 later applies them to the image pair, so the exchange has
// to come first.
TEST_F(HalvorexHost, HologramObjectsThroughTheExchangeAndTheCommand) {
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\nSAVE_DEBUG=1\n");
  Load();
  auto exchange = Sym<ExchangeFn>("_AUTH_ExchangeData");
  auto command = Sym<CommandFn>("_AUTH_ProcessCommand");
  cv::Mat top = halvorex_test::LoadPage("holo_top.ppm.gz"), side = halvorex_test::LoadPage("holo_side.ppm.gz");
  // The resolution is in pixels per metre: 5906 * 0.0254 is about 150 dots per inch.
  halvorex_test::RawImage t(top, 5906), s(side, 5906);
  halvorex_test::Containers pair;
  pair.Add(1, 2, &t.raw);
  pair.Add(1, 4, &s.raw);
  TObjectProperties object{};
  object.subType = 5;
  object.roi = TRect{100, 70, 260, 200};
  TObjectsList host{4096, 1, &object, 7};
  // The list travels through Memory alone. Capacity and Count stay 0, and exchange 24 still has to
  // accept the buffer.
  TMemBuffer buf{0, 0, 0, reinterpret_cast<uint8_t*>(&host)};
  ASSERT_EQ(exchange(24, &buf), 0);
  object.subType = 7;  // the module keeps its own copy
  void* out = nullptr;
  // The second run gets no new exchange, so the stored objects have to outlive the first command
  // and give the same verdict again.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(command(12, pair.get(), &out), 0);
    auto* r = static_cast<TAuthenticityCheckResult*>(out);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Result, 1);
  }
  const fs::path folder = Path("xdg-data/Tavrin/Logs/HalvorexDll");
  for (const char* name : {"Holo_1_Roi.bmp", "Holo_1_Roi~.bmp", "Holo_AbsDiff_S.bmp", "Holo_BIN_Close_LowPass.bmp",
                           "Holo_1_Result.bmp", "Holo_2_Result.bmp"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// Asking for debug pictures must not stop the module from working. With a plain file where the
// folder's parent should be, init still returns 0 and that file is left in place.
TEST_F(HalvorexHost, UncreatableDebugFolderLeavesDebugImagesOff) {
  // The log folder's parent is a file: the folder cannot be made.
  WriteFile("xdg-data/Tavrin/Logs", "not a folder");
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\nSAVE_DEBUG=1\n");
  Load();
  auto init = Sym<InitFn>("_AUTH_Init");
  EXPECT_EQ(init(), 0);
  EXPECT_TRUE(fs::is_regular_file(Path("xdg-data/Tavrin/Logs")));
}

// The exchange codes work on one classifier kept in the module: 31 teaches it, 27 reports the
// stream size, 28 writes the stream, 30 gives the structure's address and 29 reads a stream back.
// The steps build on each other, so their order cannot be changed freely.
TEST_F(HalvorexHost, ColourPointsThroughTheExchange) {
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\n");
  Load();
  auto exchange = Sym<ExchangeFn>("_AUTH_ExchangeData");
  EXPECT_EQ(exchange(27, nullptr), -5501);
  // Teach two foreground and three background colours.
  halvorex::TPointsStructTeacher teacher{};
  teacher.Tolerance = 60;
  teacher.DistanceType = 1;
  teacher.fg_Count = 2;
  teacher.bg_Count = 3;
  // The last two numbers of an entry are its coordinates. All five points have different ones, so
  // the reading back below can tell which point landed where: bgList[2] must come back with a y of
  // 10.
  teacher.fgList[0] = {10, 20, 30, 0, 0, 0, 1, 2};
  teacher.fgList[1] = {40, 50, 60, 0, 0, 0, 3, 4};
  teacher.bgList[0] = {200, 200, 200, 0, 0, 0, 5, 6};
  teacher.bgList[1] = {250, 10, 10, 0, 0, 0, 7, 8};
  teacher.bgList[2] = {0, 0, 250, 0, 0, 0, 9, 10};
  TMemBuffer buf{0, 0, 0, reinterpret_cast<uint8_t*>(&teacher)};
  ASSERT_EQ(exchange(31, &buf), 0);
  // The answer comes back in Capacity. The same buf is used again for teaching at the end, so this
  // query has to leave its Memory pointing at the teacher record.
  EXPECT_EQ(exchange(27, &buf), 0);
  EXPECT_EQ(buf.Capacity, 122u);
  std::vector<uint8_t> stream(122);
  TMemBuffer out{122, 0, 0, stream.data()};
  ASSERT_EQ(exchange(28, &out), 0);
  EXPECT_EQ(out.Count, 122u);
  // One byte short: the classifier's code, not success.
  std::vector<uint8_t> small(121);
  TMemBuffer tight{121, 0, 0, small.data()};
  EXPECT_EQ(exchange(28, &tight), -666003);
  // The structure's address, then read the stream back over a cleared one.
  TMemBuffer addr{0, 0, 0, nullptr};
  ASSERT_EQ(exchange(30, &addr), 0);
  // This points into the module's own structure, not at a copy. Clearing the two counts through it
  // empties the live classifier, so the counts seen after exchange 29 can only come from the
  // stream.
  auto* live = reinterpret_cast<halvorex::TPointsStruct*>(addr.Memory);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->fg_Count, 2);
  live->fg_Count = 0;
  live->bg_Count = 0;
  TMemBuffer in{122, 122, 0, stream.data()};
  ASSERT_EQ(exchange(29, &in), 0);
  EXPECT_EQ(live->bg_Count, 3);
  EXPECT_EQ(live->bgList[2].Coord.y, 10);
  // A cut stream and a rejected teacher record.
  TMemBuffer cut{122, 100, 0, stream.data()};
  // Capacity still says 122 and only Count says 100, so the reader has to take the length of the
  // data from Count.
  EXPECT_EQ(exchange(29, &cut), -666003);
  // The teacher record was accepted with 3 background points. With 9 it is refused, and buf still
  // refers to the same record.
  teacher.bg_Count = 9;
  EXPECT_EQ(exchange(31, &buf), -5502);
  // Hologram objects: a nil memory is refused.
  TMemBuffer none{0, 0, 0, nullptr};
  EXPECT_EQ(exchange(24, &none), -5501);
  // An exchange code the module does not know counts as success, even with a null Memory.
  EXPECT_EQ(exchange(99, &none), 0);
}

// Command 7 leaves the result pointer as it was, while command 13 sets it to null when it has
// nothing to give. The second part checks the quarter turn through the exported function at two
// opposite corners.
TEST_F(HalvorexHost, CommandsAndTheQuarterTurn) {
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\n");
  Load();
  auto command = Sym<CommandFn>("_AUTH_ProcessCommand");
  // The variable's own address serves as a value the library would not return. It tells an
  // untouched result from one that was set to null.
  void* marker = &marker;
  void* result = marker;
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(command(7, &empty, &result), 0);
  EXPECT_EQ(result, marker);
  EXPECT_EQ(command(13, &empty, &result), 0);
  EXPECT_EQ(result, nullptr);
  // The first photo group runs its checks: without a photo record none
  // gives a verdict.
  uint8_t candidate[16] = {};
  uint32_t id = 3325122447u;
  // The identifier sits at byte 8 of the record and selects the group of checks. It is copied as
  // bytes because the array has no type or alignment of its own for a 32-bit value.
  std::memcpy(candidate + 8, &id, 4);
  TResultContainer c{};
  c.result_type = 9;
  c.buffer = candidate;
  TResultContainerList withType{1, &c};
  result = marker;
  // An empty list gave 0 above. Here a document type is known but the photo record is missing, so
  // the code is an error while the result is still cleared.
  EXPECT_EQ(command(13, &withType, &result), -5502);
  EXPECT_EQ(result, nullptr);
  // The second group without images: -5502 and six "not done" elements.
  id = 2162277385u;
  // The list holds a pointer to candidate, so overwriting these four bytes switches the next
  // command to the other group without rebuilding the list.
  std::memcpy(candidate + 8, &id, 4);
  result = marker;
  EXPECT_EQ(command(13, &withType, &result), -5502);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(static_cast<TAuthenticityCheckResult*>(result)->Count, 6);

  auto roi = Sym<StructFn>("ippPreprocImageRoiStruct");
  std::vector<uint8_t> src(200 * 50);
  // The values wrap at 256, and the two corners compared below differ: index 199 holds 1393 mod
  // 256 = 113, and index 9800 holds 68600 mod 256 = 248.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  // A quarter turn swaps the sides, so the destination has 200 rows of 50 bytes and its step is
  // 50.
  std::vector<uint8_t> dst(50 * 200, 0);
  halvorex::PreprocRoiOptions o{};
  o.NoInvert = 1;
  o.Angle = 90.0f;
  const IppiRect rect{0, 0, 200, 50};
  ASSERT_EQ(roi(src.data(), 200, IppiSize{200, 50}, &rect, 8, dst.data(), 50, &o), 0);
  // Source column 199 of the bottom buffer row becomes the first row.
  EXPECT_EQ(dst[0], src[199]);
  EXPECT_EQ(dst[50 * 199 + 49], src[49 * 200]);
  // Row 1 plus height 50 ends at 51, one past the 50 rows of the source, so the rectangle is
  // refused.
  const IppiRect shifted{0, 1, 200, 50};
  EXPECT_EQ(roi(src.data(), 200, IppiSize{200, 50}, &shifted, 8, dst.data(), 50, &o), -6);
}

}  // namespace

namespace {

// The colour filter by text with a teacher handle, and the classifier it
// leaves taught read through the exchange, all through the library's
// exports.
TEST_F(HalvorexHost, ColourFilterByTextThroughTheExports) {
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\n");
  Load();
  using RegisterFn = int32_t (*)(halvorex::TPointsStructTeacher*);
  using ReleaseFn = int32_t (*)(int32_t);
  using FilterFn = int32_t (*)(const TDocVisualExtendedField*, const halvorex::TColorFilterField*, const uint8_t*,
                               int32_t, IppiSize, const uint8_t*, int32_t, uint8_t*, int32_t);
  using ByImageFn = int32_t (*)(const TResultContainerList*, const halvorex::TColorFilterField*, uint8_t*, int32_t);
  // A teacher is registered first, and the field description then refers to it by the returned
  // handle. The filters receive that field, so the handle has to stay registered until the last
  // filter call.
  auto reg = Sym<RegisterFn>("ippRegisterColorTeacher");
  auto release = Sym<ReleaseFn>("ippReleaseColorTeacher");
  auto byText = Sym<FilterFn>("ippExecuteColorFiltrByText");
  auto byField = Sym<FilterFn>("ippExecuteColorFiltrByField");
  auto byImage = Sym<ByImageFn>("ippExecuteColorFiltrByImage");
  auto exchange = Sym<ExchangeFn>("_AUTH_ExchangeData");
  ASSERT_TRUE(reg && release && byText && byField && byImage && exchange);
  for (const char* name : {"ippPreprocessingImageField", "ippExecuteColorFiltrForPatterns",
                           "ImProc_UV_Validity_Of_MexCard"})
    EXPECT_NE(::dlsym(handle_, name), nullptr) << name;

  cv::Mat page = halvorex_test::LoadPage("colour_field.ppm.gz");
  ASSERT_FALSE(page.empty());
  cv::Mat colour, gray;
  // The page is loaded top row first and the filter works on bottom-up rows. The grey image is
  // made from the flipped one, so both inputs share one row order.
  cv::flip(page, colour, 0);
  cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
  halvorex_test::MrzResult text(halvorex_test::LoadBoxes("colour_field.txt", 0), 17);
  // Only the first text line is filled in. Its symbols get one candidate with probability 99,
  // because the helper creates them with boxes alone.
  for (auto& s : text.symbols[0]) {
    s.CandidatesCount = 1;
    s.ListOfCandidates[0].SymbolProbability = 99;
  }
  halvorex::TPointsStructTeacher teacher{};
  teacher.Tolerance = 30;  // no foreground points: the text decides
  const int32_t handle = reg(&teacher);
  ASSERT_GE(handle, 1);
  auto* field = new halvorex::TColorFilterField{};
  field->Preproc.TeacherRef = handle;
  // The filling value 7 is below the threshold of 128 used later. Pixels the filter failed to
  // write would count as ink and pull the score down.
  cv::Mat dst(page.size(), CV_8U, cv::Scalar(7));
  const IppiSize size{page.cols, page.rows};
  ASSERT_EQ(byText(&text.field, field, gray.data, int(gray.step), size, colour.data, int(colour.step), dst.data,
                   int(dst.step)),
            0);
  cv::Mat ink = halvorex_test::LoadPage("colour_field_ink.pgm.gz"), found;
  // The result is thresholded and turned back to top row first, so that it lines up with the ink
  // mask.
  cv::flip(dst < 128, found, 0);
  // This is the overlap divided by the union of both masks. With 300 pixels in common out of 400
  // marked in either, it would be 0.75 and pass.
  const double iou = double(cv::countNonZero(found & ink)) / cv::countNonZero(found | ink);
  EXPECT_GT(iou, 0.6);
  // The taught classifier as the exchange sees it.
  TMemBuffer addr{0, 0, 0, nullptr};
  // The filter and the exchange share one classifier, so what the text taught must be visible here
  // without another teaching call.
  ASSERT_EQ(exchange(30, &addr), 0);
  auto* live = reinterpret_cast<halvorex::TPointsStruct*>(addr.Memory);
  ASSERT_NE(live, nullptr);
  TMemBuffer sizeQuery{0, 0, 0, nullptr};
  ASSERT_EQ(exchange(27, &sizeQuery), 0);
  EXPECT_GT(sizeQuery.Capacity, 0u);
  // The field filter with the same handle and no foreground: grey output.
  EXPECT_EQ(byField(nullptr, field, nullptr, 0, size, colour.data, int(colour.step), dst.data, int(dst.step)),
            -666002);
  // The filter by the page images refuses a missing list.
  EXPECT_EQ(byImage(nullptr, field, dst.data, int(dst.step)), -666001);
  // The first release ends the handle, so releasing it again is an error and not a second success.
  EXPECT_EQ(release(handle), 0);
  EXPECT_EQ(release(handle), -666001);
  delete field;
}

}  // namespace

namespace {

// The first photo group through the command export, with debug images on:
// the three checks leave their pictures in the private folder.
TEST_F(HalvorexHost, PhotoGroupOneSavesItsDebugPictures) {
  WriteFile("lib/Halvorex.ini", "[OPTIONS]\nSAVE_DEBUG=1\n");
  Load();
  auto command = Sym<CommandFn>("_AUTH_ProcessCommand");
  ASSERT_NE(command, nullptr);
  cv::Mat page = halvorex_test::LoadPage("photo_page.ppm.gz");
  ASSERT_FALSE(page.empty());
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/halvorex/photo_page.txt");
  // The file gives left, top, right and bottom in that order.
  TRect r{};
  in >> r.left >> r.top >> r.right >> r.bottom;
  halvorex::TPhotoAreaInfo info{};
  info.PhotoRect = r;
  // The corners run clockwise in the picture, starting at the top left.
  info.Corners[0] = {r.left, r.top, 0};
  info.Corners[1] = {r.right, r.top, 0};
  info.Corners[2] = {r.right, r.bottom, 0};
  info.Corners[3] = {r.left, r.bottom, 0};
  // 11811 pixels per metre is 300 dots per inch.
  halvorex_test::RawImage white(page, 11811);
  uint8_t candidate[16] = {};
  const uint32_t id = 828117039u;
  std::memcpy(candidate + 8, &id, 4);
  halvorex_test::Containers list;
  // Three containers feed the command: type 9 selects the group, type 99 gives the photo area, and
  // type 1 with light 6 is the white-light page.
  list.Add(9, 0, candidate);
  list.Add(99, 0, &info);
  list.Add(1, 6, &white.raw);
  void* out = nullptr;
  ASSERT_EQ(command(13, list.get(), &out), 0);
  ASSERT_NE(out, nullptr);
  const auto* result = static_cast<const TAuthenticityCheckResult*>(out);
  EXPECT_EQ(result->Type, 8192);
  EXPECT_EQ(result->Count, 3);
  EXPECT_EQ(result->Result, 1);
  const fs::path folder = Path("xdg-data/Tavrin/Logs/HalvorexDll");
  for (const char* name : {"Photo_Corners.bmp", "Photo_Roi.bmp", "Photo_Shape.bmp"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
    // Decoding the file shows that it holds a real picture and was not merely created.
    EXPECT_FALSE(cv::imread((folder / name).string()).empty()) << name;
  }
}

}  // namespace

namespace {

// The second photo group through the command export: what every element
// says, to compare runs with and without debug pictures.
struct ElementSummary {
  int32_t type, result, diagnose;
  uint32_t reserved2;
  TRect rect;
  // All the fields take part. A field added to the summary has to be added here too, or a
  // difference in it would go unnoticed.
  bool operator==(const ElementSummary& o) const {
    return type == o.type && result == o.result && diagnose == o.diagnose && reserved2 == o.reserved2 &&
           rect.left == o.rect.left && rect.top == o.rect.top && rect.right == o.rect.right &&
           rect.bottom == o.rect.bottom;
  }
};

// A run that stops early keeps its zero codes and an empty element list. Two such runs compare
// equal, which is why the tests first assert that the elements are not empty.
struct GroupTwoRun {
  int32_t code = 0, result = 0;
  std::vector<ElementSummary> elements;
  bool operator==(const GroupTwoRun& o) const {
    return code == o.code && result == o.result && elements == o.elements;
  }
};

// Run loads a fresh copy of the library for one option setting, and TakeSaved collects and clears
// what that run left on disk. Comparing the returned records shows whether saving pictures changed
// a verdict.
class HalvorexHostGroupTwo : public HalvorexHost {
 protected:
  // Loads the library with debug pictures on or off and runs the page.
  GroupTwoRun Run(bool debug, const char* name, bool infraredInk, int32_t resolution) {
    // The library is closed before the options file is rewritten, so that the Load below takes in
    // the new setting.
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    WriteFile("lib/Halvorex.ini", debug ? "[OPTIONS]\nSAVE_DEBUG=1\n" : "[OPTIONS]\nSAVE_DEBUG=0\n");
    GroupTwoRun run;
    Load();
    if (!handle_) return run;
    auto command = Sym<CommandFn>("_AUTH_ProcessCommand");
    if (!command) return run;
    cv::Mat white = halvorex_test::LoadPage(name), ir;
    if (white.empty()) return run;
    cv::cvtColor(white, ir, cv::COLOR_BGR2GRAY);
    // Without infrared ink the page becomes an even 235, so the print vanishes in infrared.
    // Otherwise the infrared image is the grey version of the white page.
    if (!infraredInk) ir.setTo(235);
    cv::Mat uv(white.size(), CV_8UC3, cv::Scalar(60, 30, 30));
    halvorex_test::RawImage w(white, resolution), i(ir, resolution), u(uv, resolution);
    // The photo position is given for 15800 pixels per metre and scaled to the page. At 19685 the
    // factor is about 1.246, so left 180 becomes 224, top 160 becomes 199, right 733 becomes 913
    // and bottom 871 becomes 1085.
    const double c = resolution / 15800.0;
    auto at = [&](int v) { return int(std::lround(v * c)); };
    halvorex::TPhotoAreaInfo info{};
    const TRect r{at(180), at(160), at(180 + 553), at(160 + 711)};
    info.PhotoRect = r;
    info.Corners[0] = {r.left, r.top, 1};
    info.Corners[1] = {r.right, r.top, 1};
    info.Corners[2] = {r.right, r.bottom, 1};
    info.Corners[3] = {r.left, r.bottom, 1};
    info.LeftEdgeState = info.TopEdgeState = info.RightEdgeState = info.BottomEdgeState = 1;
    uint8_t docType[16] = {};
    const uint32_t id = 2162277385u;
    std::memcpy(docType + 8, &id, 4);
    halvorex_test::Containers list;
    list.Add(9, 0, docType);
    list.Add(99, 0, &info);
    list.Add(1, 6, &w.raw);
    list.Add(1, 24, &i.raw);
    list.Add(1, 128, &u.raw);
    void* out = nullptr;
    run.code = command(13, list.get(), &out);
    // A null result leaves the element list empty, which the callers treat as a failed run.
    if (const auto* res = static_cast<const TAuthenticityCheckResult*>(out)) {
      run.result = res->Result;
      for (int k = 0; k < res->Count; ++k) {
        const auto* e = static_cast<const TAuthenticityElement*>(res->List[k]);
        // The values are copied out because the next Run closes the library, and its result memory
        // must not be needed after that.
        run.elements.push_back(ElementSummary{e->ElementType, e->ElementResult, e->ElementDiagnose, e->Reserved2,
                                              e->ElementRect});
      }
    }
    return run;
  }
  fs::path Folder() { return Path("xdg-data/Tavrin/Logs/HalvorexDll"); }
  // Names of the files in the debug folder, emptied afterwards.
  std::vector<std::string> TakeSaved() {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator does not throw on a missing folder but ends at once. A run
    // without debug pictures therefore yields an empty list.
    for (const auto& f : fs::directory_iterator(Folder(), ec)) names.push_back(f.path().filename().string());
    // Removal waits until all names are collected, so the folder does not change while it is being
    // read.
    for (const auto& n : names) fs::remove(Folder() / n, ec);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The headers are checked by hand, so a cut or half-written file is caught. The first 54 bytes
  // are the 14-byte file header and the 40-byte information header.
  static bool IsBmp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[54] = {};
    if (!in.read(header, sizeof header)) return false;
    uint32_t fileSize = 0, offset = 0;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    // The size field starts at byte 2 and so is not aligned for a 32-bit read, hence the copies.
    std::memcpy(&fileSize, header + 2, 4);
    std::memcpy(&offset, header + 10, 4);
    std::memcpy(&width, header + 18, 4);
    std::memcpy(&height, header + 22, 4);
    std::memcpy(&bits, header + 28, 2);
    // The stored size must equal the real one, which exposes a truncated file. The pixel offset
    // may exceed 54 because a palette can come first: with 256 entries of 4 bytes it is 1078. A
    // negative height is valid and means top row first.
    return header[0] == 'B' && header[1] == 'M' && fileSize == fs::file_size(file) && offset >= 54 &&
           offset < fileSize && width > 0 && height != 0 && (bits == 8 || bits == 24);
  }
};

// The same page runs with the pictures off and then on. The first run must leave no file, the
// second must give identical elements and write at least the listed files.
TEST_F(HalvorexHostGroupTwo, DebugPicturesAreWrittenOnlyWhenAskedAndChangeNoResult) {
  struct Case {
    const char* page;
    bool infraredInk;
    int32_t resolution;
    std::vector<std::string> expected;
  };
  // The lists name files that must appear and are not complete, so further files are allowed. The
  // cases differ in page, infrared ink and resolution, because these decide which pictures are
  // drawn.
  const std::vector<Case> cases = {
      {"frame_page.ppm.gz",
       false,
       15800,
       {"WhiteImage_Photo.bmp", "ROI_resize.bmp", "ROI_IR_resize.bmp", "ROI_rotate.bmp", "ROI_IR_rotate.bmp",
        "ROI_rotate_Edge.bmp", "ROI_rotate_ht.bmp", "ROI_resize_Left.bmp", "ROI_IR_resize_Left.bmp",
        "ROI_rotate_Left.bmp", "ROI_IR_rotate_Left.bmp", "ROI_rotate_Left_Edge.bmp", "ROI_rotate_Left_ht.bmp",
        "FindMasks_Top.bmp", "FindMasks_Left.bmp", "Interrupt_Src.bmp", "Interrupt_SrcGreen.bmp",
        "Interrupt_SrcRed.bmp", "Interrupt_GreenPriections.bmp"}},
      {"frame_page_break.ppm.gz", false, 15800, {"Interrupt_GreenPriectionsBTH.bmp", "Interrupt_Src_Breaks.bmp", "Interrupt_70.bmp"}},
      {"frame_page.ppm.gz", true, 15800, {"FindMasks_IR_Top.bmp", "FindMasks_IR_Left.bmp"}},
      {"frame_page_19685.ppm.gz",
       false,
       19685,
       {"ROI_Top.bmp", "ROI_Left.bmp", "RegTop_LinesDownUp.bmp", "RegTop_Canny.bmp", "RegLeft_LinesDownUp.bmp",
        "RegLeft_Canny.bmp", "Top_Down_1_1_ROI_Canny.bmp", "Top_Down_1_1_ROI_Rotate.bmp",
        "Left_Up_1_1_ROI_Canny.bmp", "Left_Up_1_1_ROI_Rotate.bmp"}},
  };
  for (const Case& c : cases) {
    const GroupTwoRun off = Run(false, c.page, c.infraredInk, c.resolution);
    ASSERT_FALSE(off.elements.empty()) << c.page;
    EXPECT_TRUE(TakeSaved().empty()) << c.page;
    const GroupTwoRun on = Run(true, c.page, c.infraredInk, c.resolution);
    EXPECT_TRUE(on == off) << c.page << " " << c.infraredInk;
    for (const std::string& name : c.expected) EXPECT_TRUE(IsBmp(Folder() / name)) << c.page << " " << name;
    std::error_code ec;
    // Pictures outside the expected list also have to be well-formed files.
    for (const auto& f : fs::directory_iterator(Folder(), ec)) EXPECT_TRUE(IsBmp(f.path())) << f.path();
    // The drawn pictures are their plain picture with the drawing over it.
    for (auto [plain, drawn] : {std::pair{"ROI_rotate.bmp", "FindMasks_Top.bmp"},
                                std::pair{"ROI_rotate_Left.bmp", "FindMasks_Left.bmp"},
                                std::pair{"Interrupt_Src.bmp", "Interrupt_Src_Breaks.bmp"},
                                std::pair{"ROI_rotate.bmp", "ROI_rotate_Edge.bmp"}}) {
      // Both files are read as three-channel images by default, so an 8-bit plain picture can be
      // compared with a 24-bit drawn one.
      const cv::Mat a = cv::imread((Folder() / plain).string()), b = cv::imread((Folder() / drawn).string());
      // Not every case writes both pictures of a pair, so an absent one is passed over here. The
      // expected list above decides what has to exist.
      if (a.empty() || b.empty()) continue;
      ASSERT_EQ(a.size(), b.size()) << drawn;
      EXPECT_GT(cv::norm(a, b, cv::NORM_L1), 0.0) << c.page << " " << drawn;
    }
    // The folder is emptied for the next case, whose first run expects to find nothing there.
    TakeSaved();
  }
}

// A debug folder that cannot be written to changes no result either.
TEST_F(HalvorexHostGroupTwo, UnwritableDebugPicturesChangeNoResult) {
  const GroupTwoRun off = Run(false, "frame_page_break.ppm.gz", true, 15800);
  ASSERT_FALSE(off.elements.empty());
  const GroupTwoRun on = Run(true, "frame_page_break.ppm.gz", true, 15800);
  // The run with working pictures must match first. Otherwise a difference in the blocked run
  // could not be put down to the blocked files.
  ASSERT_TRUE(on == off);
  // Every saved name now is a folder: no picture can be written over it.
  for (const std::string& name : TakeSaved()) fs::create_directories(Folder() / name);
  // Opening a folder for writing fails whatever the user's rights are, so this also works where
  // file permissions would be ignored.
  const GroupTwoRun blocked = Run(true, "frame_page_break.ppm.gz", true, 15800);
  EXPECT_TRUE(blocked == off);
}

}  // namespace
