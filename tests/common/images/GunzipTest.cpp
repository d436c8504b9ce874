// Un-gzipping: members written by zlib and by hand with every optional
// header field, and damaged members.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/images/image_formats.h"

using common::images::GunzipBuffer;

namespace {

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// zlib's deflate with the given window bits: 31 writes a whole gzip member,
// -15 a raw deflate stream.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int window_bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A member with the given flag byte and optional fields in RFC 1952 order.
std::vector<uint8_t> Member(const std::vector<uint8_t>& content, uint8_t flags,
                            const std::vector<uint8_t>& optional) {
  std::vector<uint8_t> m = {0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 3};
  m.insert(m.end(), optional.begin(), optional.end());
  const std::vector<uint8_t> body = Deflate(content, -15);
  m.insert(m.end(), body.begin(), body.end());
  const uLong crc = crc32(0, content.data(), static_cast<uInt>(content.size()));
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(content.size() >> (8 * i)));
  return m;
}

const std::vector<uint8_t> kContent = Text(std::string(3000, 'a') + "gzip payload of a country parser");

}  // namespace

TEST(Gunzip, NoMemberIsReturnedAsItIs) {
  const std::vector<uint8_t> ten = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3};
  EXPECT_EQ(GunzipBuffer(ten), ten);
  const std::vector<uint8_t> plain = Text("no gzip member here, just text");
  EXPECT_EQ(GunzipBuffer(plain), plain);
  std::vector<uint8_t> other_method = Member(kContent, 0, {});
  other_method[2] = 7;
  EXPECT_EQ(GunzipBuffer(other_method), other_method);
}

TEST(Gunzip, MembersWithOptionalFields) {
  EXPECT_EQ(GunzipBuffer(Deflate(kContent, 31)), kContent);  // zlib's own gzip writer
  const std::vector<uint8_t> name_and_crc = {'f', '.', 't', 'x', 't', 0, 0xAB, 0xCD};
  EXPECT_EQ(GunzipBuffer(Member(kContent, 8 | 2, name_and_crc)), kContent);
  const std::vector<uint8_t> all = {3, 0, 'x', 'y', 'z', 'n', 0, 'c', 'o', 'm', 0, 1, 2};
  EXPECT_EQ(GunzipBuffer(Member(kContent, 4 | 8 | 16 | 2, all)), kContent);
}

TEST(Gunzip, DamagedMembersGiveNothing) {
  // Extra field longer than the member.
  EXPECT_TRUE(GunzipBuffer(Member(kContent, 4, {0xFF, 0xFF, 1, 2})).empty());
  // A name without its terminating zero runs into the trailer.
  std::vector<uint8_t> unterminated = {0x1F, 0x8B, 0x08, 8, 0, 0, 0, 0, 0, 3};
  unterminated.insert(unterminated.end(), 20, 'n');
  EXPECT_TRUE(GunzipBuffer(unterminated).empty());
  // A broken deflate body.
  std::vector<uint8_t> broken = Member(kContent, 0, {});
  broken[10] = 0xFF;
  broken[11] = 0xFF;
  EXPECT_TRUE(GunzipBuffer(broken).empty());
}

// A member written by the gzip program with the file name (flag 8).
TEST(Gunzip, MemberOfTheGzipProgramWithName) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/codeconvertor/mrz-payload.txt.gz", std::ios::binary);
  const std::vector<uint8_t> member((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(member.size(), 18u);
  ASSERT_EQ(member[3] & 8, 8);
  const std::vector<uint8_t> text = GunzipBuffer(member);
  ASSERT_EQ(text.size(), 90u);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 5), "P<UTO");
}

// Output is bounded: a member inflating beyond the limit gives nothing, one
// at the limit is inflated.
TEST(Gunzip, OutputIsBounded) {
  const std::vector<uint8_t> atLimit(common::images::kGunzipOutputLimit, 'x');
  EXPECT_EQ(GunzipBuffer(Member(atLimit, 0, {})).size(), atLimit.size());
  std::vector<uint8_t> beyond(atLimit);
  beyond.push_back('x');
  EXPECT_TRUE(GunzipBuffer(Member(beyond, 0, {})).empty());
}
