// Reading and writing chip files over the simulated reader, with the
// software passport chip behind it or a scripted card where the fault needs
// exact answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "chipemu/card_emulator.h"
#include "common/log/logger.h"
#include "RFIDSDKLib/SimulatedChip.h"
#include "platform/pcsc.h"
#include "platform/registry.h"

using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using rfidtest::Hex;
using rfidtest::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

using rfidtest::kCard;
const uint8_t kDG1[] = {0x01, 0x01};
const uint8_t kDG2[] = {0x01, 0x02};
const uint8_t kDG3[] = {0x01, 0x03};
const uint8_t kCOM[] = {0x01, 0x1E};

Bytes TlvFile(std::initializer_list<uint8_t> head, size_t total) {
  Bytes f(head);
  while (f.size() < total) f.push_back(static_cast<uint8_t>(f.size() * 31));
  return f;
}

// A session in the passport application and a channel on the simulated
// reader, with the software chip answering (no BAC needed unless asked).
class ChipFiles : public ::testing::Test {
 protected:
  ChipFiles() : chip_("", chipemu::SyntheticPassportFiles()), reader_(card_) {
    chip_.options.requireBac = false;
    card_.SetResponder([this](const Bytes& c) { return Answer(c); });
    session_.applications.resize(1);
    session_.applications[0].Type = 1;
    session_.currentApplication = 0;
    session_.SetNotificationCallback([this](uint32_t code, uint64_t value) { notes_.push_back({code, value}); });
  }
  virtual Bytes Answer(const Bytes& c) { return chip_.Process(c); }
  uint32_t Read(const uint8_t* id, uint32_t requested, Bytes& out, uint32_t capacity = 65536) {
    out.assign(capacity, 0);
    uint32_t size = capacity;
    const uint32_t rc = channel_.ReadFile(id, 2, SelectKindFileId, requested, out.data(), &size);
    out.resize(size);
    return rc;
  }
  size_t Count(uint32_t code, uint64_t value) const {
    return static_cast<size_t>(
        std::count(notes_.begin(), notes_.end(), std::pair<uint32_t, uint64_t>{code, value}));
  }

  chipemu::CardEmulator chip_;
  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
  std::vector<std::pair<uint32_t, uint64_t>> notes_;
};

TEST_F(ChipFiles, TlvFileIsReadWholeFromItsHeader) {
  chip_ = chipemu::CardEmulator("", {{0x0101, TlvFile({0x61, 0x82, 0x01, 0xF4, 0x5F}, 504)}});
  chip_.options.requireBac = false;
  Bytes out;
  ASSERT_EQ(Read(kDG1, 0, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0101));
  EXPECT_EQ(ToHex(card_.sent[1]), "00B0000005") << "the header is read first";
  EXPECT_EQ(ToHex(card_.sent[2]), "00B00005000" "0F2") << "242-byte chunks in extended form with SM off";
  EXPECT_EQ(channel_.extendedLengthResult, 1);
  EXPECT_EQ(Count(0x20010, 1), 1u);
  EXPECT_EQ(Count(0x30001, 0), 1u);
  EXPECT_EQ(Count(0x30001, 1), 1u);
  EXPECT_EQ(channel_.progress.load(), 100u);
}

TEST_F(ChipFiles, FileTooLargeForTheBufferCopiesNothing) {
  chip_ = chipemu::CardEmulator("", {{0x0101, TlvFile({0x61, 0x82, 0x01, 0xF4, 0x5F}, 504)}});
  chip_.options.requireBac = false;
  Bytes out;
  EXPECT_EQ(Read(kDG1, 0, out, 100), RFID_Error_NotEnoughMemory);
  EXPECT_TRUE(out.empty());
}

TEST_F(ChipFiles, ArgumentsAreCheckedBeforeAnyCommand) {
  uint8_t buffer[8];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(channel_.ReadFile(nullptr, 2, 1, 0, buffer, &size), RFID_Error_PCSC_Failed);
  EXPECT_EQ(channel_.ReadFile(kDG1, 65, 1, 0, buffer, &size), RFID_Error_PCSC_Failed);
  EXPECT_EQ(channel_.ReadFile(kDG1, 2, 1, 0, nullptr, &size), RFID_Error_NotEnoughMemory);
  EXPECT_EQ(channel_.ReadFile(kDG1, 2, 1, 65536, buffer, &size), RFID_Error_NotEnoughMemory);
  size = 0;
  EXPECT_EQ(channel_.ReadFile(kDG1, 2, 1, 0, buffer, &size), RFID_Error_NotEnoughMemory);
  EXPECT_TRUE(card_.sent.empty());
  TRFIDApduChannel noCard(0);
  size = sizeof buffer;
  EXPECT_EQ(noCard.ReadFile(kDG1, 2, 1, 0, buffer, &size), RFID_Error_PCSC_CardIsNotConnected);
}

TEST_F(ChipFiles, FortyThousandBytesUseOddReadBinaryBeyond32767) {
  Bytes out;
  session_.transferBufferSize = 0;
  channel_.largestShortChunk = 242;  // short chunks of 242 bytes
  ASSERT_EQ(Read(kDG3, 0, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0103));
  size_t odd = 0;
  for (const Bytes& c : card_.sent)
    if (c[1] == 0xB1) {
      ++odd;
      EXPECT_EQ(c[5], 0x54);
    }
  EXPECT_GT(odd, 0u);
  EXPECT_EQ(chip_.extendedCommands, 0u);
}

TEST_F(ChipFiles, ExtendedLengthRefusedPowerCyclesAndFailsOncePerCard) {
  chip_.options.extendedLength = false;
  Bytes out;
  EXPECT_EQ(Read(kDG2, 0, out), RFID_Error_PCSC_ExtLe_Failed);
  EXPECT_EQ(Count(0x20010, 0), 1u);
  EXPECT_EQ(channel_.extendedLengthResult, 0);
  EXPECT_EQ(channel_.smActive, 0);
  EXPECT_EQ(Read(kDG2, 0, out), 0x80006700u) << "the second failure on the card reports the status word";
  EXPECT_EQ(Count(0x20010, 0), 2u) << "dropping SM clears the reported flag";
}

// Answers extended chunks with 200 bytes only.
class ShortExtendedAnswers : public ChipFiles {
 protected:
  Bytes Answer(const Bytes& c) override {
    Bytes r = chip_.Process(c);
    if (c.size() == 7 && c[4] == 0 && r.size() > 202) {
      r.erase(r.begin() + 200, r.end() - 2);
      r[r.size() - 2] = 0x90;
      r[r.size() - 1] = 0x00;
    }
    return r;
  }
};

TEST_F(ShortExtendedAnswers, ReadRestartsWithShortChunks) {
  Bytes out;
  ASSERT_EQ(Read(kDG2, 0, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0102));
  size_t selects = 0;
  for (const Bytes& c : card_.sent) selects += c[1] == 0xA4 ? 1 : 0;
  EXPECT_EQ(selects, 2u) << "the read starts again from the SELECT";
  EXPECT_EQ(Count(0x20010, 0), 1u);
}

TEST_F(ChipFiles, FirstReadRefusedBySecurityManager) {
  chip_.options.requireBac = true;
  Bytes out;
  ASSERT_EQ(chip_.Process(Hex("00A4040C07A0000002471001")), Hex("9000"));
  EXPECT_EQ(Read(kCOM, 0, out), RFID_LAYER6_SECURITY_MANAGER);
  EXPECT_EQ(channel_.smExpected, 1);
  EXPECT_TRUE(out.empty());
}

TEST_F(ChipFiles, UndescribedFileIsUserDefined) {
  chip_ = chipemu::CardEmulator("", {{0x0A0B, TlvFile({0x30, 0x10}, 18)}});
  chip_.options.requireBac = false;
  session_.useShortFileID = 1;
  Bytes out;
  const uint8_t id[] = {0x0A, 0x0B};
  ASSERT_EQ(Read(id, 0, out), 1u);
  EXPECT_EQ(out.size(), 18u);
  EXPECT_EQ(Count(0x303E8, 0), 1u);
  EXPECT_EQ(Count(0x303E8, 1), 1u);
  EXPECT_EQ(ToHex(card_.sent[0]), "00A40800020A0B") << "no short file identifier for unknown files";
  EXPECT_EQ(card_.sent[1][2], 0x00);
}

TEST_F(ChipFiles, ShortFileIdentifierWhenAskedFor) {
  session_.useShortFileID = 1;
  Bytes out;
  ASSERT_EQ(Read(kCOM, 0, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x011E));
  ASSERT_GE(card_.sent.size(), 2u);
  EXPECT_EQ(ToHex(card_.sent[1]), "00B09E0005") << "READ BINARY names the file by its SFI";
}

// Asked for by the caller, the short-file-identifier kind names the file in
// READ BINARY and UPDATE BINARY whether the file is described or not: the
// rule that undescribed files (reading) and described ones (writing) take no
// SFI only stops the switch from a file identifier to it.
TEST_F(ChipFiles, ShortFileIdentifierKindNamesTheFileInReadAndUpdate) {
  const uint8_t undescribed[] = {0x01, 0x19}, dg11[] = {0x01, 0x0B};
  ASSERT_EQ(RFIDUtils::FindFileDescription(undescribed, 2, 1), nullptr);
  chip_ = chipemu::CardEmulator("", {{0x0119, TlvFile({0x30, 0x10}, 18)}, {0x010B, Bytes{}}});
  chip_.options.requireBac = false;
  Bytes out(64);
  uint32_t size = static_cast<uint32_t>(out.size());
  ASSERT_EQ(channel_.ReadFile(undescribed, 2, SelectKindShortFileId, 0, out.data(), &size), 1u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + size), chip_.Files().at(0x0119));
  ASSERT_GE(card_.sent.size(), 2u);
  EXPECT_EQ(ToHex(card_.sent[1]), "00B0990005");
  card_.sent.clear();
  const Bytes data = {0x6B, 0x01, 0x00};
  ASSERT_EQ(channel_.UpdateFile(dg11, 2, SelectKindShortFileId, data.data(), 3), 1u);
  EXPECT_EQ(ToHex(card_.sent.back()), "00D68B00036B0100");
  EXPECT_EQ(chip_.Files().at(0x010B), data);
}

TEST_F(ChipFiles, WholeAnswerAndExplicitLengthModes) {
  Bytes out;
  ASSERT_EQ(Read(kCOM, 0xFFFFFFFFu, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x011E));
  EXPECT_EQ(ToHex(card_.sent.back()), "00B0000000");
  card_.sent.clear();
  ASSERT_EQ(Read(kDG1, 10, out), 1u);
  EXPECT_EQ(out, Bytes(chip_.Files().at(0x0101).begin(), chip_.Files().at(0x0101).begin() + 10));
}

TEST_F(ChipFiles, CancelEndsTheReadAtTheNextChunk) {
  session_.SetNotificationCallback([this](uint32_t code, uint64_t) {
    if (code == 0x30003) channel_.cancel = 1;
  });
  Bytes out;
  EXPECT_EQ(Read(kDG3, 0, out), RFID_Error_PCSC_OperationCancelled);
  EXPECT_EQ(channel_.progress.load(), 100u);
  EXPECT_LT(out.size(), 40000u);
}

TEST(ChipFilesScripted, EmptyAnswersEndTheRead) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDApduChannel channel(kCard);
  channel.largestShortChunk = 242;
  card.Expect({}, Hex("6182 01F4 5F 9000"));
  for (int i = 0; i < 3; ++i) card.Expect({}, Hex("9000"));
  Bytes out(1024);
  uint32_t size = 1024;
  EXPECT_EQ(channel.ReadFile(kDG1, 2, 0, 0, out.data(), &size), RFID_LAYER6_FILE_EOF1);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(card.Pending(), 2u) << "one empty answer ends the read";
}

TEST(ChipFilesScripted, LengthBeyondTwoByteOffsetsIsRefused) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDApduChannel channel(kCard);
  card.Expect({}, Hex("6183 010000 9000"));
  Bytes out(70000);
  uint32_t size = 70000;
  EXPECT_EQ(channel.ReadFile(kDG1, 2, 0, 0, out.data(), &size), RFID_Error_NotEnoughMemory);
  EXPECT_EQ(size, 0u);
}

TEST(ChipFilesScripted, ErrorStatusWordsOfTheFirstRead) {
  struct Case {
    const char* answer;
    uint32_t expected;
  } cases[] = {{"6987", RFID_LAYER6_SECURITY_MANAGER}, {"6A82", 0x80006A82u}, {"6B00", 0x80006B00u}};
  for (const Case& c : cases) {
    SimulatedCard card;
    ScopedSimulatedReader reader(card);
    TRFIDApduChannel channel(kCard);
    card.Expect({}, Hex(c.answer));
    Bytes out(64);
    uint32_t size = 64;
    EXPECT_EQ(channel.ReadFile(kDG1, 2, 0, 0, out.data(), &size), c.expected) << c.answer;
  }
}

TEST_F(ChipFiles, UpdateWritesTheWholeFileAndReadsBack) {
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  data[0] = 0x6B;
  data[1] = 0x82;
  data[2] = 0x01;
  data[3] = 0x28;
  const uint8_t dg11[] = {0x01, 0x0B};
  chip_ = chipemu::CardEmulator("", {{0x010B, Bytes{}}});
  chip_.options.requireBac = false;
  ASSERT_EQ(channel_.UpdateFile(dg11, 2, SelectKindFileId, data.data(), 300), 1u);
  EXPECT_EQ(ToHex(card_.sent[1].data(), 7), "00D60000000" "12C") << "extended form from 256 bytes";
  EXPECT_EQ(chip_.Files().at(0x010B), data);
  EXPECT_EQ(Count(0xC000B, 0), 1u);
  EXPECT_EQ(Count(0xC000B, 1), 1u);
  EXPECT_EQ(channel_.UpdateFile(dg11, 2, SelectKindFileId, nullptr, 3), RFID_Error_PCSC_Failed);
  chip_.options.requireBac = true;
  ASSERT_EQ(chip_.Process(Hex("00A4040C07A0000002471001")), Hex("9000"));
  EXPECT_EQ(channel_.UpdateFile(dg11, 2, SelectKindFileId, data.data(), 3), RFID_LAYER6_SECURITY_MANAGER);
}

TEST(FileDescriptions, LookupByIdentifierAndApplication) {
  const uint8_t com[] = {0x01, 0x1E}, access[] = {0x01, 0x1C};
  const auto* d = RFIDUtils::FindFileDescription(com, 2, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::u16string(d->name), u"EF.COM");
  EXPECT_EQ(d->fileType, 23);
  EXPECT_EQ(d->shortFileId, 0x1E);
  EXPECT_EQ(RFIDUtils::FindFileDescription(access, 2, 0)->fileType, 200);
  EXPECT_EQ(RFIDUtils::FindFileDescription(access, 2, 1)->fileType, 22) << "EF.CVCA in the passport application";
  EXPECT_EQ(RFIDUtils::FindFileDescription(kDG1, 2, 2)->fileType, 101);
  EXPECT_EQ(RFIDUtils::FindFileDescription(kDG1, 1, 1), nullptr);
  EXPECT_TRUE(RFIDUtils::IsPersonalDataFileType(1));
  EXPECT_FALSE(RFIDUtils::IsPersonalDataFileType(23));
}

}  // namespace
