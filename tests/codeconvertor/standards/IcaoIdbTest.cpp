// ICAO barcodes of the datastructure for barcode: the samples written by
// scripts/make_idb_samples.py (unsigned and signed, compressed and not) and
// their fields through the driver, the signature outcomes (the test signer,
// one byte changed, no or another signer), and the failures of malformed
// text, compression and structure.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/TestFields.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/ParserSettingsScope.h"
#include "codeconvertor/standards/IcaoIdb.h"
#include "codeconvertor/standards/ZlibInflate.h"
#include "fuzz/barcode_texts.h"
#include "results/codecs/base64.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

namespace fs = std::filesystem;
using barcode_texts::Base32;

fs::path Data() { return fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor"; }
std::string Sample(const char* name) { return ReadFile(Data() / "samples" / "ICAO_IDB" / name); }

// The payload bytes of a barcode text (inflated when compressed).
std::string Bytes(const std::string& text) {
  std::string bytes;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text.substr(5)) {
    buffer = (buffer << 5 | static_cast<uint32_t>(c >= 'A' ? c - 'A' : c - '2' + 26)) & 0x1FFF;
    if ((bits += 5) >= 8) bytes += static_cast<char>((buffer >> (bits -= 8)) & 0xFF);
  }
  std::string inflated;
  if (text[4] == 'C' || text[4] == 'D') EXPECT_TRUE(InflateZlib(bytes, 1 << 20, inflated));
  return text[4] == 'C' || text[4] == 'D' ? inflated : bytes;
}

std::string Compress(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  out.resize(size);
  return out;
}

// A barcode text of the payload bytes with the flag letter.
std::string Text(char flag, const std::string& bytes) {
  return std::string("NDB1") + flag + Base32(flag == 'C' || flag == 'D' ? Compress(bytes) : bytes);
}

std::string Tlv(int tag, const std::string& value) {
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(value.size()) + value;
}

const std::string kUto = "\xD9\xC5";  // "UTO" in C40

class IcaoBarcodes : public ::testing::Test {
 protected:
  void SetUp() override {
    mrz_test::loadFormats();
    const std::string json = ReadFile(fs::path(TAVRIN_DATA_DIR) / "CodeConvertor.json");
    const std::string ini = ReadFile(fs::path(TAVRIN_DATA_DIR) / "ADLParameter.ini");
    ASSERT_EQ(CodeConvertor::Init_CodeConvertor(module, &json, &ini), 0);
    const std::string der = ReadFile(Data() / "idb" / "signer.der");
    signer = Base64Encoder(std::vector<uint8_t>(der.begin(), der.end()), 0).TakeResult();
  }
  CCodeConvertor module;
  std::string signer;  // Base64 of the samples' signer certificate
};

TEST_F(IcaoBarcodes, SamplesGiveTheirFields) {
  const struct {
    const char* file;
    bool isSigned;
    bool compressed;
    const char* can;
    const char* mrz;  // a stretch of the MRZ text, or "" for none
    int32_t signature;
  } cases[] = {
      // The same content as the worked example of the public encoder's
      // README (compressed, UTO, CAN 156782); the text is the same too.
      {"can-compressed.txt", false, true, "156782", "", kSignatureUnavailable},
      {"td1-plain.txt", false, false, kNone.c_str(), "HOLLOWAY<<CORA", kSignatureUnavailable},
      {"td3-signed.txt", true, false, "156782", "P<UTOHOLLOWAY<<CORA", kSignatureValid},
      {"td3-signed-compressed.txt", true, true, "156782", "P<UTOHOLLOWAY<<CORA", kSignatureValid},
  };
  ParserSettingsScope scope({{kIdbSignersSetting, signer}});
  for (const auto& c : cases) {
    const std::string payload = Sample(c.file);
    IcaoIdb idb;
    ASSERT_EQ(DecodeIcaoIdb(payload, idb), kIdbDecoded) << c.file;
    EXPECT_EQ(idb.isSigned, c.isSigned) << c.file;
    EXPECT_EQ(idb.compressed, c.compressed) << c.file;
    FieldList list;
    const BarcodeConversion outcome = module.convert(payload, kCodeAny, *list, true);
    EXPECT_EQ(outcome.result, 0) << c.file;
    EXPECT_EQ(outcome.parserCode, CICAO_IDB::kCode) << c.file;
    EXPECT_EQ(outcome.signature, c.signature) << c.file;
    EXPECT_EQ(ValueOf(*list, ft_Issuing_State_Code), "UTO") << c.file;
    EXPECT_EQ(ValueOf(*list, ft_Card_Access_Number), c.can) << c.file;
    if (*c.mrz != '\0') EXPECT_NE(ValueOf(*list, ft_MRZ_Strings).find(c.mrz), std::string::npos) << c.file;
    if (c.isSigned) {
      EXPECT_EQ(idb.algorithm, kIdbEcdsaSha256) << c.file;
      EXPECT_EQ(idb.signatureDate, "14032026") << c.file;
      EXPECT_EQ(idb.signature.size(), 64u) << c.file;
    }
  }
  // The MRZ messages are read through the MRZ formats too.
  for (const char* file : {"td1-plain.txt", "td3-signed.txt"}) {
    FieldList list;
    module.convert(Sample(file), kCodeAny, *list, false);
    EXPECT_EQ(ValueOf(*list, ft_Document_Number), "X12345675") << file;
    EXPECT_NE(ValueOf(*list, ft_Date_of_Birth), kNone) << file;
  }
}

TEST_F(IcaoBarcodes, TheSignatureMembersAreFilledForTheDriver) {
  CICAO_IDB parser;
  parser.reset(Sample("td3-signed.txt"));
  EXPECT_EQ(parser.signatureAlgorithm, "ES256");
  EXPECT_EQ(static_cast<uint8_t>(parser.signature[0]), 0x30);  // DER SEQUENCE of r and s
  const std::string der = ReadFile(Data() / "idb" / "signer.der");
  EXPECT_EQ(parser.signerCertificate, std::vector<uint8_t>(der.begin(), der.end()));
  EXPECT_EQ(parser.signedData, Bytes(Sample("td3-signed.txt")).substr(0, parser.signedData.size()));
  parser.reset(Sample("can-compressed.txt"));
  EXPECT_TRUE(parser.signature.empty());
  EXPECT_TRUE(parser.signedData.empty());
}

TEST_F(IcaoBarcodes, AMaskedSignatureDateGivesNoDate) {
  std::string bytes = Bytes(Sample("td3-signed-compressed.txt"));
  bytes[8] = '\x01';  // the mask hides a digit
  IcaoIdb idb;
  ASSERT_EQ(DecodeIcaoIdb(Text('B', bytes), idb), kIdbDecoded);
  EXPECT_TRUE(idb.signatureDate.empty());
  CICAO_IDB parser;
  FieldList list;
  ASSERT_EQ(parser.parse(Text('B', bytes), *list), 0);
  for (uint32_t i = 0; i < list->nFields; ++i)
    EXPECT_NE(std::string(list->pArrayFields[i].Buf_Text).rfind("signed:", 0), 0u) << list->pArrayFields[i].Buf_Text;
}

TEST_F(IcaoBarcodes, ChangedByteAndUnknownSignersAreNeverValid) {
  // One byte of the MRZ changed in each signed sample.
  auto changed = [](const std::string& text) {
    std::string bytes = Bytes(text);
    bytes[bytes.find('\x61') + 4] ^= 0x01;
    return Text(text[4], bytes);
  };
  const std::string carried = Sample("td3-signed.txt");
  const std::string notCarried = Sample("td3-signed-compressed.txt");
  const std::string unrelated =
      "MIIBFjCBvaADAgECAgEBMAoGCCqGSM49BAMCMA0xCzAJBgNVBAYTAlpaMB4XDTI2MDEwMTAwMDAwMFoXDTI3MDEwMTAwMDAwMFow"
      "DTELMAkGA1UEBhMCWlowWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQ=";  // no usable certificate
  const struct {
    const char* name;
    std::string payload;
    std::string signers;
    int32_t signature;
  } cases[] = {
      {"the signer", notCarried, signer, kSignatureValid},
      {"the signer, certificate carried", carried, signer, kSignatureValid},
      {"the signer after another entry", notCarried, unrelated + "|" + signer, kSignatureValid},
      {"one byte changed, certificate carried", changed(carried), signer, kSignatureInvalid},
      {"one byte changed, no certificate carried", changed(notCarried), signer, kSignatureNotChecked},
      {"no signer configured", notCarried, "", kSignatureNotChecked},
      {"carried certificate not configured", carried, unrelated, kSignatureNotChecked},
  };
  for (const auto& c : cases) {
    ParserSettingsScope scope({{kIdbSignersSetting, c.signers}});
    FieldList list;
    const BarcodeConversion outcome = module.convert(c.payload, kCodeAny, *list, true);
    EXPECT_EQ(outcome.parserCode, CICAO_IDB::kCode) << c.name;
    EXPECT_EQ(outcome.signature, c.signature) << c.name;
  }
}

// Each malformed barcode ends at its stage with its reason; the identifier
// and flag name the format, so the driver gives the barcode to this parser,
// which refuses it with that reason instead of it being read as plain text.
TEST_F(IcaoBarcodes, MalformedBarcodesEndAtTheirStage) {
  const std::string can = Tlv(0x09, "\x20\xB3\x46\xA7");
  const std::string unsignedBytes = kUto + Tlv(0x61, can);
  const std::string signedBytes = Bytes(Sample("td3-signed-compressed.txt"));
  const size_t signatureZone = signedBytes.size() - 66;
  const std::string good = Text('A', unsignedBytes);
  // Four bytes: seven characters, the last with three bits past the bytes.
  const std::string short_ = Text('A', kUto + Tlv(0x61, ""));
  const struct {
    const char* name;
    std::string payload;
    int result;
    const char* reason;  // the start of the reason
  } cases[] = {
      {"unsigned, plain", good, kIdbDecoded, ""},
      {"unsigned, plain, bits past the bytes", short_, kIdbDecoded, ""},
      {"unsigned, compressed", Text('C', unsignedBytes), kIdbDecoded, ""},
      {"signed, compressed", Text('D', signedBytes), kIdbDecoded, ""},
      {"empty", "", kIdbNoIdentifier, "no \"NDB1\" identifier"},
      {"another identifier", "IDB1" + good.substr(4), kIdbNoIdentifier, "no \"NDB1\" identifier"},
      {"flag E", "NDB1E" + good.substr(5), kIdbNoIdentifier, "a flag other than"},
      {"above the text bound", good + std::string(kIdbMaxText, 'A'), kIdbNoIdentifier, "a text longer than 16384"},
      {"a lower-case letter", good.substr(0, 6) + "a" + good.substr(7), kIdbBadBase32,
       "a character outside the Base32 alphabet at character 1"},
      {"a digit outside Base32", good.substr(0, 8) + "1" + good.substr(9), kIdbBadBase32,
       "a character outside the Base32 alphabet at character 3"},
      {"padding", short_ + "=", kIdbBadBase32, "padding at character 7"},
      {"padding to no Base32 length", good + "======", kIdbBadBase32, "a length of 22 characters"},
      {"a length no Base32 text has", good.substr(0, 5) + std::string(9, 'A'), kIdbBadBase32, "a length of 9"},
      {"bits past the bytes not zero", short_.substr(0, short_.size() - 1) + "B", kIdbBadBase32,
       "Base32 bits after the last byte"},
      {"compressed flag on plain bytes", "NDB1C" + good.substr(5), kIdbBadCompression, "no zlib stream"},
      {"a cut zlib stream", "NDB1C" + Base32(Compress(unsignedBytes).substr(0, 8)), kIdbBadCompression,
       "a cut zlib stream"},
      {"bytes after the zlib stream", "NDB1C" + Base32(Compress(unsignedBytes) + std::string(2, '\0')),
       kIdbBadCompression, "2 bytes after the end of the zlib stream"},
      {"a zlib bomb", Text('C', kUto + Tlv(0x61, "") + std::string(kIdbMaxInflated, '\0')), kIdbBadCompression,
       "the zlib stream inflates above"},
      {"signed flag on an unsigned header", Text('B', kUto), kIdbBadHeader, "a cut header"},
      {"an unknown algorithm", Text('B', kUto + "\x04" + signedBytes.substr(3)), kIdbBadHeader,
       "an unknown signature algorithm"},
      {"no message zone", Text('A', kUto + Tlv(0x62, can)), kIdbBadMessage, "no message zone"},
      {"a zone longer than the payload", Text('A', kUto + "\x61\x20" + can), kIdbBadMessage,
       "a message zone that cannot be read"},
      {"a message longer than its zone", Text('A', kUto + Tlv(0x61, "\x09\x10" + can.substr(2))), kIdbBadMessage,
       "a message that runs past its zone"},
      {"a length of three octets", Text('A', kUto + "\x61\x83\x00\x00\x06" + can), kIdbBadMessage,
       "a message zone that cannot be read"},
      {"a cut message header", Text('A', kUto + Tlv(0x61, can + "\x09")), kIdbBadMessage,
       "a message that runs past its zone"},
      {"unsigned with a signature zone", Text('A', unsignedBytes + Tlv(0x7F, "\x01\x02")), kIdbBadSignature,
       "bytes after the message zone"},
      {"signed without a signature zone", Text('B', signedBytes.substr(0, signatureZone)), kIdbBadSignature,
       "no signature zone"},
      {"bytes after the signature", Text('B', signedBytes + std::string(1, '\0')), kIdbBadSignature,
       "bytes after the signature zone"},
      {"an empty signature", Text('B', signedBytes.substr(0, signatureZone) + std::string("\x7F\x00", 2)),
       kIdbBadSignature, "no signature zone"},
  };
  CICAO_IDB parser;
  for (const auto& c : cases) {
    const bool valid = c.result == kIdbDecoded;
    IcaoIdb idb;
    EXPECT_EQ(DecodeIcaoIdb(c.payload, idb), c.result) << c.name;
    EXPECT_EQ(idb.error.rfind(c.reason, 0), 0u) << c.name << ": " << idb.error;
    EXPECT_EQ(idb.error.empty(), valid) << c.name;
    EXPECT_EQ(parser.check(c.payload), c.result == kIdbNoIdentifier ? 1 : 0) << c.name;
    FieldList list;
    EXPECT_EQ(parser.parse(c.payload, *list), valid ? 0 : -1) << c.name;
    EXPECT_EQ(parser.parseError, idb.error) << c.name;
    if (!valid) EXPECT_EQ(parser.verifyPayload(c.payload), kSignatureInvalid) << c.name;
    if (c.result == kIdbNoIdentifier) continue;
    FieldList converted;
    const BarcodeConversion outcome = module.convert(c.payload, kCodeAny, *converted, false);
    EXPECT_EQ(outcome.parserCode, CICAO_IDB::kCode) << c.name;
    EXPECT_EQ(outcome.result, valid ? 0 : kParseDataFailed) << c.name;
    EXPECT_EQ(outcome.error, idb.error) << c.name;
    EXPECT_EQ(converted->nFields > 0, valid) << c.name;
  }
}

}  // namespace
