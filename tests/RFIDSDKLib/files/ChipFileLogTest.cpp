// What the chip file parsers write to the chip log: the DG1 lines with and
// without personal data, the header lines of the binary finger and iris
// records, and the completion of findings with the file type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BiometricRecords.h"
#include "RFIDSDKLib/ChipLogFixture.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/log/logger.h"

using namespace chipfiles;

namespace {

const std::string kMrz =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
    "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

class ChipFileLog : public rfidtest::ChipLogFixture {
 protected:
  ChipFileLog() : ChipLogFixture(u"ChipFileLogTest") {}
  void SetUp() override {
    ChipLogFixture::SetUp();
    saved_ = common::log::get_logger()->depersonalize.load();
  }
  void TearDown() override {
    common::log::get_logger()->depersonalize = saved_;
    ChipLogFixture::TearDown();
  }
  bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
  size_t CountOf(const std::string& part) const {
    const auto lines = Lines();
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  bool saved_ = false;
};

}  // namespace

TEST_F(ChipFileLog, Dg1LinesLeavePersonalDataOutWhenDepersonalised) {
  auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
  ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"));
  for (const bool depersonalised : {false, true}) {
    common::log::get_logger()->depersonalize = depersonalised;
    RFIDLogger->NewSection();
    FileFixture f(1, 1);
    f.Parse(Tlv(0x61, Tlv(0x5F1F, chipfiles::Text(kMrz))));
    EXPECT_TRUE(Has("Document Format :  ID-3")) << depersonalised;
    EXPECT_TRUE(Has("Issuing State :  UTO")) << depersonalised;
    EXPECT_EQ(Has("ERIKSSON"), !depersonalised);
    EXPECT_EQ(Has("L898902C3"), !depersonalised);
    EXPECT_EQ(Has("740812"), !depersonalised);
    // Depersonalised: the format, document type and issuing state lines
    // only; otherwise every field of the record has its line.
    EXPECT_EQ(CountOf("Document Type :  P"), 1u) << depersonalised;
    EXPECT_EQ(CountOf(" :  "), depersonalised ? 3u : 15u) << depersonalised;
  }
}

// A good DG1 of an ePassport removes the last personal-data block from the
// depersonalised log, as the portrait and biometric groups do; a DG1 of an
// eDTC-PC or one that fails to parse leaves it.
TEST_F(ChipFileLog, GoodDg1RemovesThePersonalDataBlock) {
  common::log::get_logger()->depersonalize = true;
  struct Case {
    uint32_t app;
    std::string mrz;
    bool removed;
  };
  for (const Case& c : {Case{1, kMrz, true}, Case{8, kMrz, false}, Case{1, kMrz.substr(0, 80), false}}) {
    RFIDLogger->NewSection();
    for (const char16_t* t : {u"before", RFIDLogPiiStart, u"personal", RFIDLogPiiFinish})
      RFIDLogger->Write(t, nullptr, 0, 0, 0);
    FileFixture f(1, c.app);
    f.Parse(Tlv(0x61, Tlv(0x5F1F, chipfiles::Text(c.mrz))));
    EXPECT_EQ(Has("personal"), !c.removed) << c.app << " " << c.mrz.size();
    EXPECT_TRUE(Has("before")) << c.app << " " << c.mrz.size();
  }
}

TEST_F(ChipFileLog, BinaryRecordHeaderLines) {
  {
    // A finger record of 31 bytes: only the record length.
    RFIDLogger->NewSection();
    const Bytes header = FingerRecordHeader({}, 31);
    FileFixture f(3, 1);
    f.Parse(Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0007, 8, 1}), BinaryBdb(Bytes(header.begin(), header.begin() + 31))})}));
    EXPECT_EQ(CountOf("Length of Record      :  31"), 1u);
    EXPECT_EQ(CountOf("Number of Fingers"), 0u);
    EXPECT_EQ(f.Findings(), std::vector<uint32_t>{0x900B0003});
  }
  {
    RFIDLogger->NewSection();
    FileFixture f(3, 1);
    f.Parse(Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0007, 8, 1}),
                              BinaryBdb(FingerRecord({}, FingerView(3, 0, 0, 1, 1, Bytes{7})))})}));
    EXPECT_EQ(CountOf("Number of Fingers     :  1"), 1u);
    EXPECT_EQ(CountOf("Scan Resolution (hor) :  500"), 1u);
    EXPECT_EQ(CountOf("------- Finger Image #1 -------"), 1u);
    EXPECT_EQ(CountOf("Views Count           :  1"), 1u);
    EXPECT_EQ(CountOf("Position              :  3"), 1u);
  }
  {
    RFIDLogger->NewSection();
    FileFixture f(4, 1);
    f.Parse(Group(0x76, {Bit({HeaderTemplate({0x0101, 0x0009, 16, 1}),
                              BinaryBdb(IrisRecord2011(0, {}))})}));
    EXPECT_EQ(CountOf("Number of Iris Feats. :  0"), 1u);
    EXPECT_EQ(CountOf("Certification Flag    :  00000001"), 1u);
    EXPECT_EQ(CountOf("Eyes Representation   :  2"), 1u);
  }
  {
    RFIDLogger->NewSection();
    FaceImage face;
    face.image = Bytes(12, 1);
    FileFixture f(2, 1);
    f.Parse(Group(0x75, {Bit({HeaderTemplate({}), BinaryBdb(FaceRecord({FaceEntry(face), FaceEntry(face)}))})}));
    EXPECT_EQ(CountOf("Number of Biometric instances :  1"), 1u);
    EXPECT_EQ(CountOf("Number of Faces       :  2"), 1u);
    EXPECT_EQ(CountOf("------- Face Image #2 -------"), 1u);
    EXPECT_EQ(CountOf("Format Owner          :  0101"), 1u);
  }
}

TEST_F(ChipFileLog, FindingsAreCompletedWithTheFileType) {
  FaceImage face;
  face.image = Bytes(12, 1);
  struct Case {
    uint32_t type, app;
    uint8_t tag;
    std::vector<uint32_t> findings;
  };
  // FAC "020": the version finding; under the licence's face group the
  // file type is that of its DG6.
  for (const Case& c : {Case{2, 1, 0x75, {0x900A0002}}, Case{156, 4, 0x75, {0x900A009C}}}) {
    FileFixture f(c.type, c.app);
    f.Parse(Group(c.tag, {Bit({HeaderTemplate({}), BinaryBdb(FaceRecord({FaceEntry(face)}, -1, "020"))})}));
    EXPECT_EQ(f.Findings(), c.findings) << c.type;
    EXPECT_EQ(f.Errors(), std::vector<uint32_t>{0x80000003}) << c.type;
  }
  // A finding with its own low half keeps it: a version block holding a
  // universal INTEGER gives 0x92050001 as it is.
  FileFixture f(2, 1);
  const Bytes block = Tlv(0x65, Cat({C(0, {Int(3), PI(0, 3), PI(1, 2019)}), C(1, {Seq({PI(0, 1)})})}));
  f.Parse(Group(0x75, {Bit({HeaderTemplate({0x0101, 0x002A, 2, -1}), DerBdb(block)})}));
  const auto findings = f.Findings();
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0], 0x92050001u);
  EXPECT_EQ(std::count(findings.begin(), findings.end(), 0x92050003u), 0);
}
