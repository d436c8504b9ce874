// The reading scenario's eDTC-PC and eDL applications and the reader's SAM
// objects, each on the software chip: a wished reading reads its files, an
// unwished one reads none.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "chipemu/card_emulator.h"
#include "dochelpers/codecs/base64_text.h"

namespace {

using chipemu::Bytes;
using chipemu::Cat;
using chipemu::Tlv;

const Bytes kPassportAid = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const Bytes kLicenceAid = {0xA0, 0x00, 0x00, 0x04, 0x56, 0x45, 0x44, 0x4C, 0x2D, 0x30, 0x31};
const Bytes kLicenceAidOld = {0xA0, 0x00, 0x00, 0x02, 0x48, 0x02, 0x00};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The eDL's EF.COM (version 1.0) listing DG1.
Bytes LicenceCom() {
  return Tlv({0x60}, Cat({Tlv({0x5F, 0x01}, {0x01, 0x00}), Tlv({0x5F, 0x36}, Text("040000")), Tlv({0x5C}, {0x61})}));
}
// The eDL's DG1: the compact demographic data and two categories.
Bytes LicenceDg1() {
  const Bytes compact = Tlv({0x5F, 0x1F}, Cat({Bytes{5}, Text("SMITH"), Bytes{4}, Text("JOHN"), Bytes{0x19, 0x80, 0x01, 0x02},
                                              Bytes{0x20, 0x20, 0x03, 0x04}, Bytes{0x20, 0x30, 0x05, 0x06}, Text("UTO"),
                                              Bytes{3}, Text("DMV"), Bytes{6}, Text("D12345")}));
  const Bytes categories =
      Tlv({0x7F, 0x63}, Cat({Tlv({0x02}, {2}), Tlv({0x87}, Text("B;;;;")), Tlv({0x87}, Text("A;;;;"))}));
  return Tlv({0x61}, Cat({compact, categories}));
}
// A DTC capabilities info (2.23.136.1.1.12.2.1), as EF.CardAccess carries it
// on a chip with an eDTC-PC.
Bytes DtcCapabilities() {
  return Tlv({0x30}, Cat({Tlv({0x06}, {0x67, 0x81, 0x08, 0x01, 0x01, 0x0C, 0x02, 0x01}),
                          Tlv({0x30}, Cat({Tlv({0x02}, {1}), Tlv({0x01}, {0xFF}), Tlv({0x01}, {0x00}), Tlv({0x04}, {0x03})}))}));
}

class ReadingBranches : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
  }
  void TearDown() override {
    RFIDChip().liveRecord.SessionFlags = 0;
    ChipFixture::TearDown();
  }
  // Presents `chip` on the reader.
  void Present(std::unique_ptr<chipemu::CardEmulator> chip) {
    chip_ = std::move(chip);
    card_.SetResponder([this](const std::vector<uint8_t>& c) { return chip_->Process(c); });
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
  }
  static uint32_t Process(const std::string& options) {
    const std::string xml = "<RFIDTEST_OPTIONS>" + options + "</RFIDTEST_OPTIONS>";
    return Run(RFID_Command_Scenario_Process, reinterpret_cast<intptr_t>(xml.c_str()), 0);
  }
  static std::string Mrz() {
    std::string out;
    for (char c : std::string(chipemu::kSpecimenMrz)) out += c == '<' ? std::string("&lt;") : std::string(1, c);
    return "<MRZ>" + out + "</MRZ>";
  }
  static const TRFIDApplication* Application(uint32_t type) {
    const TRFID_Session_Access& r = RFIDChip().liveRecord;
    for (uint32_t i = 0; r.Applications != nullptr && i < r.Applications->Count; ++i)
      if (auto* a = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[i]); a && a->Type == type) return a;
    return nullptr;
  }
  static const TRFIDDataFile* File(uint32_t applicationType, uint32_t type) {
    const TRFIDApplication* a = Application(applicationType);
    for (uint32_t i = 0; a != nullptr && a->Files != nullptr && i < a->Files->Count; ++i)
      if (auto* f = reinterpret_cast<const TRFIDDataFile*>(a->Files->Items[i]); f && f->Type == type) return f;
    return nullptr;
  }
  // The position of the first SELECT of `data` among the chip's commands;
  // -1 when never selected.
  int Selected(const Bytes& data) const {
    for (size_t i = 0; i < chip_->received.size(); ++i)
      if (chip_->received[i].ins == 0xA4 && chip_->received[i].data == data) return static_cast<int>(i);
    return -1;
  }

  std::unique_ptr<chipemu::CardEmulator> chip_;
};

// The eDTC-PC shares the ePassport identifier: selected with the mark it is
// recorded as an eDTC-PC application, its content information (DG17) is
// read, and the ePassport groups are not. With passive authentication its
// hash list (DG18) and security object (DG24) are asked for first.
TEST_F(ReadingBranches, DtcReadingInPlaceOfThePassport) {
  struct Case {
    const char* name;
    bool wished;
    bool passiveAuth;
  } cases[] = {
      {"wished", true, false},
      {"wished, with passive authentication", true, true},
      {"not wished", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = chipemu::SyntheticPassportFiles();
    files[0x0111] = Tlv({0x71}, Tlv({0x02}, {1}));
    auto chip = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, files);
    chip->EnableEac("500540");
    const Bytes& access = chip->Files().at(0x011C);
    const size_t header = access[1] < 0x80 ? 2 : 2 + (access[1] & 0x7F);
    chip->SetMasterFile(0x011C, Tlv({0x31}, Cat({Bytes(access.begin() + static_cast<long>(header), access.end()),
                                                 DtcCapabilities()})));
    Present(std::move(chip));
    EXPECT_EQ(Process(std::string("<Read_DTC>") + (c.wished ? "true" : "false") + "</Read_DTC><PassiveAuth>" +
                      (c.passiveAuth ? "true" : "false") +
                      "</PassiveAuth><BaseSMProcedure>2</BaseSMProcedure><PACEPasswordType>2</PACEPasswordType>"
                      "<Password>500540</Password>"),
              1u);
    EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open, 0) << "closed at the end";
    EXPECT_NE(Selected(kPassportAid), -1);
    if (!c.wished) {
      EXPECT_EQ(Application(8), nullptr);
      ASSERT_NE(File(1, 1), nullptr) << "the ePassport is read instead";
      EXPECT_EQ(File(1, 1)->ReadingStatus, 1u);
      EXPECT_EQ(Selected({0x01, 0x11}), -1);
      continue;
    }
    EXPECT_EQ(Application(1), nullptr);
    const TRFIDDataFile* dg17 = File(8, 57);
    if (dg17 == nullptr) {
      ADD_FAILURE() << "no DG17 in an eDTC-PC application";
      continue;
    }
    EXPECT_EQ(dg17->ReadingStatus, 1u);
    EXPECT_EQ(dg17->FileData.Length, 5u);
    EXPECT_EQ(Selected({0x01, 0x01}), -1) << "no ePassport group";
    const int dg17At = Selected({0x01, 0x11});
    const int dg18At = Selected({0x01, 0x12});
    const int dg24At = Selected({0x01, 0x18});
    if (c.passiveAuth) {
      EXPECT_NE(dg18At, -1);
      EXPECT_LT(dg18At, dg24At);
      EXPECT_LT(dg24At, dg17At);
    } else {
      EXPECT_EQ(dg18At, -1);
      EXPECT_EQ(dg24At, -1);
    }
  }
}

// The eDL under its identifier or, when the chip does not know it, the
// older one: EF.COM is read and the groups it lists.
TEST_F(ReadingBranches, LicenceReading) {
  struct Case {
    const char* name;
    Bytes aid;  // where the chip keeps the eDL
    bool wished;
  } cases[] = {
      {"wished", kLicenceAid, true},
      {"wished, older identifier", kLicenceAidOld, true},
      {"not wished", kLicenceAid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chip = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles());
    chip->AddApplication(c.aid, {{0x001E, LicenceCom()}, {0x0001, LicenceDg1()}});
    Present(std::move(chip));
    EXPECT_EQ(Process(Mrz() + "<Read_ePassport>false</Read_ePassport><PassiveAuth>false</PassiveAuth><Read_eDL>" +
                      (c.wished ? "true" : "false") + "</Read_eDL>"),
              1u);
    EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open, 0) << "closed at the end";
    if (!c.wished) {
      EXPECT_EQ(Selected(kLicenceAid), -1);
      EXPECT_EQ(Selected(kLicenceAidOld), -1);
      EXPECT_EQ(Application(4), nullptr);
      continue;
    }
    EXPECT_NE(Selected(kLicenceAid), -1);
    EXPECT_EQ(Selected(kLicenceAidOld) != -1, c.aid == kLicenceAidOld);
    const TRFIDApplication* licence = Application(4);
    if (licence == nullptr) {
      ADD_FAILURE() << "no eDL application";
      continue;
    }
    EXPECT_EQ(Bytes(licence->ApplicationID.Data, licence->ApplicationID.Data + licence->ApplicationID.Length), c.aid);
    const TRFIDDataFile* com = File(4, 150);
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->ReadingStatus, 1u);
    const TRFIDDataFile* dg1 = File(4, 151);
    ASSERT_NE(dg1, nullptr);
    EXPECT_EQ(dg1->ReadingStatus, 1u);
    EXPECT_EQ(dg1->FileData.Length, LicenceDg1().size());
  }
}

// A driving-licence chip without the ePassport application answers 6A82 to
// its selection: without strict processing the reading goes on with the
// driving licence, which is selected and read; with strict processing the
// failed selection ends the reading and is its result.
TEST_F(ReadingBranches, ChipWithoutThePassportApplication) {
  struct Case {
    const char* name;
    bool strict;
    bool licenceRead;
  } cases[] = {
      {"goes on with the driving licence", false, true},
      {"strict processing ends the reading", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chip = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles());
    chip->options.passportApplication = false;
    chip->AddApplication(kLicenceAid, {{0x001E, LicenceCom()}, {0x0001, LicenceDg1()}});
    Present(std::move(chip));
    const uint32_t result = Process(Mrz() + "<PassiveAuth>false</PassiveAuth><Read_eDL>true</Read_eDL><StrictProcessing>" +
                                    (c.strict ? "true" : "false") + "</StrictProcessing>");
    EXPECT_NE(Selected(kPassportAid), -1);
    EXPECT_EQ(File(1, 23), nullptr) << "nothing read of the ePassport";
    EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open, 0) << "closed at the end";
    if (!c.licenceRead) {
      EXPECT_NE(result, 1u) << "the failed selection is the result";
      EXPECT_EQ(Selected(kLicenceAid), -1);
      EXPECT_EQ(Application(4), nullptr);
      continue;
    }
    EXPECT_EQ(result, 1u);
    EXPECT_GT(Selected(kLicenceAid), Selected(kPassportAid));
    const TRFIDDataFile* dg1 = File(4, 151);
    ASSERT_NE(dg1, nullptr);
    EXPECT_EQ(dg1->ReadingStatus, 1u);
    EXPECT_EQ(dg1->FileData.Length, LicenceDg1().size());
  }
}

// The reader's SAM objects after the applications: each entry marked for
// reading, in order, when the reader reports a SAM and "Read_SAM" is set.
class SamReading : public ReadingBranches {
 protected:
  platform::pcsc::SimulatedMakersReader maker_{card_};
};

TEST_F(SamReading, EntriesMarkedForReading) {
  const std::string id1 = EncodeBase64(std::vector<uint8_t>{0x30, 0x01}.data(), 2);
  const std::string id2 = EncodeBase64(std::vector<uint8_t>{0x30, 0x02}.data(), 2);
  struct Case {
    const char* name;
    bool readerSam;
    bool readSam;
    std::string entries;
    std::vector<Bytes> read;  // the SAM files' identifiers, in order
  } cases[] = {
      {"both marked", true, true, "<s read=\"true\">" + id1 + "</s><s read=\"true\">" + id2 + "</s>",
       {{0x30, 0x01}, {0x30, 0x02}}},
      {"one marked", true, true, "<s>" + id1 + "</s><s read=\"true\">" + id2 + "</s>", {{0x30, 0x02}}},
      {"not wished", true, false, "<s read=\"true\">" + id1 + "</s>", {}},
      {"reader without a SAM", false, true, "<s read=\"true\">" + id1 + "</s>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    maker_.properties2.assign(83, 0);
    maker_.properties2[81] = c.readerSam ? 0x02 : 0x00;  // Flags: SAM
    maker_.samAnswer = {0x01, 0x02, 0x03};
    Present(std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles()));
    EXPECT_EQ(Process(Mrz() + "<PassiveAuth>false</PassiveAuth><Read_SAM>" + (c.readSam ? "true" : "false") +
                      "</Read_SAM><SAM>" + c.entries + "</SAM>"),
              1u);
    std::vector<Bytes> read;
    const TRFID_Session_Access& r = RFIDChip().liveRecord;
    for (uint32_t i = 0; r.RootFiles != nullptr && i < r.RootFiles->Count; ++i)
      if (auto* f = reinterpret_cast<const TRFIDDataFile*>(r.RootFiles->Items[i]); f && f->Type >= 800 && f->Type <= 832) {
        const uint8_t* id = f->FileID.Data;  // a packed member: copied, not bound
        read.emplace_back(id, id + f->FileID.Length);
        EXPECT_EQ(f->ReadingStatus, 1u);
        EXPECT_EQ(f->FileData.Length, 3u);
      }
    EXPECT_EQ(read, c.read);
    ASSERT_NE(File(1, 1), nullptr) << "the applications come first";
  }
}

}  // namespace
