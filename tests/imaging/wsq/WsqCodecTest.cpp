// Encoding and decoding whole images: quality at the standard bit rates,
// image sizes from one pixel to large, resolution and header reading.
#include "imaging/wsq/wsq.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include "SyntheticImages.h"
#include "WsqFileParts.h"

namespace {

struct coded {
  std::vector<uint8_t> file;
  wsq::decoded_image image;
};

coded round_trip(const std::vector<uint8_t>& px, int w, int h, float bitrate, int ppi = 500) {
  coded c;
  c.file = wsq::encode(px.data(), w, h, ppi, bitrate);
  c.image = wsq::decode(c.file.data(), c.file.size());
  return c;
}

// Low-frequency content only: what small crops hold without the sensor noise.
std::vector<uint8_t> smooth(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * size_t(w) + size_t(x)] =
          uint8_t(120 + 60 * std::sin(x * 0.3) * std::cos(y * 0.25) + 40.0 * x / std::max(w, 1));
  return px;
}

}  // namespace

TEST(WsqCodecTest, FingerprintQualityAtStandardBitRates) {
  const int w = 512, h = 512;
  const std::vector<uint8_t> px = wsq_test::fingerprint(w, h);
  struct row {
    float bitrate;
    double min_psnr;
  };
  double previous = 0;
  for (row r : {row{0.75f, 29.0}, row{2.25f, 34.0}}) {
    SCOPED_TRACE(r.bitrate);
    coded c = round_trip(px, w, h, r.bitrate);
    ASSERT_EQ(c.image.status, wsq::error::none);
    ASSERT_EQ(c.image.width, w);
    ASSERT_EQ(c.image.height, h);
    double bpp = c.file.size() * 8.0 / px.size();
    EXPECT_LT(bpp, 1.25 * r.bitrate);
    EXPECT_GT(bpp, 0.2 * r.bitrate);
    double quality = wsq_test::psnr(px, c.image.pixels);
    EXPECT_GT(quality, r.min_psnr);
    EXPECT_GT(quality, previous + 3.0);
    previous = quality;
  }
}

// Only the diagonal highest-frequency quarter is never coded, and subbands
// whose middle is flat: at a high rate a smooth image comes back almost
// exactly away from the borders, where the mirrored extension's kinks sit.
TEST(WsqCodecTest, HighBitRateIsNearlyLosslessInside) {
  const int w = 300, h = 200, margin = 24;
  const std::vector<uint8_t> px = smooth(w, h);
  coded c = round_trip(px, w, h, 8.0f);
  ASSERT_EQ(c.image.status, wsq::error::none);
  EXPECT_GT(wsq_test::psnr(px, c.image.pixels), 45.0);
  int worst = 0;
  for (int y = margin; y < h - margin; ++y)
    for (int x = margin; x < w - margin; ++x) {
      size_t i = size_t(y) * w + size_t(x);
      worst = std::max(worst, std::abs(int(px[i]) - int(c.image.pixels[i])));
    }
  EXPECT_LE(worst, 2);
}

TEST(WsqCodecTest, TinyAndOddSizes) {
  struct row {
    int w, h;
    double min_psnr;
  };
  const row rows[] = {{1, 1, 99},   {2, 1, 40},   {1, 2, 40},   {7, 3, 30},   {3, 7, 30},
                      {5, 5, 30},   {17, 9, 30},  {31, 33, 30}, {101, 67, 30}, {255, 1, 30},
                      {1, 255, 30}, {64, 64, 30}, {545, 622, 30}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
    const std::vector<uint8_t> px = smooth(r.w, r.h);
    coded c = round_trip(px, r.w, r.h, 2.25f);
    ASSERT_EQ(c.image.status, wsq::error::none);
    EXPECT_EQ(c.image.width, r.w);
    EXPECT_EQ(c.image.height, r.h);
    ASSERT_EQ(c.image.pixels.size(), px.size());
    EXPECT_GT(wsq_test::psnr(px, c.image.pixels), r.min_psnr);
  }
}

TEST(WsqCodecTest, LargeImage) {
  const int w = 2400, h = 1900;
  const std::vector<uint8_t> px = wsq_test::fingerprint(w, h);
  coded c = round_trip(px, w, h, 0.75f, 1000);
  ASSERT_EQ(c.image.status, wsq::error::none);
  EXPECT_EQ(c.image.width, w);
  EXPECT_EQ(c.image.height, h);
  EXPECT_EQ(c.image.ppi, 1000);
  EXPECT_LT(c.file.size() * 8.0 / px.size(), 0.75 * 1.25);
  EXPECT_GT(wsq_test::psnr(px, c.image.pixels), 28.0);
}

TEST(WsqCodecTest, WidestAndTallestFrames) {
  for (auto [w, h] : {std::pair{65535, 2}, std::pair{2, 65535}}) {
    const std::vector<uint8_t> px = smooth(w, h);
    coded c = round_trip(px, w, h, 2.25f);
    ASSERT_EQ(c.image.status, wsq::error::none);
    EXPECT_EQ(c.image.width, w);
    EXPECT_EQ(c.image.height, h);
  }
}

TEST(WsqCodecTest, FlatImageComesBackExactlyWithoutCodedBlocks) {
  for (uint8_t v : {uint8_t{0}, uint8_t{97}, uint8_t{255}}) {
    const std::vector<uint8_t> px(40 * 30, v);
    coded c = round_trip(px, 40, 30, 0.75f);
    ASSERT_EQ(c.image.status, wsq::error::none);
    EXPECT_EQ(c.image.pixels, px);
    EXPECT_EQ(wsq_test::find_part(wsq_test::split_parts(c.file), 0xFFA3), nullptr);
  }
}

TEST(WsqCodecTest, ResolutionAndSizeReadWithoutDecoding) {
  const std::vector<uint8_t> px = smooth(120, 80);
  for (int ppi : {500, 300, 0, 65535, -1}) {
    SCOPED_TRACE(ppi);
    coded c = round_trip(px, 120, 80, 0.75f, ppi);
    ASSERT_EQ(c.image.status, wsq::error::none);
    EXPECT_EQ(c.image.ppi, ppi);
    wsq::header_info info = wsq::read_header(c.file.data(), c.file.size());
    EXPECT_EQ(info.status, wsq::error::none);
    EXPECT_EQ(info.width, 120);
    EXPECT_EQ(info.height, 80);
    EXPECT_EQ(info.ppi, ppi);
  }
}

TEST(WsqCodecTest, HeaderIsReadFromTheFramePartAlone) {
  const std::vector<uint8_t> px = smooth(64, 48);
  std::vector<uint8_t> file = wsq::encode(px.data(), 64, 48, 500, 0.75f);
  auto parts = wsq_test::split_parts(file);
  std::vector<uint8_t> head(file.begin(), file.begin() + long(wsq_test::find_part(parts, 0xFFA2)->end));
  wsq::header_info info = wsq::read_header(head.data(), head.size());
  EXPECT_EQ(info.status, wsq::error::none);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(wsq::decode(head.data(), head.size()).status, wsq::error::truncated);
}

TEST(WsqCodecTest, EncodingIsDeterministic) {
  const std::vector<uint8_t> px = wsq_test::fingerprint(200, 150);
  EXPECT_EQ(wsq::encode(px.data(), 200, 150, 500, 0.75f), wsq::encode(px.data(), 200, 150, 500, 0.75f));
}

TEST(WsqCodecTest, InvalidEncodeArgumentsGiveNoBytes) {
  const std::vector<uint8_t> px(70000, 128);
  const std::string long_comment(65534, 'x');
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    const uint8_t* pixels;
    int w, h;
    float bitrate;
    std::string_view comment;
  };
  const row rows[] = {{nullptr, 10, 10, 0.75f, {}},   {px.data(), 0, 10, 0.75f, {}},  {px.data(), 10, -1, 0.75f, {}},
                      {px.data(), 65536, 1, 0.75f, {}}, {px.data(), 10, 10, 0.0f, {}}, {px.data(), 10, 10, -1.0f, {}},
                      {px.data(), 10, 10, nan, {}},     {px.data(), 10, 10, inf, {}},  {px.data(), 10, 10, 0.75f, long_comment}};
  for (const row& r : rows) EXPECT_TRUE(wsq::encode(r.pixels, r.w, r.h, 500, r.bitrate, r.comment).empty());
  EXPECT_FALSE(wsq::encode(px.data(), 10, 10, 500, 0.75f, std::string_view(long_comment).substr(1)).empty());
}

// The coder keeps no state between calls, so threads need no lock.
TEST(WsqCodecTest, ConcurrentCallsGiveTheSameResults) {
  const int count = 6;
  std::vector<std::vector<uint8_t>> images, files(count), expected(count);
  for (int i = 0; i < count; ++i) {
    images.push_back(wsq_test::fingerprint(160 + i * 7, 120 + i * 5, 6.0, unsigned(i + 1)));
    expected[size_t(i)] = wsq::encode(images.back().data(), 160 + i * 7, 120 + i * 5, 500, 0.75f);
  }
  std::vector<std::thread> threads;
  std::vector<wsq::decoded_image> decoded(count);
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        files[size_t(i)] = wsq::encode(images[size_t(i)].data(), 160 + i * 7, 120 + i * 5, 500, 0.75f);
        decoded[size_t(i)] = wsq::decode(expected[size_t(i)].data(), expected[size_t(i)].size());
      }
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(files[size_t(i)], expected[size_t(i)]);
    wsq::decoded_image single = wsq::decode(expected[size_t(i)].data(), expected[size_t(i)].size());
    EXPECT_EQ(decoded[size_t(i)].pixels, single.pixels);
  }
}

// A fingerprint from another encoder decodes to the independent reference
// decoding, within rounding.
TEST(WsqCodecTest, FileOfAnotherEncoderMatchesItsReferenceDecoding) {
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/wsq/";
  std::ifstream in(folder + "sample.wsq", std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const cv::Mat reference = cv::imread(folder + "sample.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(reference.empty());
  const wsq::header_info header = wsq::read_header(file.data(), file.size());
  EXPECT_EQ(header.status, wsq::error::none);
  EXPECT_EQ(header.width, 545);
  EXPECT_EQ(header.height, 622);
  const wsq::decoded_image image = wsq::decode(file.data(), file.size());
  ASSERT_EQ(image.status, wsq::error::none);
  ASSERT_EQ(image.width, reference.cols);
  ASSERT_EQ(image.height, reference.rows);
  int worst = 0;
  size_t off = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const int d = std::abs(int(image.pixels[size_t(y) * image.width + x]) - int(reference.at<uint8_t>(y, x)));
      worst = std::max(worst, d);
      off += d != 0;
    }
  EXPECT_LE(worst, 1);
  EXPECT_LT(off, image.pixels.size() / 100) << "pixels off by one";
}
