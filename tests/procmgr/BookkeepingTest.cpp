// The pipeline's bookkeeping: result type lists, produced types, input
// digests, infrared page shift, vertical flip, half turns and the request
// clean-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "EncryptionLib/Encryption/Base64Codec.h"
#include "procmgr/scenario/Bookkeeping.h"
#include "results/records/image_result_records.h"
#include "results/result_container.h"

namespace {

using common::container::RclHolder;

// FIPS 180-4's SHA-512 example for "abc", in RFC 4648 Base64.
const char kAbcDigest[] = "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";

// Value-initialising the container leaves members not assigned here, such as list_idx, at zero,
// and later checks count on that. The buffer pointer is stored as given and length is taken on
// trust, so the pointed-to object has to outlive every use of the holder. The flip test even reads
// its result back from the local that it passed in here.
TResultContainer bookRecord(uint32_t type, void* buffer, uint32_t length, uint32_t light = 0, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = length;
  c.light = light;
  c.page_idx = page;
  return c;
}

TEST(Bookkeeping, ListsAndProducedTypes) {
  const ResultTypeLists lists = makeResultTypeLists();
  // The long list is pinned by its size and both ends only, so a type added or dropped in the
  // middle shows up as a count other than 41.
  EXPECT_EQ(lists.fullOutput.size(), 41u);
  EXPECT_EQ(lists.fullOutput.front(), 1u);
  EXPECT_EQ(lists.fullOutput.back(), 121u);
  EXPECT_EQ(lists.frameOutput, (std::vector<uint32_t>{85, 30, 9}));
  EXPECT_EQ(lists.encryptedFinished, (std::vector<uint32_t>{1, 16, 48}));
  EXPECT_EQ(lists.encryptedFrame, (std::vector<uint32_t>{85, 30}));
  EXPECT_EQ(lists.onRequest, (std::vector<uint32_t>{70, 114, 8}));

  RclHolder holder;
  uint8_t byte = 0;
  // Types 1 and 85 are expected to be left out, while the repeated 17 stays twice. The result
  // keeps the order of adding and is not a set: 17, 1, 17, 20, 85 becomes 17, 17, 20.
  for (uint32_t type : {17u, 1u, 17u, 20u, 85u}) holder.add(bookRecord(type, &byte, 1));
  Json::Value expected(Json::arrayValue);
  for (uint32_t type : {17u, 17u, 20u}) expected.append(type);
  EXPECT_EQ(listProducedResultTypes(holder), expected);
}

TEST(Bookkeeping, InputDigests) {
  std::string abc = "abc";
  RclHolder files;
  files.add(bookRecord(2, abc.data(), 3));
  // A record without a buffer adds no digest, not even that of empty input, so the two records
  // here give one entry.
  files.add(bookRecord(2, nullptr, 0));
  Json::Value hashes;
  appendInputHashes(files, hashes);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].asString(), kAbcDigest);
  // SHA-512 gives 64 bytes, which is 21 groups of three and one byte over. Base64 turns that into
  // 22 groups of four characters, 88 in all, ending in two padding signs.
  EXPECT_EQ(hashes[0].asString().size(), 88u);
  appendInputHashes(files, hashes);
  EXPECT_EQ(hashes.size(), 1u) << "a filled array is left alone";

  // The document pages of the images result, raw images not looked at.
  std::string front1 = EncryptionLib::Base64Text(reinterpret_cast<const uint8_t*>("abc"), 3);
  // Page images travel as Base64 text. The first page has to give the digest of the plain "abc",
  // which holds only if the text is decoded before it is hashed.
  std::string front2 = EncryptionLib::Base64Text(reinterpret_cast<const uint8_t*>("xyz"), 3);
  TImageFieldValue values[2]{};
  values[0].value = front1.data();
  values[1].value = front2.data();
  TImageFieldValue portraitValue{};
  portraitValue.value = front1.data();
  TImageField fields[2]{};
  // This field carries the same content as the first page but another field type. Were it counted,
  // three digests would come out instead of two.
  fields[0].fieldType = 201;
  fields[0].valueCount = 1;
  fields[0].valueList = &portraitValue;
  fields[1].fieldType = 207;
  fields[1].valueCount = 2;
  fields[1].valueList = values;
  TImagesResult images{};
  images.fieldCount = 2;
  images.fieldList = fields;
  uint8_t bits[4] = {1, 2, 3, 4};
  BITMAPINFO info{};
  // One less than the four bytes in bits, so that hashing the whole array instead of the header's
  // size would give another digest in the raw image check below.
  info.bmiHeader.biSizeImage = 3;
  TRawImageContainer raw{&info, bits};
  RclHolder pages;
  pages.add(bookRecord(1, &raw, sizeof(raw)));
  pages.add(bookRecord(37, &images, sizeof(images)));
  // An empty array is filled just as the null value above is; only one that already has entries
  // stops the call.
  Json::Value fromPages(Json::arrayValue);
  appendInputHashes(pages, fromPages);
  ASSERT_EQ(fromPages.size(), 2u);
  EXPECT_EQ(fromPages[0].asString(), kAbcDigest);
  EXPECT_NE(fromPages[1].asString(), kAbcDigest);

  // Raw image bits, as many as the header's image size.
  RclHolder rawOnly;
  rawOnly.add(bookRecord(16, &raw, sizeof(raw)));
  Json::Value fromRaw;
  appendInputHashes(rawOnly, fromRaw);
  ASSERT_EQ(fromRaw.size(), 1u);
  uint8_t firstThree[3] = {1, 2, 3};
  // The expected digest comes from the same function over a plain three-byte record, so this
  // compares the two ways of finding the bytes and needs no second literal.
  RclHolder same;
  same.add(bookRecord(2, firstThree, 3));
  Json::Value check;
  appendInputHashes(same, check);
  EXPECT_EQ(fromRaw[0], check[0]);

  // The chip session digest.
  RclHolder session;
  // With no session record the answer is an empty string, which callers can tell apart from a
  // digest.
  EXPECT_EQ(hashRfidSession(session), "");
  session.add(bookRecord(48, abc.data(), 3));
  EXPECT_EQ(hashRfidSession(session), kAbcDigest);
}

TEST(Bookkeeping, DigestAgreesWithOpenSslOnAPng) {
  cv::Mat image(16, 24, CV_8UC3);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", image, png));
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's file.
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-bookkeeping_digest.png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  // Without -w0 the 88 characters would be wrapped at 76, and the line breaks would spoil the
  // comparison.
  const std::string command = "openssl dgst -sha512 -binary '" + path + "' | base64 -w0";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) GTEST_SKIP() << "no shell";
  std::string expected;
  char buffer[256];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) expected += buffer;
  const int status = pclose(pipe);
  // Removed before the skip below, so that the file does not stay behind when openssl is absent.
  std::remove(path.c_str());
  // The shell reports the status of the last command in the pipe, base64, which succeeds even on
  // no input. A missing openssl therefore shows as empty output, and both conditions are needed.
  if (status != 0 || expected.empty()) GTEST_SKIP() << "openssl is not installed";
  RclHolder holder;
  holder.add(bookRecord(2, png.data(), static_cast<uint32_t>(png.size())));
  Json::Value hashes;
  appendInputHashes(holder, hashes);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].asString(), expected);
}

TEST(Bookkeeping, InfraredShiftFlipAndHalfTurn) {
  uint8_t byte = 0;
  RclHolder noInfrared;
  noInfrared.add(bookRecord(1, &byte, 1, 6, 0));
  // Light 24 on a record of type 2 must not cause a shift; the light alone does not decide.
  noInfrared.add(bookRecord(2, &byte, 1, 24, 0));
  shiftInfraredPages(noInfrared);
  EXPECT_EQ(noInfrared.list().List[0].page_idx, 0u);
  EXPECT_EQ(noInfrared.list().List[1].page_idx, 0u);
  RclHolder infrared;
  infrared.add(bookRecord(1, &byte, 1, 6, 0));
  infrared.add(bookRecord(1, &byte, 1, 24, 0));
  infrared.add(bookRecord(1, &byte, 1, 24 | 0x10000000, 1));
  shiftInfraredPages(infrared);
  EXPECT_EQ(infrared.list().List[0].page_idx, 0u);
  EXPECT_EQ(infrared.list().List[1].page_idx, 1000u);
  // bookRecord never sets list_idx, so the 1000 can only come from the shift, which has to keep
  // both indexes in step.
  EXPECT_EQ(infrared.list().List[1].list_idx, 1000u);
  EXPECT_EQ(infrared.list().List[2].page_idx, 1u) << "only light 24 exactly";

  struct Case {
    const char* request;
    bool flipped;
  };
  // The flip needs manualCrop to be present and false as well as doFlipYAxis true. The last case
  // shows that a missing manualCrop does not count as false.
  const Case cases[] = {
      {R"({"processParam": {"manualCrop": false, "doFlipYAxis": true}})", true},
      {R"({"processParam": {"manualCrop": true, "doFlipYAxis": false}})", false},
      {R"({"processParam": {"doFlipYAxis": true}})", false},
  };
  for (const Case& c : cases) {
    TDocumentPosition position{};
    position.Center = {10, 30};
    position.LeftTop = {1, 2};
    position.RightBottom = {5, 90};
    RclHolder holder;
    holder.add(bookRecord(85, &position, sizeof(position)));
    const ProcessParams params{std::string(c.request)};
    // With a height of 100 each y becomes 100 - y: 30 gives 70, 2 gives 98 and 90 gives 10. The
    // corners keep their names, so LeftTop ends with the larger y.
    flipDocumentPositionsY(holder, 200, 100, params);
    EXPECT_EQ(position.Center.y, c.flipped ? 70 : 30) << c.request;
    EXPECT_EQ(position.LeftTop.y, c.flipped ? 98 : 2) << c.request;
    EXPECT_EQ(position.RightBottom.y, c.flipped ? 10 : 90) << c.request;
    EXPECT_EQ(position.Center.x, 10);
  }

  const std::vector<POINT> quad = {{0, 0}, {0, 100}, {200, 100}, {200, 0}};
  // Half a turn moves each corner two places on, so the list starts with the old third corner.
  const std::vector<POINT> turned = {quad[2], quad[3], quad[0], quad[1]};
  EXPECT_TRUE(isHalfTurned(quad, turned));
  EXPECT_FALSE(isHalfTurned(quad, quad));
  EXPECT_FALSE(isHalfTurned({{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}));

  Json::Value request;
  std::istringstream stream(R"({"boundsParam": {"checkVariants": [1], "keep": 2}})");
  Json::CharReaderBuilder builder;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(builder, stream, &request, &errors));
  removeBoundsCheckVariants(request);
  EXPECT_FALSE(request["boundsParam"].isMember("checkVariants"));
  EXPECT_EQ(request["boundsParam"]["keep"], 2);
  Json::Value bare(Json::objectValue);
  removeBoundsCheckVariants(bare);
  // Removing from a request without boundsParam leaves a null member of that name behind, so
  // afterwards isMember no longer tells whether the sender gave one.
  EXPECT_TRUE(bare.isMember("boundsParam"));
  EXPECT_TRUE(bare["boundsParam"].isNull());
}

}  // namespace
