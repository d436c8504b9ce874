/*
 * Tests the package of document-liveness images in its three forms: matrices in memory, JSON with
 * binary members (and the BSON made from it), and a folder of image files. Areas are added under
 * an element number and take their frame number from frameIndx in the metadata, so the tests that
 * look at frame numbers set the metadata first. The package is then written and read back, or its
 * full frames are handed to a result holder as pages. Small random images serve as content, and a
 * temporary folder that removes itself holds the files.
 */
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/DocLivenessPack.h"
#include "authenticity/holo/HoloFixtures.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using nlohmann::json;
namespace fs = std::filesystem;

// The pixels come from OpenCV's shared random generator, and seed does not seed it: it only sets
// the blue value of the first pixel, so patches with different seeds below 256 are sure to differ.
cv::Mat patch(int seed, cv::Size size = cv::Size(24, 16)) {
  cv::Mat m(size, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  m.at<cv::Vec3b>(0, 0) = cv::Vec3b(static_cast<uint8_t>(seed), 1, 2);
  return m;
}

// Size and type are compared first because cv::norm throws on matrices that differ in either. A
// maximum norm of 0 means equality in every pixel, so this suits lossless storage only.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "holopack-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code e;
    fs::remove_all(path, e);
  }
  fs::path path;
};

mode_t modeOf(const fs::path& p) {
  // lstat describes a link itself and not its target. The zeroed struct makes a missing file come
  // out as mode 0, which equals none of the expected modes.
  struct stat info {};
  lstat(p.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(DocLivenessPackBson, WritesTheReferenceDocumentByteForByte) {
  const std::vector<uint8_t> expected = {0x16, 0x00, 0x00, 0x00, 0x02, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x00,
                                         0x06, 0x00, 0x00, 0x00, 0x77, 0x6f, 0x72, 0x6c, 0x64, 0x00, 0x00};
  // Fixed bytes catch a change that writer and reader would make alike, which a round trip cannot
  // show. Null JSON, the answer of toJson() when there is no package, gives an empty vector and no
  // exception.
  EXPECT_EQ(docLivenessToBson(json{{"hello", "world"}}), expected);
  EXPECT_TRUE(docLivenessToBson(json()).empty());
}

TEST(DocLivenessPackJson, EmptyMetadataGivesNoPackage) {
  DocLivenessPack pack;
  EXPECT_TRUE(pack.toJson().is_null());
  // An empty object counts as no metadata even when an area is present, so areas alone do not make
  // a package.
  pack.metadata = json::object();
  pack.addMliFrame(14, patch(1));
  EXPECT_TRUE(pack.toJson().is_null());
  pack.metadata = json::array();
  EXPECT_TRUE(pack.toJson().is_null());
}

TEST(DocLivenessPackJson, AreaKeysJoinElementAndFrame) {
  DocLivenessPack pack;
  pack.metadata = json{{"frameIndx", 3}};
  pack.addMliFrame(14, patch(1));
  pack.addHoloFrame(2, patch(2));
  pack.fullFrames[5] = patch(3, cv::Size(64, 48));
  const json out = pack.toJson();
  ASSERT_TRUE(out.is_object());
  EXPECT_TRUE(out["mliFrames"].contains("14_3"));
  EXPECT_TRUE(out["mliFrames"]["14_3"].is_binary());
  EXPECT_FALSE(out["mliFrames"]["14_3"].get_binary().has_subtype());
  EXPECT_TRUE(out["holoFrames"].contains("2_3"));
  EXPECT_TRUE(out["fullFrames"].contains("5"));
  EXPECT_FALSE(out.contains("oviFrames"));
  EXPECT_FALSE(out.contains("croppedFrames"));
  EXPECT_EQ(out["metadata"], pack.metadata);
}

TEST(DocLivenessPackJson, BsonRoundTripKeepsAreasAndMetadata) {
  DocLivenessPack pack;
  pack.metadata = json{{"frameIndx", 0}, {"docID", 7}, {"objectsType", {{"14", 4}, {"2", 1}}}};
  const cv::Mat a = patch(10);
  const cv::Mat b = patch(11);
  pack.addOviFrame(13, a);
  // The frame number is read from the metadata at each add: a is stored under 13 and 0, b under 13
  // and 1. The third add meets 13 and 1 again and is dropped, which the size of 2 and the
  // comparison with b confirm.
  pack.metadata["frameIndx"] = 1;
  pack.addOviFrame(13, b);
  pack.addOviFrame(13, patch(12));  // same element and frame: the first stays
  const std::vector<uint8_t> bson = docLivenessToBson(pack.toJson());
  ASSERT_FALSE(bson.empty());

  DocLivenessPack back;
  ASSERT_EQ(back.fromJson(json::from_bson(bson)), 0);
  EXPECT_EQ(back.metadata, pack.metadata);
  ASSERT_EQ(back.oviAreas.count(13), 1u);
  ASSERT_EQ(back.oviAreas[13].size(), 2u);
  EXPECT_TRUE(same(back.oviAreas[13][0], a));
  EXPECT_TRUE(same(back.oviAreas[13][1], b));
  EXPECT_EQ(back.getObjectTypes(), (std::map<int32_t, int32_t>{{2, 1}, {14, 4}}));
}

TEST(DocLivenessPackJson, FromJsonRefusesMissingMetadataAndRaisesOnWrongSections) {
  DocLivenessPack pack;
  EXPECT_EQ(pack.fromJson(json()), -1);
  EXPECT_EQ(pack.fromJson(json{{"oviFrames", json::object()}}), -1);
  EXPECT_EQ(pack.fromJson(json{{"metadata", nullptr}}), -1);
  // A value of the wrong type raises, while missing metadata only returns -1, so a caller has to
  // be ready for both.
  EXPECT_THROW(pack.fromJson(json{{"metadata", {{"a", 1}}}, {"oviFrames", {{"1_2", "text"}}}}), json::exception);
  // Keys that are not element_frame are passed over; undecodable bytes too.
  ASSERT_EQ(pack.fromJson(json{{"metadata", {{"a", 1}}},
                               {"mliFrames",
                                {{"1_2_3", json::binary({1, 2, 3})}, {"x", json::binary({1})}, {"4_5", json::binary({9, 9})}}}}),
            0);
  EXPECT_TRUE(pack.mliAreas.empty());
}

TEST(DocLivenessPackJson, ClearKeepsNullMetadataNull) {
  DocLivenessPack pack;
  pack.clear();
  EXPECT_TRUE(pack.metadata.is_null());
  pack.metadata = json{{"a", 1}};
  pack.addHoloFrame(1, patch(1));
  pack.clear();
  // Metadata that was set becomes an empty object and not null; toJson() treats both as no
  // package.
  EXPECT_EQ(pack.metadata, json::object());
  EXPECT_FALSE(pack.hasData());
}

TEST(DocLivenessPackJson, ObjectTypesSkipForeignValues) {
  DocLivenessPack pack;
  EXPECT_TRUE(pack.getObjectTypes().empty());
  // A value that is no number drops its entry, while the leading blank in " 13" does not stop the
  // key from being read as 13.
  pack.metadata = json{{"objectsType", {{"11", 3}, {"12", "x"}, {" 13", 7}}}};
  EXPECT_EQ(pack.getObjectTypes(), (std::map<int32_t, int32_t>{{11, 3}, {13, 7}}));
}

TEST(DocLivenessPackFrames, ExtractionOrdersKeysAsTextOnNewPages) {
  // A frame matrix in stored (bottom-up) row order whose halves differ, so
  // that the row order shows.
  cv::Mat top(40, 64, CV_8UC3, cv::Scalar(250, 250, 250));
  top(cv::Rect(0, 20, 64, 20)).setTo(cv::Scalar(10, 10, 10));
  cv::Mat other(30, 50, CV_8UC3, cv::Scalar(0, 0, 200));
  DocLivenessPack pack;
  pack.metadata = json{{"frameIndx", 0}};
  // Text order puts "10" before "2", so frame 10 goes out first on page 10 and frame 2 follows on
  // page 11. The widths 64 and 50 tell them apart.
  pack.fullFrames[2] = other;
  pack.fullFrames[10] = top;
  RclHolder holder;
  ASSERT_EQ(extractFullFrames(pack.toJson(), holder), 0);
  ASSERT_EQ(holder.list().Count, 2u);
  const TResultContainer first = holder.list().List[0];
  const TResultContainer second = holder.list().List[1];
  EXPECT_EQ(first.page_idx, 10u);
  EXPECT_EQ(second.page_idx, 11u);
  const cv::Mat stored = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(first.buffer));
  ASSERT_EQ(stored.size(), top.size());
  // Frames are kept in the stored row order of the page images they came
  // from; after decoding and the flip the raw image has those rows again.
  EXPECT_GT(cv::mean(stored.row(0))[0], 200.0);
  EXPECT_LT(cv::mean(stored.row(stored.rows - 1))[0], 60.0);
  EXPECT_EQ(matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(second.buffer)).cols, 50);

  EXPECT_EQ(extractFullFrames(json{{"metadata", {{"a", 1}}}}, holder), -1);
  EXPECT_EQ(extractFullFrames(json::array(), holder), -1);
}

TEST(DocLivenessPackFrames, ForeignMemberIsPassedOver) {
  // A package from the host whose frame map holds a value that is no image:
  // it is skipped and the frames after it are still handed out.
  DocLivenessPack pack;
  pack.metadata = json{{"frameIndx", 0}};
  pack.fullFrames[1] = patch(1);
  pack.fullFrames[3] = patch(3);
  json packageJson = pack.toJson();
  // Placed between 1 and 3, so that a loop which stopped at the bad member would hand out one
  // frame and not two.
  packageJson["fullFrames"]["2"] = "not an image";
  RclHolder holder;
  ASSERT_EQ(extractFullFrames(packageJson, holder), 0);
  EXPECT_EQ(holder.list().Count, 2u);
}

TEST(DocLivenessPackFrames, BasePageFollowsTheHighestPage) {
  struct Case {
    uint32_t highest;
    uint32_t base;
  };
  // The first three rows fit the next multiple of ten above the highest page: 7 gives 10, and 10
  // gives 20. Page 255 gives 10 and not 260, so it does not count as a highest page.
  for (const Case& c : {Case{0, 10}, Case{7, 10}, Case{10, 20}, Case{255, 10}}) {
    DocLivenessPack pack;
    pack.metadata = json{{"frameIndx", 0}};
    pack.fullFrames[1] = patch(1);
    TResultContainer marker{};
    marker.result_type = 9999;
    marker.page_idx = c.highest;
    RclHolder holder;
    holder.add(marker);
    ASSERT_EQ(extractFullFrames(pack.toJson(), holder), 0);
    ASSERT_EQ(holder.list().Count, 2u);
    EXPECT_EQ(holder.list().List[1].page_idx, c.base) << c.highest;
  }
}

// Full frames are written to disk but not read back. Areas are stored as JPEG, which loses detail,
// so sizes are compared here and not pixels.
TEST(DocLivenessPackFolder, RoundTripKeepsAreasAndMetadataOnly) {
  TempDir dir;
  const fs::path folder = dir.path / "docLiveness";
  DocLivenessPack pack;
  pack.metadata = json{{"frameIndx", 3}, {"docID", 12}};
  pack.addMliFrame(14, patch(1, cv::Size(64, 48)));
  pack.addHoloFrame(2, patch(2, cv::Size(64, 48)));
  pack.fullFrames[3] = patch(3, cv::Size(64, 48));
  ASSERT_EQ(pack.saveToFolder(folder), 0);
  EXPECT_TRUE(fs::exists(folder / "mliAreas" / "14_3.jpg"));
  EXPECT_TRUE(fs::exists(folder / "holoAreas" / "2_3.jpg"));
  EXPECT_TRUE(fs::exists(folder / "fullFrames" / "3.jpg"));
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder / "mliAreas"), 0700u);
  EXPECT_EQ(modeOf(folder / "mliAreas" / "14_3.jpg"), 0600u);
  EXPECT_EQ(modeOf(folder / "metadata.json"), 0600u);

  // A stray file beside the images is passed over.
  std::ofstream(folder / "mliAreas" / "notes.txt") << "not an image";
  DocLivenessPack back;
  ASSERT_EQ(back.loadFromFolder(folder), 0);
  EXPECT_EQ(back.metadata, pack.metadata);
  ASSERT_EQ(back.mliAreas.size(), 1u);
  ASSERT_EQ(back.mliAreas[14].count(3), 1u);
  EXPECT_EQ(back.mliAreas[14][3].size(), cv::Size(64, 48));
  EXPECT_EQ(back.holoAreas.size(), 1u);
  EXPECT_TRUE(back.fullFrames.empty());
}

TEST(DocLivenessPackFolder, LoadingRefusesFoldersWithoutUsableContent) {
  TempDir dir;
  DocLivenessPack pack;
  EXPECT_EQ(pack.loadFromFolder(dir.path / "absent"), -1);
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(dir.path / "metadata.json") << "{}";
  EXPECT_EQ(pack.loadFromFolder(dir.path), -1);
  std::ofstream(dir.path / "metadata.json") << "{\"a\": 1}";
  EXPECT_EQ(pack.loadFromFolder(dir.path), -1);  // no area images
  // A return of -1 does not mean that the package is untouched: metadata read before the lack of
  // areas was noticed stays in it.
  EXPECT_EQ(pack.metadata, json({{"a", 1}}));
  std::ofstream(dir.path / "metadata.json") << "{broken";
  EXPECT_EQ(pack.loadFromFolder(dir.path), -1);
}

TEST(DocLivenessPackFolder, NoLinkIsFollowedOutOfThePackageFolder) {
  TempDir dir;
  const fs::path outside = dir.path / "outside";
  fs::create_directory(outside);
  fs::create_directory_symlink(outside, dir.path / "docLiveness");
  DocLivenessPack pack;
  pack.metadata = json{{"a", 1}};
  pack.addHoloFrame(1, patch(1));
  EXPECT_EQ(pack.saveToFolder(dir.path / "docLiveness"), -1);
  EXPECT_TRUE(fs::is_empty(outside));

  // A link planted where a file goes is not written through either.
  const fs::path real = dir.path / "real";
  fs::create_directory(real);
  // The link points to a file that does not exist yet, so an open that followed it would create
  // the file outside. exists() follows links too and would then find it.
  fs::create_symlink(outside / "target.json", real / "metadata.json");
  EXPECT_EQ(pack.saveToFolder(real), -1);
  EXPECT_FALSE(fs::exists(outside / "target.json"));
}

}  // namespace
