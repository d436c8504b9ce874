// The face-service exchange: the pair table and code maps, the request in
// its five forms from result holders, and the answers parsed into checks.
// The portraits are drawn here (an oval face on a plain background, no real
// person).
#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "procmgr/face/face_service_helpers.h"
#include "procmgr/face/face_service_request.h"
#include "procmgr/face/face_service_response.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"
#include "results/records/database_check_records.h"
#include "results/records/graphic_records.h"
#include "results/records/verified_field_records.h"

namespace {

using common::container::RclHolder;
using rclhelp::FaceServiceRequest;

// A drawn portrait: skin-coloured oval, eyes and mouth on grey.
TRawImageContainer DrawPortrait(int width, int height, int shade) {
  // OpenCV takes rows before columns, so height comes first. The oval's half-axes stay inside the
  // picture: at 60 x 80 they are 20 and 36 around (30, 40), which leaves the corners plain grey.
  // The Python test relies on that when it reads pixel (2, 2).
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(200, 200, 200));
  const cv::Point centre(width / 2, height / 2);
  // Shade darkens only the last channel, red in OpenCV's BGR order: a shade of 20 gives 180.
  // Portraits drawn with different shades therefore encode to different pictures, and a test can
  // tell one source from another.
  cv::ellipse(image, centre, cv::Size(width / 3, height / 2 - 4), 0, 0, 360, cv::Scalar(120, 160, 200 - shade), -1);
  cv::circle(image, centre + cv::Point(-width / 8, -height / 8), 3, cv::Scalar(40, 40, 40), -1);
  cv::circle(image, centre + cv::Point(width / 8, -height / 8), 3, cv::Scalar(40, 40, 40), -1);
  cv::ellipse(image, centre + cv::Point(0, height / 6), cv::Size(width / 8, 3), 0, 0, 180, cv::Scalar(60, 60, 150), 2);
  // The caller owns the returned blocks and has to release them with FreeRawImageBlocks, as
  // TearDown does for the fixture's portraits.
  return rawImageFromMat(image, 11811, 11811);
}

// Graphic containers whose portraits live as long as the fixture.
class FaceService : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& f : fields_) FreeRawImageBlocks(f->image);
  }

  // Builds a container with one graphic field. The container only points into the fixture's
  // storage, so the fixture must outlive every use of it. With withImage false the field exists
  // but its image stays zeroed, which is how the tests make a placeholder.
  TResultContainer graphics(uint32_t type, int32_t fieldType, bool withImage = true, uint32_t page = 0) {
    // Each field has its own heap allocation because its address goes into the info record below;
    // fields held directly in the vector would move when it grows and leave that address dangling.
    fields_.push_back(std::make_unique<TDocGraphicField>());
    TDocGraphicField& f = *fields_.back();
    f.FieldType = fieldType;
    // The size is read after the push, so the first field gets shade 20, the second 40 and so on.
    // Fields without an image count as well.
    if (withImage) f.image = DrawPortrait(60, 80, static_cast<int>(fields_.size()) * 20);
    infos_.push_back(std::make_unique<TDocGraphicsInfo>(TDocGraphicsInfo{1, &f}));
    TResultContainer c{};
    c.result_type = type;
    c.page_idx = page;
    c.buffer = reinterpret_cast<uint8_t*>(infos_.back().get());
    c.buf_length = sizeof(TDocGraphicsInfo);
    return c;
  }

  static Json::Value Parse(const std::string& text) { return rclhelp::jsonFromStdString(text); }

  // Gives the check only if the holder has exactly one container of the type and that list has
  // exactly one check. A null result can thus mean none or too many, and a test that asserts
  // non-null also asserts that there is no duplicate.
  static const TAuthenticityCheckResult* Check(RclHolder& holder, uint32_t type) {
    const auto found = holder.findByType(type);
    if (found.size() != 1 || found[0]->buffer == nullptr) return nullptr;
    const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(found[0]->buffer);
    return list->Count == 1 ? list->List[0] : nullptr;
  }
  // The check must be non-null and i below its Count, so callers assert both first where that is
  // in doubt. The list stores untyped pointers; the cast holds for the image elements that the
  // face parsers write.
  static const TAuthenticityImageElement& Element(const TAuthenticityCheckResult* check, int i) {
    return *static_cast<const TAuthenticityImageElement*>(check->List[i]);
  }

  std::vector<std::unique_ptr<TDocGraphicField>> fields_;
  // Each record here points at an element of fields_. Declared after it, this vector is destroyed
  // first, so the records go before the fields they point to.
  std::vector<std::unique_ptr<TDocGraphicsInfo>> infos_;
};

}  // namespace

TEST(FaceServiceHelpers, PairsAndCodes) {
  rclhelp::FaceComparisonPair row;
  // A pair is found in either order: (1, 3) and (3, 1) give the same row, with the kinds in the
  // row's own order, image 3 and reference 1. Replies may therefore name first and second either
  // way round.
  for (auto [a, b] : {std::pair{1, 3}, {3, 1}}) {
    ASSERT_TRUE(rclhelp::findComparisonPair(a, b, row));
    EXPECT_EQ(row.containerFlag, 1);
    EXPECT_EQ(row.elementType, 19);
    EXPECT_EQ(row.imageKind, 3);
    EXPECT_EQ(row.referenceKind, 1);
  }
  // A kind is not compared with itself, and 4 with 1 has no row either; the parser test further
  // down sends that second pair and expects no verdict of its own for it.
  EXPECT_FALSE(rclhelp::findComparisonPair(5, 5, row));
  EXPECT_FALSE(rclhelp::findComparisonPair(4, 1, row));
  ASSERT_TRUE(rclhelp::findComparisonPair(2, 6, row));
  EXPECT_EQ(row.elementType, 14);
  EXPECT_EQ(row.containerFlag, 0);

  // One number can differ between the two maps: 5 is 153 as an error code but 152 as a code, while
  // 228 is 0 as an error code and 153 as a code. The reply cases of UnansweredComparisons depend
  // on which map a member of the reply goes through.
  struct Code {
    uint32_t in;
    int32_t error, code;
  } codes[] = {{0, 0, 0},     {1, 155, 152},   {2, 2, 152},     {3, 152, 152}, {4, 2, 152},
               {5, 153, 152}, {200, 0, 155}, {203, 0, 2},     {214, 0, 156}, {228, 0, 153},
               {237, 0, 150}, {500, 0, 152}};
  for (const Code& c : codes) {
    EXPECT_EQ(rclhelp::mapFaceServiceErrorCode(c.in), c.error) << c.in;
    EXPECT_EQ(rclhelp::mapFaceServiceCode(c.in), c.code) << c.in;
  }
}

TEST(FaceServiceHelpers, DetectionsAndJpeg) {
  Json::Value shortRoi;
  shortRoi["roi"] = Json::Value(Json::arrayValue);
  // Three numbers are one short of a rectangle. The result is all zeros, not 1, 2, 3, 0: an
  // incomplete roi is dropped as a whole.
  for (int v : {1, 2, 3}) shortRoi["roi"].append(v);
  const rclhelp::FaceDetection a = rclhelp::parseFaceDetection(shortRoi);
  EXPECT_EQ(a.roi, (std::array<int32_t, 4>{0, 0, 0, 0}));
  Json::Value good;
  good["crop"] = "AQID";
  // The member does not exist yet; jsoncpp turns the null value into an array on the first append.
  for (int v : {4, 5, 6, 7}) good["roi"].append(v);
  const rclhelp::FaceDetection b = rclhelp::parseFaceDetection(good);
  EXPECT_EQ(b.crop, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(b.roi, (std::array<int32_t, 4>{4, 5, 6, 7}));
  // The question mark is outside the Base64 alphabet. One bad character empties the crop instead
  // of leaving the bytes decoded so far.
  good["crop"] = "A?ID";
  EXPECT_TRUE(rclhelp::parseFaceDetection(good).crop.empty());
  EXPECT_TRUE(rclhelp::parseFaceDetection(Json::Value()).crop.empty());

  TRawImageContainer empty{nullptr, nullptr};
  EXPECT_TRUE(rclhelp::encodeFaceImageJpeg(empty).empty());
  TRawImageContainer portrait = DrawPortrait(40, 50, 0);
  const std::vector<uint8_t> jpeg = rclhelp::encodeFaceImageJpeg(portrait);
  ASSERT_GT(jpeg.size(), 4u);
  // FF D8 is the start-of-image marker that opens a JPEG stream.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  FreeRawImageBlocks(portrait);
}

TEST_F(FaceService, EmptyHolder) {
  RclHolder holder;
  FaceServiceRequest request(holder);
  EXPECT_TRUE(request.images.empty());
  ASSERT_TRUE(request.metadata.isObject());
  // The metadata is an object even with nothing to read from, and holds this one member alone;
  // packing and the request forms can add to it without a null check.
  EXPECT_EQ(request.metadata.getMemberNames(), (std::vector<std::string>{"computerName"}));
  // An empty text means that there is nothing to send. The block of images is likewise empty, not
  // a run of empty slots.
  EXPECT_EQ(request.GeneratePortraitComparisonRequest(false), "");
  EXPECT_EQ(request.GeneratePortraitDetectRequest(), "");
  EXPECT_EQ(request.GenerateDepthRequest(), "");
  EXPECT_TRUE(rclhelp::packRequestImages(request, request.metadata).empty());
}

TEST_F(FaceService, KindsCollectedAndThePlaceholder) {
  RclHolder holder;
  holder.add(graphics(6, 201));
  holder.add(graphics(32, 201, false));  // no usable portrait: placeholder
  holder.add(graphics(32, 201));          // a second live portrait: ignored
  holder.add(graphics(103, 201));
  holder.add(graphics(19, 201));          // barcode portrait without a description
  FaceServiceRequest request(holder);
  // Five containers leave three images. The placeholder takes the place of kind 3, so the usable
  // live portrait that follows does not replace it, and the barcode portrait is dropped.
  ASSERT_EQ(request.images.size(), 3u);
  EXPECT_EQ(request.images[0].kind, 1);
  EXPECT_EQ(request.images[1].kind, 3);
  // An empty JPEG together with a null source marks the placeholder. It stays in the list so that
  // the answer can still report on the live portrait, though the comparison request leaves it out.
  EXPECT_TRUE(request.images[1].jpeg.empty());
  EXPECT_EQ(request.images[1].source, nullptr);
  EXPECT_EQ(request.images[2].kind, 2);
  // Without lexical fields no age is known: neither is sent, not even as
  // a null.
  EXPECT_FALSE(request.metadata.isMember("age"));
  EXPECT_FALSE(request.metadata.isMember("ageAtIssue"));

  const Json::Value comparison = Parse(request.GeneratePortraitComparisonRequest(false));
  ASSERT_EQ(comparison["images"].size(), 2u);  // the placeholder is left out
  EXPECT_EQ(comparison["images"][0]["type"], 1);
  EXPECT_EQ(comparison["images"][0]["format"], ".JPG");
  EXPECT_EQ(comparison["images"][0]["use_flip"], 0);
  EXPECT_EQ(comparison["images"][1]["type"], 2);
  // The Base64 text is the JPEG of the portrait.
  Base64Decoder decoded(comparison["images"][0]["data"].asString());
  EXPECT_EQ(decoded.Result(), std::string(request.images[0].jpeg.begin(), request.images[0].jpeg.end()));

  // The comma operator makes setSearch run before the request is generated. The members of the
  // search text, here groupIds, end up at the top level of the request.
  const Json::Value search = Parse((request.setSearch("{\"groupIds\":[\"a\"]}"),
                                    request.GeneratePortraitComparisonRequest(true)));
  ASSERT_EQ(search["images"].size(), 2u);
  // A search names the picture text content where a plain comparison names it data; the two forms
  // are not interchangeable.
  EXPECT_TRUE(search["images"][0].isMember("content"));
  EXPECT_FALSE(search["images"][0].isMember("data"));
  EXPECT_EQ(search["groupIds"][0], "a");
  // The flag is found in the request's own metadata, not just in the generated text, so it is
  // still there for the requests generated after the search.
  EXPECT_EQ(request.metadata["returnDescriptor"], true);

  // The detection request sends the document portrait as a bare text.
  const Json::Value detect = Parse(request.GeneratePortraitDetectRequest());
  ASSERT_TRUE(detect["image"].isString());
  EXPECT_EQ(detect["processParam"]["onlyCentralFace"], false);
  EXPECT_EQ(detect["processParam"]["attributes"]["config"][1]["name"], "Emotion");
  // A depth capture: the placeholder gives an empty scene.
  request.depthData = "AAAA";
  // The placeholder counts as a live image here, so a request is made, with an empty scene. The
  // scale of 0.001 is the default, since no capture container supplied one.
  const Json::Value depth = Parse(request.GenerateDepthRequest());
  ASSERT_EQ(depth["images"].size(), 1u);
  EXPECT_EQ(depth["images"][0]["dataScene"], "");
  EXPECT_EQ(depth["images"][0]["depthScale"], 0.001);
}

TEST_F(FaceService, SearchWithOneImageAndTags) {
  RclHolder holder;
  holder.add(graphics(35, 201));
  FaceServiceRequest request(holder);
  // Text that does not parse becomes an empty object. The request is still a search, but without
  // any groupIds to pass on.
  request.setSearch("not json");
  EXPECT_TRUE(request.metadata["search"].isObject());
  const Json::Value one = Parse(request.GeneratePortraitComparisonRequest(true));
  // With a single picture the search form has one image object in place of the images array.
  EXPECT_FALSE(one.isMember("images"));
  EXPECT_TRUE(one["image"].isMember("content"));
  EXPECT_EQ(one["image"]["type"], 5);
  EXPECT_FALSE(one.isMember("groupIds"));

  // A reserved tag travels only inside the metadata and is kept off the top level of the request.
  // Other tags are copied to the top level as well.
  const std::string reserved = request.settings.reservedTags[0];
  request.metadata["tag"] = reserved;
  const Json::Value hidden = Parse(request.GeneratePortraitComparisonRequest(false));
  EXPECT_FALSE(hidden.isMember("tag"));
  EXPECT_EQ(hidden["metadata"]["tag"], reserved);
  std::string near = reserved;
  // Changes exactly one character, whichever letter the tag starts with. A tag of equal length
  // that differs only there must count as an ordinary one, so the match has to cover the whole
  // tag.
  near[0] = near[0] == 'a' ? 'b' : 'a';
  request.metadata["tag"] = near;
  EXPECT_EQ(Parse(request.GeneratePortraitComparisonRequest(false))["tag"], near);
}

TEST_F(FaceService, BarcodePortraitNeedsItsDescription) {
  Json::Value description;
  Json::Value rect;
  rect["fieldType"] = 205;
  rect["comparePortrait"] = true;
  description["document"]["graphicRects"].append(rect);
  TResultContainer parsed{};
  parsed.result_type = 63;
  // For type 63 the buffer is the address of a Json::Value, not serialised text, so the
  // description must outlive the holder's use and the length of 8 is not its size.
  parsed.buffer = reinterpret_cast<uint8_t*>(&description);
  parsed.buf_length = 8;
  parsed.page_idx = 1;
  RclHolder holder;
  holder.add(graphics(19, 201, true, 1));
  holder.add(parsed);
  FaceServiceRequest request(holder);
  ASSERT_EQ(request.images.size(), 1u);
  EXPECT_EQ(request.images[0].kind, 7);
  // The holder still points at this description, so the edit reaches it. A second request is
  // needed because the images are collected in the constructor; the first one keeps its list.
  description["document"]["graphicRects"][0]["comparePortrait"] = false;
  FaceServiceRequest refused(holder);
  EXPECT_TRUE(refused.images.empty());
}

TEST_F(FaceService, MetadataFromLexicalFields) {
  std::string nationality = "UTO", sex = "F", sexWithLcid = "M", expiry = "15.04.2031",
              birth = "12.08.1992", format = "dd.mm.yyyy";
  // Zeroing leaves the text pointers that are not set below null, so each field has a value from
  // just one source: the MRZ, the visual zone or the chip.
  TVerifiedFieldMap maps[5]{};
  maps[0].FieldType = 26;
  maps[0].Field_MRZ = nationality.data();
  maps[1].FieldType = 12;
  maps[1].Field_Visual = sex.data();
  // The low 16 bits hold the field type and the high 16 the language: 12 with 1049 gives 68747276.
  // If only the low half were compared, this field would count as sex too and could replace F with
  // M.
  maps[2].FieldType = 12u | (1049u << 16);  // a sex field in another language: not read
  maps[2].Field_Visual = sexWithLcid.data();
  maps[3].FieldType = 3;
  maps[3].Field_MRZ = expiry.data();
  maps[4].FieldType = 5;
  maps[4].Field_RFID = birth.data();
  TListVerifiedFields list{5, maps, format.data(), 5};
  TResultContainer lexical{};
  lexical.result_type = 15;
  lexical.buffer = reinterpret_cast<uint8_t*>(&list);
  RclHolder holder;
  holder.add(lexical);
  const Json::Value metadata = rclhelp::buildFaceRequestMetadata(holder);
  EXPECT_EQ(metadata["nationality"], "UTO");
  EXPECT_EQ(metadata["sex"], "F");
  EXPECT_EQ(metadata["ageAtExpiry"], 39);
  EXPECT_FALSE(metadata.isMember("age"));
  // Without a date format the dates are not read.
  list.pDateFormat = nullptr;
  EXPECT_FALSE(rclhelp::buildFaceRequestMetadata(holder).isMember("ageAtExpiry"));
}

// The block of a request holding kinds 1 and 3: slot 1, empty slot 2,
// slot 3, the metadata, three empty slots; XORed with the key and reversed.
TEST_F(FaceService, ImageBlockByteForByte) {
  RclHolder holder;
  holder.add(graphics(6, 201));
  holder.add(graphics(32, 201));
  FaceServiceRequest request(holder);
  ASSERT_EQ(request.images.size(), 2u);
  const std::vector<uint8_t>& one = request.images[0].jpeg;
  const std::vector<uint8_t>& three = request.images[1].jpeg;
  std::string metadata;
  rclhelp::jsonToString(request.metadata, metadata, true);
  std::vector<uint8_t> expected;
  // Appends a length as four bytes, lowest first: 300 becomes 2C 01 00 00.
  auto u32 = [&](uint32_t v) {
    for (int s = 0; s < 32; s += 8) expected.push_back(static_cast<uint8_t>(v >> s));
  };
  u32(static_cast<uint32_t>(one.size()));
  expected.push_back(0);
  expected.insert(expected.end(), one.begin(), one.end());
  // Kind 2 is absent but keeps its slot of five zero bytes, four of length and one more. Slots are
  // found by position, so leaving it out would shift the kind 3 picture into the wrong place.
  u32(0);
  expected.push_back(0);
  u32(static_cast<uint32_t>(three.size()));
  expected.push_back(0);
  expected.insert(expected.end(), three.begin(), three.end());
  // The metadata has a length but no extra zero byte after it, unlike the picture slots. The whole
  // block is thus 34 bytes plus the two pictures and the metadata text.
  u32(static_cast<uint32_t>(metadata.size()));
  expected.insert(expected.end(), metadata.begin(), metadata.end());
  for (int i = 0; i < 3; ++i) {
    u32(0);
    expected.push_back(0);
  }
  const std::string key = request.settings.blockKey;
  // The loop below repeats the key with i % 8, which is right only for a key of eight characters.
  ASSERT_EQ(key.size(), 8u);
  // The key runs from the block's first byte before the reversal, so the first key character ends
  // up on the last byte sent. Reversing first would pair the bytes with other key characters.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] ^= static_cast<uint8_t>(key[i % 8]);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(rclhelp::packRequestImages(request, request.metadata), expected);
  // The key is a setting.
  request.settings.blockKey = "ABCDEFGH";
  EXPECT_NE(rclhelp::packRequestImages(request, request.metadata), expected);
}

TEST_F(FaceService, DepthCaptureWithoutLivePortrait) {
  std::string depth = R"({"images":[{"dataDepth":"AAAAAA==","depthScale":0.5}]})";
  TResultContainer bytes{};
  bytes.result_type = 64;
  bytes.buffer = reinterpret_cast<uint8_t*>(depth.data());
  bytes.buf_length = static_cast<uint32_t>(depth.size());
  RclHolder holder;
  holder.add(bytes);
  FaceServiceRequest request(holder);
  EXPECT_EQ(request.depthData, "AAAAAA==");
  EXPECT_DOUBLE_EQ(request.depthScale, 0.5);
  // Depth data without a live image gives the JSON text null, whereas a request without depth data
  // gives an empty string. A caller has to tell the two apart.
  EXPECT_EQ(request.GenerateDepthRequest(), "null");
}

// --- The answers ---

TEST_F(FaceService, UnansweredComparisons) {
  RclHolder holder;
  holder.add(graphics(6, 201));
  holder.add(graphics(103, 201));
  FaceServiceRequest request(holder);
  RclHolder out;
  // The last two arguments are the similarity threshold in percent and the diagnose to start from.
  // With no reply the start value 151 goes into the element of the document and chip pair.
  rclhelp::ParsePortraitComparisonResponse(request, "", out, 80, 151);
  const TAuthenticityCheckResult* auth = Check(out, 20);
  ASSERT_NE(auth, nullptr);
  EXPECT_EQ(auth->Type, 0x8000);
  ASSERT_EQ(auth->Count, 1);
  EXPECT_EQ(Element(auth, 0).ElementType, 15);
  EXPECT_EQ(Element(auth, 0).ElementResult, 0);
  EXPECT_EQ(Element(auth, 0).ElementDiagnose, 151);
  EXPECT_TRUE(out.findByType(34).empty());

  // With a live-portrait placeholder: a Portrait_Comparison element with 154.
  RclHolder withLive;
  withLive.add(graphics(6, 201));
  withLive.add(graphics(103, 201));
  withLive.add(graphics(32, 201, false));
  FaceServiceRequest live(withLive);
  RclHolder out2;
  rclhelp::ParsePortraitComparisonResponse(live, "", out2, 80, 151);
  const TAuthenticityCheckResult* portrait = Check(out2, 34);
  ASSERT_NE(portrait, nullptr);
  EXPECT_EQ(Element(portrait, 0).ElementType, 20);
  // The placeholder's own diagnose, 154, wins over the 151 passed in: the live portrait itself was
  // not usable, whatever happened to the exchange.
  EXPECT_EQ(Element(portrait, 0).ElementDiagnose, 154);

  // Start is the diagnose handed to the parser and diagnose the one expected in the element. A
  // null reply turns 0 into 155 but leaves 151 alone, so a cause the caller already knows is not
  // overwritten.
  struct Case {
    const char* reply;
    int32_t start;
    int32_t diagnose;
  } cases[] = {
      {"", 0, 155},                      // nothing came back
      {"null", 0, 155},
      {"null", 151, 151},                // the caller's code stays
      {R"({"status_code": 500})", 0, 152},
      {R"({"error": "x"})", 0, 152},
      {R"({"ErrorCode": 5})", 0, 153},
      {R"({"code": 228})", 0, 153},
      {R"("{\"code\": 200}")", 0, 155},  // an object sent as a quoted string
      {R"({"status_code": 500 "error": "x"})", 0, 151},  // not JSON: no reply
  };
  for (const Case& c : cases) {
    // The holder is new for each reply because Check refuses more than one container of a type;
    // the request itself can be parsed against repeatedly.
    RclHolder o;
    rclhelp::ParsePortraitComparisonResponse(request, c.reply, o, 80, c.start);
    const TAuthenticityCheckResult* check = Check(o, 20);
    ASSERT_NE(check, nullptr) << c.reply;
    EXPECT_EQ(Element(check, 0).ElementDiagnose, c.diagnose) << c.reply;
  }
  // One image only: 153 before the reply is read.
  RclHolder single;
  single.add(graphics(32, 201));
  FaceServiceRequest alone(single);
  RclHolder o;
  // The reply is valid and the start value is 0, so the 153 can only come from the lack of a
  // second picture. With no chip portrait the fallback element is 19, not 20, and there is no
  // reference image to attach.
  rclhelp::ParsePortraitComparisonResponse(alone, R"({"results": []})", o, 80, 0);
  const TAuthenticityCheckResult* lone = Check(o, 34);
  ASSERT_NE(lone, nullptr);
  EXPECT_EQ(Element(lone, 0).ElementType, 19);
  EXPECT_EQ(Element(lone, 0).ElementDiagnose, 153);
  EXPECT_EQ(Element(lone, 0).EtalonImage.bmi, nullptr);
}

TEST_F(FaceService, SimilaritiesAgainstTheThreshold) {
  RclHolder holder;
  holder.add(graphics(6, 201));
  holder.add(graphics(103, 201));
  holder.add(graphics(32, 201));
  // The percentage is cut, not rounded: 0.799 gives 79 and misses the threshold of 80. A negative
  // similarity becomes 0, which matters because PercentValue is unsigned. For a child the same 79
  // gives result 2 with diagnose 5 in place of a failure with 150.
  struct Case {
    double similarity;
    bool child;
    int32_t percent, result, diagnose;
  } cases[] = {{0.85, false, 85, 1, 0}, {0.799, false, 79, 0, 150}, {0.799, true, 79, 2, 5}, {-0.2, false, 0, 0, 150}};
  for (const Case& c : cases) {
    FaceServiceRequest request(holder);
    // The child flag is set on the request after it is built and read while the answer is parsed,
    // so it has to be set before the call below.
    request.isChild = c.child;
    const std::string reply = "{\"results\":[{\"first\":3,\"second\":1,\"similarity\":" + std::to_string(c.similarity) + "}]}";
    RclHolder out;
    rclhelp::ParsePortraitComparisonResponse(request, reply, out, 80, 0);
    const TAuthenticityCheckResult* check = Check(out, 34);
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check->Count, 1);
    EXPECT_EQ(Element(check, 0).PercentValue, static_cast<uint32_t>(c.percent)) << c.similarity;
    EXPECT_EQ(Element(check, 0).ElementResult, c.result) << c.similarity;
    EXPECT_EQ(Element(check, 0).ElementDiagnose, c.diagnose) << c.similarity;
    EXPECT_EQ(Element(check, 0).ElementType, 19);
    // No fallback for a child; else the chip/document fallback with 152.
    const TAuthenticityCheckResult* auth = Check(out, 20);
    if (c.child) {
      EXPECT_EQ(auth, nullptr);
    } else {
      ASSERT_NE(auth, nullptr);
      EXPECT_EQ(Element(auth, 0).ElementDiagnose, 152);
    }
  }
}

TEST_F(FaceService, ChipComparisonSupersedesThePrinted) {
  RclHolder holder;
  holder.add(graphics(6, 201));
  holder.add(graphics(103, 201));
  holder.add(graphics(32, 201));
  // The same two verdicts in both orders. The one against the chip (3 and 2, element 20) stays and
  // the one against the printed portrait (3 and 1, element 19) goes, so the parser must neither
  // keep simply the first nor the last.
  for (const char* reply : {R"({"results":[{"first":3,"second":1,"similarity":0.9},{"first":3,"second":2,"similarity":0.9}]})",
                            R"({"results":[{"first":3,"second":2,"similarity":0.9},{"first":3,"second":1,"similarity":0.9}]})"}) {
    FaceServiceRequest request(holder);
    RclHolder out;
    rclhelp::ParsePortraitComparisonResponse(request, reply, out, 80, 0);
    const TAuthenticityCheckResult* check = Check(out, 34);
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check->Count, 1) << reply;
    EXPECT_EQ(Element(check, 0).ElementType, 20);
  }
  // An unknown pair, or one whose image kind has no source: nothing.
  FaceServiceRequest request(holder);
  RclHolder out;
  // The pair 4 and 1 has no row in the table, and no picture of kind 7 was collected. Both entries
  // are passed over despite a similarity of 0.9, well above the threshold.
  rclhelp::ParsePortraitComparisonResponse(request, R"({"results":[{"first":4,"second":1,"similarity":0.9},{"first":7,"second":1,"similarity":0.9}]})", out, 80, 0);
  const TAuthenticityCheckResult* check = Check(out, 34);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(Element(check, 0).ElementResult, 0);  // the fallback only
  // An entry with an error message keeps its verdict and says 156.
  RclHolder errored;
  rclhelp::ParsePortraitComparisonResponse(request, R"({"results":[{"first":3,"second":2,"similarity":0.9,"errorMsg":"x"}]})", errored, 80, 0);
  EXPECT_EQ(Element(Check(errored, 34), 0).ElementDiagnose, 156);
  // 0.9 is 90 percent, above 80, so the result stays 1 although the diagnose is no longer 0.
  EXPECT_EQ(Element(Check(errored, 34), 0).ElementResult, 1);
}

TEST_F(FaceService, SearchFindsPersons) {
  RclHolder holder;
  holder.add(graphics(32, 201));
  FaceServiceRequest request(holder);
  // The search replies go through the same parser as comparisons; this call makes the request a
  // search, and its outcome is a database check record of type 40.
  request.setSearch("{}");
  struct Case {
    const char* reply;
    int64_t count;
    bool found;
  } cases[] = {
      {R"({"code": 0})", -1, true},
      {R"({"persons": [{"id": 1}, {"id": 2}]})", 2, true},
      {R"({"detections": [{"faces": [{"persons": []}]}]})", 0, false},
  };
  for (const Case& c : cases) {
    RclHolder out;
    rclhelp::ParsePortraitComparisonResponse(request, c.reply, out, 80, 0);
    const auto found = out.findByType(40);
    ASSERT_EQ(found.size(), 1u) << c.reply;
    const auto* record = reinterpret_cast<const TDatabaseCheckResult*>(found[0]->buffer);
    // A count of -1 says that the reply had no list of persons, which differs from an empty list
    // with 0. The cast brings the stored value back to a signed number for the comparison.
    EXPECT_EQ(static_cast<int32_t>(record->recordsCount), c.count) << c.reply;
    const Json::Value json = rclhelp::jsonFromStdString(record->recordsJson);
    EXPECT_EQ(json["found"].asBool(), c.found) << c.reply;
    EXPECT_NE(std::string(record->recordsXml).find("result"), std::string::npos);
  }
}

TEST_F(FaceService, DetectionsAndDepthLiveness) {
  // Three crops of areas 100, 400 and 200: the 400 one becomes the portrait.
  auto crop = [](int size) {
    TRawImageContainer image = DrawPortrait(size, size, 0);
    const std::vector<uint8_t> jpeg = rclhelp::encodeFaceImageJpeg(image);
    FreeRawImageBlocks(image);
    Base64Encoder encoder(jpeg.data(), jpeg.size());
    return encoder.Result();
  };
  Json::Value reply;
  // The largest face is in the middle, so picking the first or last detection would fail. Each
  // crop has its own width, and the width of 32 checked below shows which was taken. With the
  // origin at 0, the last two roi numbers read the same as a size or as a far corner.
  for (auto [side, cropSize] : {std::pair{10, 16}, {20, 32}, {14, 24}}) {
    Json::Value d;
    d["crop"] = crop(cropSize);
    for (int v : {0, 0, side, side}) d["roi"].append(v);
    reply["results"]["detections"].append(d);
  }
  // The same reply with a comma missing after its detections is no JSON and
  // gives no portrait.
  const std::string text = rclhelp::jsonToCompactString(reply);
  RclHolder broken;
  rclhelp::ParsePortraitDetectResponse(text.substr(0, text.size() - 1) + R"( "x": 1})", broken);
  EXPECT_TRUE(broken.findByType(32).empty());
  RclHolder out;
  rclhelp::ParsePortraitDetectResponse(text, out);
  const auto live = out.findByType(32);
  ASSERT_EQ(live.size(), 1u);
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(live[0]->buffer);
  EXPECT_EQ(info->pArrayFields[0].FieldType, 201);
  EXPECT_EQ(info->pArrayFields[0].image.bmi->bmiHeader.biWidth, 32);
  Json::Value one;
  // A single detection gives no live portrait, although this same entry is well formed in the
  // longer reply.
  one["results"]["detections"].append(reply["results"]["detections"][0]);
  RclHolder none;
  rclhelp::ParsePortraitDetectResponse(rclhelp::jsonToCompactString(one), none);
  EXPECT_TRUE(none.findByType(32).empty());

  RclHolder holder;
  holder.add(graphics(32, 201));
  FaceServiceRequest request(holder);
  // Status 0 is the pass and 1 the failure, with diagnoses 1 and 190. A non-zero code in the entry
  // goes through the service code map first: 228 gives 153 and a result of 0 even though the
  // status is 0.
  struct Case {
    const char* reply;
    int32_t result, diagnose;
  } cases[] = {
      {R"({"results":[{"code":0,"livenessStatus":1,"probability":0.3}]})", 0, 190},
      {R"({"results":[{"code":0,"livenessStatus":0,"probability":0.975}]})", 1, 1},
      {R"({"results":[{"code":228,"livenessStatus":0}]})", 0, 153},
      {"", 0, 155},
  };
  for (const Case& c : cases) {
    RclHolder o;
    rclhelp::ParseDepthResponse(request, c.reply, o, 0);
    const TAuthenticityCheckResult* check = Check(o, 34);
    ASSERT_NE(check, nullptr) << c.reply;
    EXPECT_EQ(check->Type, 0x200000);
    EXPECT_EQ(Element(check, 0).ElementType, 32);
    EXPECT_EQ(Element(check, 0).ElementResult, c.result) << c.reply;
    EXPECT_EQ(Element(check, 0).ElementDiagnose, c.diagnose) << c.reply;
  }
  // A depth map of the live image's size becomes the reference image.
  std::vector<float> depth(60 * 80, 0.5f);
  Base64Encoder encoder(depth.data(), depth.size() * sizeof(float));
  request.depthData = encoder.Result();
  RclHolder withDepth;
  rclhelp::ParseDepthResponse(request, R"({"results":[{"code":0,"livenessStatus":0,"probability":0.975}]})", withDepth, 0);
  const TAuthenticityImageElement& e = Element(Check(withDepth, 34), 0);
  ASSERT_NE(e.EtalonImage.bmi, nullptr);
  EXPECT_EQ(e.EtalonImage.bmi->bmiHeader.biWidth, 60);
  EXPECT_EQ(e.EtalonImage.bits[0], 128);  // 0.5 x 255 rounded
  // 0.975 is cut to 97, while the depth pixel above is rounded up from 127.5.
  EXPECT_EQ(e.PercentValue, 97u);
}

// The comparison request read back by python3's json and base64, the JPEG
// pixels by PIL: what is sent is what was put in.
class FaceServiceOutside : public FaceService {};

TEST_F(FaceServiceOutside, RequestDecodesWithPython) {
  // The command fails if either the interpreter at this path or PIL is missing, and the test is
  // then skipped, not failed.
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "python3-pil is not installed";
  RclHolder holder;
  holder.add(graphics(6, 201));
  holder.add(graphics(103, 201));
  FaceServiceRequest request(holder);
  const std::string text = request.GeneratePortraitComparisonRequest(false);
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/face-request-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/request.json";
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before Python opens it.
  std::ofstream(path) << text;
  const std::string script = std::string(folder) + "/check.py";
  std::ofstream(script) << "import base64, io, json, sys\n"
                           "from PIL import Image\n"
                           "r = json.load(open(sys.argv[1]))\n"
                           "for i in r['images']:\n"
                           "    im = Image.open(io.BytesIO(base64.b64decode(i['data'])))\n"
                           "    im.load()\n"
                           "    print(i['type'], im.size[0], im.size[1], im.getpixel((2, 2))[0])\n";
  const std::string out = std::string(folder) + "/out.txt";
  // An exception in the script, such as a picture that cannot be decoded, ends Python with a
  // non-zero status and fails here.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + path + " > " + out).c_str()), 0);
  std::ifstream in(out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  int type = 0, width = 0, height = 0, red = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "%d %d %d %d", &type, &width, &height, &red), 4);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 80);
  // JPEG is lossy, so the background of 200 is only matched to within 6.
  EXPECT_NEAR(red, 200, 6);  // the grey background corner
  std::system(("rm -rf " + std::string(folder)).c_str());
}
