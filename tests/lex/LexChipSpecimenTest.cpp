// The chip's text fields as the chip session hands them out, parsed from the
// software chip's DG1, merged by the lexical module.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "LexChipRun.h"
#include "RFIDSDKLib/session/ChipFixture.h"
#include "RFIDSDKLib/session/rfid_containers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "chipemu/card_emulator.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/session/rfid_requests.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>

namespace {

// Feeds raw chip files through the RFID session's parse command and checks what the lexical module
// makes of the resulting text container. Each test calls Init, passes a file list by address to
// Run, and hands RFIDResultContainer(3) to a LexChipRun helper, whose plain summary is then
// compared. The parse has to come first, since the container is its result. The tests go from DG1
// alone, through generated documents with four sources, to a signed security object.
class LexChipSpecimen : public ChipFixture {};

TEST_F(LexChipSpecimen, Dg1MergesAsTheChipReference) {
  Init();
  const auto files = chipemu::SyntheticPassportFiles();
  const std::vector<uint8_t> dg1 = files.at(0x0101);
  const TRFIDRawFile raw{dg1.data(), static_cast<uint32_t>(dg1.size())};
  const TRFIDRawFileList list{1, &raw};
  intptr_t cell = 0;
  ASSERT_EQ(Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&cell)), 1u);
  const ChipMergeSummary summary = MergeChipContainer(RFIDResultContainer(3));
  EXPECT_EQ(summary.resultType, 102u);
  ASSERT_TRUE(summary.merged);
  // A fatal check, because an empty source container could leave the per-field flags below at
  // their initial true and prove nothing.
  ASSERT_GT(summary.sourceFields, 0u);
  EXPECT_GT(summary.fields, 0u);
  EXPECT_TRUE(summary.oneFieldPerWord);
  EXPECT_TRUE(summary.oneChipValuePerField);
  EXPECT_GT(summary.fromDg1, 0u);
  EXPECT_TRUE(summary.dg1AreReferences) << "the DG1 value is the chip reference";
  EXPECT_FALSE(summary.surname.empty());
}

// Generated documents (scripts/gen_lexical_document.py): each variant's DG1
// parsed by the chip session and compared with the page's MRZ, the
// barcode's MRZ and the printed values.
TEST_F(LexChipSpecimen, GeneratedDocumentsWithTheParsedDg1) {
  // The process id keeps test processes that run at the same time out of one another's folder.
  const std::string folder = testing::TempDir() + "lexchip_" + std::to_string(::getpid());
  const std::string command = std::string("/usr/bin/python3 ") + TAVRIN_SOURCE_DIR +
                              "/scripts/gen_lexical_document.py " + folder + " --seed 85";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  struct Variant {
    const char* name;
    unsigned changedType;
    std::vector<int> oddPairs;  // matrix bytes 4..9
  };
  // Changing one source upsets the three pairs it belongs to. So the rows show 4 as MRZ with chip,
  // 5 as MRZ with visual and 7 as chip with visual, while 6, 8 and 9 join the barcode to MRZ,
  // visual and chip. The row "equal" has type 0, which no compared type matches, so it expects
  // agreement throughout.
  const Variant variants[] = {{"equal", 0, {}},
                              {"chip_number", 2, {4, 7, 9}},
                              {"visual_number", 2, {5, 7, 8}},
                              {"mrz_number", 2, {4, 5, 6}},
                              {"chip_birth", 5, {4, 7, 9}}};
  Init();
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::ifstream in(folder + "/" + v.name + "_dg1.bin", std::ios::binary);
    const std::vector<uint8_t> dg1((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(dg1.empty());
    const TRFIDRawFile raw{dg1.data(), static_cast<uint32_t>(dg1.size())};
    const TRFIDRawFileList list{1, &raw};
    intptr_t cell = 0;
    ASSERT_EQ(Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&cell)),
              1u);
    const CrossCheckSummary summary = CrossCheckGeneratedDocument(RFIDResultContainer(3), folder + "/" + v.name + ".json");
    ASSERT_TRUE(summary.ran);
    for (unsigned type : {2u, 5u, 8u, 9u}) {
      const auto found = summary.pairs.find(type);
      ASSERT_NE(found, summary.pairs.end()) << type;
      for (int pair = 4; pair < 10; ++pair) {
        // The chip session gives the holder's name as one field (25).
        const bool chipPair = pair == 4 || pair == 7 || pair == 9;
        // Types 8 and 9 have no chip value of their own here, which leaves pairs 5, 6 and 8 to
        // compare for them.
        if ((type == 8 || type == 9) && chipPair) continue;
        const bool odd = type == v.changedType &&
                         std::find(v.oddPairs.begin(), v.oddPairs.end(), pair) != v.oddPairs.end();
        // The pair bytes start at pair 4, so pair 9 sits at index 5; a differing pair reads 4 and
        // an agreeing one 3.
        EXPECT_EQ(found->second[pair - 4], odd ? 4 : 3) << "type " << type << " pair " << pair;
      }
    }
  }
  std::filesystem::remove_all(folder);
}

// Gives an empty vector when the file cannot be opened, so the caller checks for that.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a PEM certificate and re-encodes it as DER; a file that cannot be opened or parsed, or a
// failed encoding, gives an empty vector.
std::vector<uint8_t> CertificateDer(const std::string& path) {
  std::vector<uint8_t> der;
  BIO* in = BIO_new_file(path.c_str(), "r");
  X509* x509 = in != nullptr ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(in);
  if (x509 == nullptr) return der;
  unsigned char* bytes = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself, which is why OPENSSL_free
  // follows; a negative length means the encoding failed.
  const int length = i2d_X509(x509, &bytes);
  if (length > 0) der.assign(bytes, bytes + length);
  OPENSSL_free(bytes);
  X509_free(x509);
  return der;
}

// DG1 and the signed EF.SOD of the synthetic passport, with the test CSCA in
// the passive-authentication store: the signer's texts come out of the
// session as chip fields 327-330 and the lexical run reduces the issuer to
// its country and turns the validity texts into dated values.
TEST_F(LexChipSpecimen, SignerTextsOfTheSecurityObject) {
  Init();
  std::vector<uint8_t> csca = CertificateDer(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/csca.pem");
  ASSERT_FALSE(csca.empty());
  std::string name = "csca.der";
  // The resource points into name and csca, so both have to stay alive through AddResource.
  PKDResourceData resource{coPKD, name.data(), prtCertificate, 1, static_cast<uint32_t>(csca.size()), csca.data()};
  ASSERT_NE(RFIDPAStore(), nullptr);
  ASSERT_EQ(RFIDPAStore()->AddResource(&resource, false), 1u);

  const auto files = chipemu::SyntheticPassportFiles();
  const std::vector<uint8_t> dg1 = files.at(0x0101);
  const std::vector<uint8_t> sod = ReadFile(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin");
  ASSERT_FALSE(sod.empty());
  const TRFIDRawFile raw[] = {{dg1.data(), static_cast<uint32_t>(dg1.size())}, {sod.data(), static_cast<uint32_t>(sod.size())}};
  const TRFIDRawFileList list{2, raw};
  intptr_t cell = 0;
  ASSERT_EQ(Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&cell)), 1u);

  // Today lies inside the signer's validity (28.12.2026 to 27.12.2031).
  const ChipSessionSummary summary = MergeChipSession(RFIDResultContainer(3), 2027, 6, 1);
  ASSERT_TRUE(summary.merged);
  EXPECT_EQ(summary.rawIssuer, u"C=UT,O=Synthetic,CN=Test CSCA");
  EXPECT_EQ(summary.issuer, u"UT");
  EXPECT_EQ(summary.issuerValues, 2u) << "the subject's country joins the issuer's";
  EXPECT_EQ(summary.validFrom, u"28.12.2026");
  EXPECT_EQ(summary.validTo, u"27.12.2031");
  EXPECT_EQ(summary.validFromDay, 2461403);
  // These are Julian day numbers: five years from 28.12.2026 with one leap day are 1826 days, and
  // ending a day earlier gives 2461403 + 1825 = 2463228.
  EXPECT_EQ(summary.validToDay, 2463228);
  EXPECT_TRUE(summary.datesHaveNoSource);
  EXPECT_GT(summary.fromDg1, 0u);
  EXPECT_TRUE(summary.dg1AreReferences) << "the DG1 values are the chip references";
  EXPECT_TRUE(summary.chineseDropped) << "Chinese script of LCID 0 has no code page";
}

}  // namespace
