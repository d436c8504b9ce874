// Truncated, corrupted and malformed WSQ data gives an error, never a crash
// or a read outside the buffer (run under the sanitizers to see the latter).
#include "imaging/wsq/wsq.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "SyntheticImages.h"
#include "WsqFileParts.h"

using wsq::error;
using wsq_test::file_part;

namespace {

class WsqRobustnessTest : public testing::Test {
 protected:
  void SetUp() override {
    pixels = wsq_test::fingerprint(40, 30);
    file = wsq::encode(pixels.data(), 40, 30, 500, 2.25f);
    ASSERT_FALSE(file.empty());
    parts = wsq_test::split_parts(file);
    reference = wsq::decode(file.data(), file.size());
    ASSERT_EQ(reference.status, error::none);
  }
  const file_part& part(uint16_t marker, int nth = 0) const {
    for (const auto& p : parts)
      if (p.marker == marker && nth-- == 0) return p;
    throw std::runtime_error("no such part");
  }
  std::vector<uint8_t> inserted_before(size_t at, const std::vector<uint8_t>& bytes) const {
    std::vector<uint8_t> out = file;
    out.insert(out.begin() + long(at), bytes.begin(), bytes.end());
    return out;
  }
  std::vector<uint8_t> copy_of(const file_part& p) const {
    return std::vector<uint8_t>(file.begin() + long(p.begin), file.begin() + long(p.end));
  }

  std::vector<uint8_t> pixels;
  std::vector<uint8_t> file;
  std::vector<file_part> parts;
  wsq::decoded_image reference;
};

}  // namespace

TEST_F(WsqRobustnessTest, EveryTruncationFails) {
  const size_t frame_end = part(0xFFA2).end;
  for (size_t n = 0; n < file.size(); ++n) {
    wsq::decoded_image d = wsq::decode(file.data(), n);
    ASSERT_NE(d.status, error::none) << n;
    EXPECT_TRUE(d.pixels.empty());
    wsq::header_info h = wsq::read_header(file.data(), n);
    ASSERT_EQ(h.status == error::none, n >= frame_end) << n;
  }
  EXPECT_EQ(wsq::decode(nullptr, 100).status, error::truncated);
  EXPECT_EQ(wsq::read_header(nullptr, 0).status, error::truncated);
}

TEST_F(WsqRobustnessTest, CorruptedBytesDecodeOrFailCleanly) {
  std::mt19937 rng(11);
  int failures = 0;
  for (int i = 0; i < 4000; ++i) {
    std::vector<uint8_t> bad = file;
    int flips = 1 + int(rng() % 3);
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = uint8_t(rng());
    wsq::decoded_image d = wsq::decode(bad.data(), bad.size());
    if (d.status != error::none) {
      ++failures;
      continue;
    }
    ASSERT_GT(d.width, 0);
    ASSERT_GT(d.height, 0);
    ASSERT_EQ(d.pixels.size(), size_t(d.width) * size_t(d.height));
  }
  EXPECT_GT(failures, 100);
}

TEST_F(WsqRobustnessTest, MalformedFilesGiveTheirErrorKind) {
  auto set16 = [](std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
  };
  const file_part& dtt = part(0xFFA4);
  const file_part& dqt = part(0xFFA5);
  const file_part& sof = part(0xFFA2);
  const file_part& sob = part(0xFFA3);
  const file_part& dht0 = part(0xFFA6);
  const file_part& dht1 = part(0xFFA6, 1);

  struct row {
    std::string name;
    std::function<std::vector<uint8_t>()> make;
    error expected;
  };
  const std::vector<row> rows = {
      {"empty", [] { return std::vector<uint8_t>{}; }, error::truncated},
      {"no start marker", [&] { auto f = file; f[1] = 0xA1; return f; }, error::bad_marker},
      {"not a marker", [&] { auto f = file; f[0] = 0x00; return f; }, error::bad_marker},
      {"unknown marker", [&] { return inserted_before(sof.begin, {0xFF, 0xC0, 0x00, 0x02}); }, error::bad_marker},
      {"segment length 1", [&] { auto f = file; set16(f, dtt.begin + 2, 1); return f; }, error::bad_segment},
      {"segment past the end", [&] { auto f = file; set16(f, dqt.begin + 2, 0xFFFF); return f; }, error::truncated},
      {"even-length filter", [&] { auto f = file; f[dtt.payload] = 8; return f; }, error::bad_segment},
      {"filters without gain",
       [&] {
         auto f = file;
         for (int k = 0; k < 4; ++k) set16(f, dtt.payload + 2 + 30 + size_t(k) * 6 + 4, 0), set16(f, dtt.payload + 2 + 30 + size_t(k) * 6 + 2, 0);
         return f;
       },
       error::bad_segment},
      {"zero width", [&] { auto f = file; set16(f, sof.payload + 4, 0); return f; }, error::bad_segment},
      {"too large",
       [&] {
         auto f = file;
         set16(f, sof.payload + 2, 0xFFFF);
         set16(f, sof.payload + 4, 0xFFFF);
         return f;
       },
       error::too_large},
      {"block names an undefined table", [&] { auto f = file; f[sob.payload] = 5; return f; }, error::missing_table},
      {"block names an impossible table", [&] { auto f = file; f[sob.payload] = 9; return f; }, error::bad_segment},
      {"over-full Huffman table",
       [&] {
         auto f = file;
         size_t counts = dht0.payload + 1;
         int last = 15;
         while (f[counts + size_t(last)] < 2) --last;
         f[counts + size_t(last)] -= 2;
         f[counts] += 2;
         return f;
       },
       error::bad_segment},
      {"no transform table", [&] { return wsq_test::without_part(file, dtt); }, error::missing_table},
      {"no quantisation table", [&] { return wsq_test::without_part(file, dqt); }, error::missing_table},
      {"no second Huffman table", [&] { return wsq_test::without_part(file, dht1); }, error::missing_table},
      {"quantisation table after data", [&] { return inserted_before(dht1.begin, copy_of(dqt)); }, error::bad_marker},
      {"second frame header", [&] { return inserted_before(dht1.begin, copy_of(sof)); }, error::bad_marker},
      {"end of image after the first block",
       [&] {
         std::vector<uint8_t> f(file.begin(), file.begin() + long(dht1.begin));
         f.push_back(0xFF);
         f.push_back(0xA1);
         return f;
       },
       error::truncated},
  };
  for (const row& r : rows) {
    std::vector<uint8_t> bad = r.make();
    EXPECT_EQ(wsq::decode(bad.data(), bad.size()).status, r.expected) << r.name;
  }
}

TEST_F(WsqRobustnessTest, HarmlessAdditionsDecodeTheSame) {
  const size_t sof_at = part(0xFFA2).begin;
  const std::vector<std::vector<uint8_t>> files = {
      [&] {
        auto f = file;
        f.insert(f.end(), {0x00, 0x12, 0xFF});
        return f;
      }(),
      inserted_before(sof_at, {0xFF, 0xA8, 0x00, 0x05, 'a', 'b', 'c'}),
      inserted_before(sof_at, {0xFF, 0xA7, 0x00, 0x04, 0x00, 0x10}),
      inserted_before(part(0xFFA6, 1).begin, {0xFF, 0xA8, 0x00, 0x02}),
  };
  for (const auto& f : files) {
    wsq::decoded_image d = wsq::decode(f.data(), f.size());
    ASSERT_EQ(d.status, error::none);
    EXPECT_EQ(d.pixels, reference.pixels);
  }
}

TEST_F(WsqRobustnessTest, ResolutionOnlyFromCommentsBeforeTheFrame) {
  std::vector<uint8_t> no_ppi = wsq::encode(pixels.data(), 40, 30, -1, 2.25f);
  auto parts2 = wsq_test::split_parts(no_ppi);
  std::string late = "NIST_COM 2\nPPI 300\n";
  std::vector<uint8_t> seg = {0xFF, 0xA8, 0x00, uint8_t(2 + late.size())};
  seg.insert(seg.end(), late.begin(), late.end());
  std::vector<uint8_t> f = no_ppi;
  f.insert(f.begin() + long(wsq_test::find_part(parts2, 0xFFA6)->begin), seg.begin(), seg.end());
  EXPECT_EQ(wsq::decode(f.data(), f.size()).ppi, -1);
  EXPECT_EQ(wsq::read_header(f.data(), f.size()).ppi, -1);
}
