// The CBOR encoder beside the libcbor reader: RFC 8949 Appendix A both ways,
// the checked reads and their error texts, the decoding limits, and
// python3-cbor2 reading what we write and we reading what it writes.
#include "codeconvertor/CborWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "codeconvertor/Cose.h"

using namespace codeconvertor;

namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string CborHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Appendix A values in preferred serialisation: decoding and writing again
// gives the same bytes.
TEST(CborWriter, AppendixAPreferredFormsRoundTrip) {
  const char* cases[] = {
      "00", "01", "0a", "17", "1818", "1819", "1864", "1903e8", "1a000f4240", "1b000000e8d4a51000",
      "1bffffffffffffffff", "c249010000000000000000", "3bffffffffffffffff", "c349010000000000000000", "20", "29",
      "3863", "3903e7", "f90000", "f98000", "f93c00", "fb3ff199999999999a", "f93e00", "f97bff", "fa47c35000",
      "fa7f7fffff", "fb7e37e43c8800759c", "f90001", "f90400", "f9c400", "fbc010666666666666", "f97c00", "f97e00",
      "f9fc00", "f4", "f5", "f6", "f7", "c074323031332d30332d32315432303a30343a30305a", "c11a514b67b0",
      "c1fb41d452d9ec200000", "d74401020304", "d818456449455446", "d82076687474703a2f2f7777772e6578616d706c652e636f6d",
      "40", "4401020304", "60", "6161", "6449455446", "62225c", "62c3bc", "63e6b0b4", "64f0908591", "80", "83010203",
      "8301820203820405", "98190102030405060708090a0b0c0d0e0f101112131415161718181819", "a0", "a201020304",
      "a26161016162820203", "826161a161626163", "a56161614161626142616361436164614461656145",
  };
  for (const char* hex : cases) {
    SCOPED_TRACE(hex);
    const CborItem item = CborItem::Decode(FromHex(hex));
    ASSERT_TRUE(item);
    EXPECT_EQ(CborHex(item.encode()), hex);
  }
  // libcbor refuses the unassigned simple values (Appendix A's simple(16)
  // and simple(255)); the writer still writes them.
  EXPECT_FALSE(CborItem::Decode(FromHex("f0")));
  EXPECT_FALSE(CborItem::Decode(FromHex("f8ff")));
}

// Appendix A values in other forms: floats wider than needed and indefinite
// lengths are written again in preferred form.
TEST(CborWriter, AppendixAOtherFormsBecomePreferred) {
  const std::pair<const char*, const char*> cases[] = {
      {"fa7f800000", "f97c00"},
      {"fa7fc00000", "f97e00"},
      {"faff800000", "f9fc00"},
      {"fb7ff0000000000000", "f97c00"},
      {"fb7ff8000000000000", "f97e00"},
      {"fbfff0000000000000", "f9fc00"},
      {"5f42010243030405ff", "450102030405"},
      {"7f657374726561646d696e67ff", "6973747265616d696e67"},
      {"9fff", "80"},
      {"9f018202039f0405ffff", "8301820203820405"},
      {"9f01820203820405ff", "8301820203820405"},
      {"83018202039f0405ff", "8301820203820405"},
      {"83019f0203ff820405", "8301820203820405"},
      {"9f0102030405060708090a0b0c0d0e0f101112131415161718181819ff",
       "98190102030405060708090a0b0c0d0e0f101112131415161718181819"},
      {"bf61610161629f0203ffff", "a26161016162820203"},
      {"826161bf61626163ff", "826161a161626163"},
      {"bf6346756ef563416d7421ff", "a26346756ef563416d7421"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    const CborItem item = CborItem::Decode(FromHex(in));
    ASSERT_TRUE(item);
    EXPECT_EQ(CborHex(item.encode()), out);
  }
}

// Appendix A values written from their meaning.
TEST(CborWriter, AppendixAWrittenFromValues) {
  const std::pair<std::function<void(CborWriter&)>, const char*> cases[] = {
      {[](CborWriter& w) { w.uint(0); }, "00"},
      {[](CborWriter& w) { w.uint(23); }, "17"},
      {[](CborWriter& w) { w.uint(24); }, "1818"},
      {[](CborWriter& w) { w.uint(1000); }, "1903e8"},
      {[](CborWriter& w) { w.uint(1000000000000); }, "1b000000e8d4a51000"},
      {[](CborWriter& w) { w.uint(std::numeric_limits<uint64_t>::max()); }, "1bffffffffffffffff"},
      {[](CborWriter& w) { w.negative(std::numeric_limits<uint64_t>::max()); }, "3bffffffffffffffff"},
      {[](CborWriter& w) { w.integer(-1); }, "20"},
      {[](CborWriter& w) { w.integer(-1000); }, "3903e7"},
      {[](CborWriter& w) { w.integer(std::numeric_limits<int64_t>::min()); }, "3b7fffffffffffffff"},
      {[](CborWriter& w) { w.floating(0.0); }, "f90000"},
      {[](CborWriter& w) { w.floating(-0.0); }, "f98000"},
      {[](CborWriter& w) { w.floating(1.1); }, "fb3ff199999999999a"},
      {[](CborWriter& w) { w.floating(65504.0); }, "f97bff"},
      {[](CborWriter& w) { w.floating(100000.0); }, "fa47c35000"},
      {[](CborWriter& w) { w.floating(5.960464477539063e-8); }, "f90001"},
      {[](CborWriter& w) { w.floating(0.00006103515625); }, "f90400"},
      {[](CborWriter& w) { w.floating(std::numeric_limits<double>::infinity()); }, "f97c00"},
      {[](CborWriter& w) { w.floating(std::nan("")); }, "f97e00"},
      {[](CborWriter& w) { w.boolean(false).boolean(true).null().undefined().simple(16).simple(255); }, "f4f5f6f7f0f8ff"},
      {[](CborWriter& w) { w.tag(1).uint(1363896240); }, "c11a514b67b0"},
      {[](CborWriter& w) { w.wrapped(FromHex("6449455446")); }, "d818456449455446"},
      {[](CborWriter& w) { w.bytes(std::string()); }, "40"},
      {[](CborWriter& w) { w.text("\xe6\xb0\xb4"); }, "63e6b0b4"},
      {[](CborWriter& w) { w.array(3).uint(1).array(2).uint(2).uint(3).array(2).uint(4).uint(5); }, "8301820203820405"},
      {[](CborWriter& w) { w.map(2).text("a").uint(1).text("b").array(2).uint(2).uint(3); }, "a26161016162820203"},
      // Map keys of any kind.
      {[](CborWriter& w) { w.map(2).uint(1).uint(2).array(0).bytes(std::string("\x01", 1)); }, "a2010280410" "1"},
  };
  for (const auto& [write, hex] : cases) {
    SCOPED_TRACE(hex);
    CborWriter writer;
    write(writer);
    EXPECT_EQ(CborHex(writer.str()), hex);
  }
}

TEST(CborWriter, JsonValues) {
  Json::Value value(Json::objectValue);
  value["b"] = Json::Value(Json::arrayValue);
  value["b"].append(-2);
  value["b"].append(1.5);
  value["a"] = true;
  value["c"] = Json::Value();
  value["d"] = Json::Value(static_cast<Json::UInt64>(300));
  EXPECT_EQ(CborHex(CborWriter().json(value).str()), "a46161f561628221f93e006163f66164190" "12c");
}

// The checked reads and the texts their callers match.
TEST(CborItem, CheckedReadsAndTheirErrors) {
  const CborItem item = CborItem::Decode(FromHex("a3616101616264746578746163820102"));  // {"a":1,"b":"text","c":[1,2]}
  ASSERT_TRUE(item);
  EXPECT_EQ(item.get("a").asInteger(), 1);
  EXPECT_EQ(item.get("b").asText(), "text");
  EXPECT_EQ(item.get("c").asArray().size(), 2u);
  EXPECT_EQ(item.asMap().size(), 3u);
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { item.get("z"); }, "Key not found"},
      {[&] { item.get("c").get("a"); }, "Not an object"},
      {[&] { item.get("b").asBytes(); }, "Not a byte string"},
      {[&] { item.get("a").asText(); }, "Not a string"},
      {[&] { item.get("b").asInteger(); }, "Not an integer"},
      {[&] { item.get("a").asBool(); }, "Not a boolean"},
      {[&] { item.get("c").asMap(); }, "Cannot convert to map"},
      {[&] { item.get("c").asTextList(); }, "Cannot convert to vector"},
      {[&] { item.asArray(); }, "Not an array"},
      {[&] { CborItem::Decode(FromHex("1bffffffffffffffff")).asInteger(); }, "Not an integer"},
      {[&] { CborItem::DecodeOrThrow(FromHex("8301")); }, "Cannot decode CBOR"},
  };
  for (const auto& [read, text] : cases) {
    SCOPED_TRACE(text);
    try {
      read();
      ADD_FAILURE() << "no error";
    } catch (const CborError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  EXPECT_EQ(CborItem::Decode(FromHex("3b7fffffffffffffff")).asInteger(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(CborItem::Decode(FromHex("d818456449455446")).tagNumber(), 24);
  EXPECT_EQ(CborItem::Decode(FromHex("45")).tagNumber(), -1);
}

// Hostile input: nesting beyond 1024, lengths beyond the input, truncation.
TEST(CborItem, DecodingLimits) {
  std::string deep(1024, '\x81');
  deep += '\x00';
  EXPECT_TRUE(CborItem::Decode(deep));
  EXPECT_FALSE(CborItem::Decode("\x81" + deep));
  const std::string cases[] = {FromHex("5a00010000" "0102"), FromHex("9bffffffffffffffff"), FromHex("a2616101"),
                               FromHex("7f6161"), FromHex("1c"), std::string()};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(CborHex(bytes));
    EXPECT_FALSE(CborItem::Decode(bytes));
    EXPECT_THROW(CborItem::DecodeOrThrow(bytes), CborError);
  }
}

// python3-cbor2 reads what we write (and writes it again the same way) and
// we read what it writes.
TEST(CborWriter, InteroperatesWithCbor2) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("cbor-interop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  CborWriter ours;
  ours.map(6).uint(1).integer(-300).text("b").bytes(std::string("\x00\xff", 2)).text("f").floating(1.5);
  ours.text("l").array(3).boolean(true).null().text("\xc3\xbc").text("t").tag(24).bytes(std::string("\xa0", 1));
  ours.text("big").uint(1ull << 40);
  {
    std::ofstream out(dir / "ours.cbor", std::ios::binary);
    out << ours.str();
  }
  const std::string script =
      "import cbor2,sys\n"
      "d=sys.argv[1]\n"
      "v=cbor2.loads(open(d+'/ours.cbor','rb').read())\n"
      "assert v[1]==-300 and v['b']==b'\\x00\\xff' and v['f']==1.5 and v['l']==[True,None,'\\u00fc'], v\n"
      "assert v['t'].tag==24 and v['t'].value==b'\\xa0' and v['big']==1<<40\n"
      "open(d+'/again.cbor','wb').write(cbor2.dumps(v,canonical=True))\n"
      "open(d+'/theirs.cbor','wb').write(cbor2.dumps({'n':-7,'s':'x','by':b'\\x01','a':[1,2.5,False],'m':{3:'c'}}))\n";
  {
    std::ofstream out(dir / "check.py");
    out << script;
  }
  const std::string command = "/usr/bin/python3 " + (dir / "check.py").string() + " " + dir.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto read = [&dir](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Our map's keys are already in the canonical order.
  EXPECT_EQ(CborHex(read("again.cbor")), CborHex(ours.str()));
  const CborItem theirs = CborItem::Decode(read("theirs.cbor"));
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs.get("n").asInteger(), -7);
  EXPECT_EQ(theirs.get("s").asText(), "x");
  EXPECT_EQ(theirs.get("by").asBytes(), std::string("\x01", 1));
  EXPECT_EQ(theirs.get("a").at(1).toJson().asDouble(), 2.5);
  EXPECT_FALSE(theirs.get("a").at(2).asBool());
  EXPECT_EQ(theirs.get("m").get("3").asText(), "c");
  std::filesystem::remove_all(dir);
}

}  // namespace
