// Vocabularies and code names, code transcription, notification lists, the
// command trace with its MRZ lines, and the small helpers.
#include <algorithm>

#include "ChipFixture.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_trace.h"
#include "common/log/logger.h"

namespace {

using RFIDUtils::RFIDVocabulary;

// Wraps CodeToName so a lookup can stand inside an EXPECT. The defaults are the chip result
// vocabulary with the fallback on, so a test that wants exact matches only has to pass false
// itself.
std::u16string Name(uint32_t code, RFIDVocabulary v = RFIDVocabulary::ChipResults, bool fallback = true) {
  std::u16string out;
  RFIDUtils::CodeToName(out, code, v, fallback);
  return out;
}

TEST(Vocabulary, SizesAndTable) {
  EXPECT_EQ(RFIDUtils::VocabularySize(RFIDVocabulary::ChipResults), 799u);
  EXPECT_EQ(Name(0x80020007u), u"RFID_Error_PCSC_Timeout");
  EXPECT_EQ(RFIDUtils::VocabularySize(RFIDVocabulary::Commands), 116u);
  EXPECT_EQ(RFIDUtils::VocabularySize(RFIDVocabulary::AsnDecodingErrors), 20u);
  EXPECT_EQ(RFIDUtils::VocabularySize(RFIDVocabulary::AsnUniversalTypes), 32u);
  EXPECT_EQ(RFIDCommandTableSize, 116u);
  // Each table entry is looked up by its code in the Commands vocabulary, so a command whose name
  // in the table differs from its vocabulary name fails here, as do two entries that share a code
  // under different names.
  for (unsigned i = 0; i < RFIDCommandTableSize; ++i)
    EXPECT_EQ(Name(RFIDCommandTable[i].code, RFIDVocabulary::Commands), RFIDCommandTable[i].name);
}

TEST(Vocabulary, CodeToName) {
  struct Case {
    // The fallback flag decides what happens to a code that has no entry of its own. 0x90080003
    // carries file type 3 in its low half: with the fallback it resolves to its family's name,
    // without it the answer is <Unknown>. The vocabularies are also separate, as 0x80010004 is a
    // chip result but is unknown among the commands.
    uint32_t code;
    RFIDVocabulary vocabulary;
    bool fallback;
    const char16_t* name;
  } cases[] = {
      {0x80010004u, RFIDVocabulary::ChipResults, false, u"RFID_Error_InvalidParameter"},
      {0x90080003u, RFIDVocabulary::ChipResults, true, u"ntfLDS_Biometrics_BDB_Image_Missing"},
      {0x90080003u, RFIDVocabulary::ChipResults, false, u"<Unknown>"},
      {0x90100005u, RFIDVocabulary::ChipResults, true, u"ntfLDS_Biometrics_BDB_Data_Gender"},
      {0x801063C2u, RFIDVocabulary::ChipResults, true, u"RFID_LAYER6_PWD_FAILED"},
      {0x92050227u, RFIDVocabulary::ChipResults, true, u"ntfLDS_Biometrics_RB_Iris_Localisation_Item_Unsupported"},
      {0x9205FFF1u, RFIDVocabulary::ChipResults, true, u"<Unknown>"},
      {0x12345678u, RFIDVocabulary::ChipResults, true, u"<Unknown>"},
      {0x00022019u, RFIDVocabulary::ChipResults, true, u"ntfLDS_MRZ_CountryCode_VisualMrz_NonMatching"},
      {0x83050065u, RFIDVocabulary::ChipResults, true, u"RFID_Error_Session_File_WrongTag"},
      {0x1000u, RFIDVocabulary::Commands, true, u"RFID_Command_Session_Open"},
      {0x10000001u, RFIDVocabulary::Commands, false, u"RFID_PrivateCommand_SendData"},
      {0x80010004u, RFIDVocabulary::Commands, true, u"<Unknown>"},
      {0x9102u, RFIDVocabulary::AsnDecodingErrors, false, u"err_NotEnoughData"},
      {15, RFIDVocabulary::AsnUniversalTypes, false, u"ut_SEQUENCE"},
      {static_cast<uint32_t>(-2), RFIDVocabulary::AsnUniversalTypes, false, u"ut_DISCRETIONARY"},
      {30, RFIDVocabulary::AsnUniversalTypes, false, u"<Unknown>"},
  };
  // The vocabulary is part of the lookup key, so small numbers such as 15 are tested only against
  // their own list. The ASN.1 type -2 is passed as its unsigned 32-bit pattern, 0xFFFFFFFE.
  for (const Case& c : cases) EXPECT_EQ(Name(c.code, c.vocabulary, c.fallback), c.name) << std::hex << c.code;
  EXPECT_EQ(RFIDUtils::CodeToName(0x80000003u), u"errLDS_ASN_Contents_UnexpectedData");
}

TEST(Vocabulary, CodeToText) {
  std::u16string text;
  // The return value is 1 for unknown codes too, as the last check of this test shows, so a caller
  // has to look at the text to tell whether a name was found.
  EXPECT_EQ(RFIDUtils::CodeToText(text, 0x801063C2u), 1u);
  EXPECT_EQ(text, u"RFID_LAYER6_PWD_FAILED");
  EXPECT_EQ(RFIDUtils::CodeToText(text, 0x80006A82u), 1u);
  EXPECT_EQ(text, u"<Unknown>") << "the low byte is cleared for plain codes";
  // Codes carrying a chip file type in their low half: the family's name,
  // then the file type's display name with its application.
  struct Case {
    // The low half is the file type in decimal terms: 0x83080000 + 103 gives DG3 of eID, 0x0098 is
    // 152 and gives DG2 of eDL, 0x02BF is 703 and gives the chip properties. Type 0 leaves the
    // brackets empty, and an unknown family such as 0x830D gives <Unknown> with no file part at
    // all.
    uint32_t code;
    const char16_t* text;
  } cases[] = {
      {0x83080001u, u"RFID_Error_Session_File_AccessDenied (DG1 (ePassport))"},
      {0x83080000u + 103u, u"RFID_Error_Session_File_AccessDenied (DG3 (eID))"},
      {0x83050016u, u"RFID_Error_Session_File_WrongTag (EF.CVCA (ePassport))"},
      {0x830702BFu, u"RFID_Error_Session_File_CantReadData (Chip Properties)"},
      {0x90080003u, u"ntfLDS_Biometrics_BDB_Image_Missing (DG3 (ePassport))"},
      {0x901A0098u, u"ntfLDS_Biometrics_BDB_Data_ImageDataType (DG2 (eDL))"},
      {0x900C0000u, u"ntfLDS_Biometrics_BDB_Data_Incorrect ()"},
      {0x830D0001u, u"<Unknown>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RFIDUtils::CodeToText(text, c.code), 1u);
    EXPECT_EQ(text, c.text) << std::hex << c.code;
  }
  EXPECT_EQ(RFIDUtils::CodeToText(text, 0x12345678u), 1u);
  EXPECT_EQ(text, u"<Unknown>");
}

TEST(Helpers, NotificationListKeepsOneSlotAtTheEnd) {
  RFIDList list{0, nullptr};
  // Adding a code the list already holds moves it to the end instead of storing it twice: the
  // second 5 leaves the front, so 5 6 7 8 becomes 6 7 8 5 before 9 is added.
  for (uint32_t code : {5u, 6u, 7u, 8u, 5u, 9u}) RFIDNotificationList_Add(&list, code);
  std::vector<uint32_t> codes;
  for (uint32_t i = 0; i < list.Count; ++i) codes.push_back(static_cast<uint32_t>(list.Items[i]));
  EXPECT_EQ(codes, (std::vector<uint32_t>{6, 7, 8, 5, 9}));
  // Valid indexes run from 0 to Count - 1, here 4. One past the end and a negative index both give
  // null instead of reading outside the items.
  EXPECT_EQ(RFIDList_ItemAt(&list, 4), reinterpret_cast<void*>(9));
  EXPECT_EQ(RFIDList_ItemAt(&list, 5), nullptr);
  EXPECT_EQ(RFIDList_ItemAt(&list, -1), nullptr);
  RFIDNotificationList_Free(&list);
  EXPECT_EQ(list.Count, 0u);
  // A null list has to be tolerated; the check is simply that the call returns.
  RFIDNotificationList_Add(nullptr, 1);
}

TEST(Helpers, FlagsAndDifference) {
  // The set is the first two bytes, numbers 0 to 15. The third byte is filled with ones so that a
  // test of number 16 that read past the set would come out true.
  uint8_t flags[3] = {0, 0, 0xFF};
  // Number n lives in byte n / 8 at bit n % 8, counted from the lowest bit: 9 is byte 1, bit 1,
  // which is 0x02.
  RFIDFlags_Set(flags, 9);
  RFIDFlags_Set(flags, 16);
  EXPECT_EQ(flags[1], 0x02);
  EXPECT_EQ(flags[2], 0xFF);
  EXPECT_TRUE(RFIDFlags_Test(flags, 9));
  EXPECT_FALSE(RFIDFlags_Test(flags, 8));
  EXPECT_FALSE(RFIDFlags_Test(flags, 16)) << "even with ones in the byte after the set";
  // Duplicates are counted: one 3 in the second list cancels only one of the two 3s in the first,
  // and the result comes out sorted. Codes found only in the second list, such as 0 and 9 below,
  // add nothing.
  EXPECT_EQ(RFIDCodes_Difference({5, 3, 3}, {3}), (std::vector<uint32_t>{3, 5}));
  EXPECT_EQ(RFIDCodes_Difference({1, 2, 4}, {0, 2, 9}), (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(RFIDCodes_Difference({}, {1}), (std::vector<uint32_t>{}));
}

class Trace : public ChipFixture {
 protected:
  // ResetAll comes last so that lines logged during set-up are dropped, since the tests compare
  // exact line counts and whole lists. The fatal assertion before it keeps a null logger from
  // being used, and a fatal failure in SetUp also keeps the test body from running.
  void SetUp() override {
    ChipFixture::SetUp();
    EnableChipLog();
    Init();
    ASSERT_NE(RFIDLogger, nullptr);
    RFIDLogger->ResetAll();
  }
  // Copies the first count strings of the current section, so a result already taken does not
  // change when more is traced. The lines pile up from the reset on: a later call returns the
  // earlier lines as well.
  std::vector<std::u16string> Texts() const {
    TRFIDLogSection* s = RFIDLogger->CurrentSection();
    return std::vector<std::u16string>(s->strings.begin(), s->strings.begin() + s->count);
  }
};

TEST_F(Trace, MrzLinesByLength) {
  const std::u16string td3 = u"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  ASSERT_EQ(td3.size(), 88u);
  // The length alone picks the layout: 88 is two lines of 44, 90 is three of 30, 72 is two of 36
  // and 30 is one line. The return value is the number of lines written.
  EXPECT_EQ(RFIDLog_MrzLines(td3), 2);
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], u"    value:     P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<");
  EXPECT_EQ(texts[1], u"               L898902C36UTO7408122F1204159ZE184226B<<<<<10");
  EXPECT_EQ(RFIDLog_MrzLines(td3 + u"<"), 0) << "89 characters: nothing";
  const std::u16string td1 =
      u"I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  ASSERT_EQ(td1.size(), 90u);
  EXPECT_EQ(RFIDLog_MrzLines(td1), 3);
  // The cut pieces are not meaningful MRZs of their formats, which shows that the text is split by
  // length and its content is not examined.
  EXPECT_EQ(RFIDLog_MrzLines(td1.substr(0, 72)), 2);
  EXPECT_EQ(RFIDLog_MrzLines(td1.substr(0, 30)), 1);
  // The sum covers each call so far in order; the call with 89 characters adds nothing to it.
  EXPECT_EQ(Texts().size(), 2u + 3u + 2u + 1u);
}

TEST_F(Trace, CommandLines) {
  uint8_t table[480] = {};
  uint32_t out = 0;
  const char* mrz = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  // The first parameter means something different for each command: here an address, for the next
  // command a plain number, and for SetCryptKey the address of a zero-terminated MRZ text.
  RFIDLog_TraceCommand(RFID_Command_SetMIFARE_KeyTable, reinterpret_cast<intptr_t>(table), 0);
  RFIDLog_TraceCommand(RFID_Command_Set_UseShortFileID, 1, 0);
  RFIDLog_TraceCommand(RFID_Command_SetCryptKey, reinterpret_cast<intptr_t>(mrz), 0);
  RFIDLog_TraceCommand(RFID_Command_Set_Processing_Amendment, 0, 0);
  RFIDLog_TraceCommand(RFID_Command_Get_DeviceCount, 0, reinterpret_cast<intptr_t>(&out));
  const uint8_t can[] = {'1', '2', '3', '4', '5', '6'};
  // The last two members are the length and the address of the key bytes. The request only borrows
  // the array, so both must live until the trace call returns.
  const TRFIDAccessKeyRequest request{2, 2, 0, 0, sizeof can, can};
  RFIDLog_TraceCommand(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&request), 0);
  const auto texts = Texts();
  auto has = [&](const std::u16string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has(u"RFID_Command_SetMIFARE_KeyTable"));
  // The address differs from run to run, so only the start of the line is compared; rfind with
  // position 0 is a starts-with test. The line after it must already belong to the next command,
  // which shows that nothing of the table's content was written.
  const auto keyTable = std::find(texts.begin(), texts.end(), u"RFID_Command_SetMIFARE_KeyTable");
  ASSERT_NE(keyTable + 1, texts.end());
  EXPECT_EQ((keyTable + 1)->rfind(u"    params:    0x", 0), 0u) << "the pointer only";
  EXPECT_EQ((keyTable + 2)->rfind(u"RFID_Command_Set_UseShortFileID", 0), 0u) << "no key bytes after the pointer";
  EXPECT_TRUE(has(u"    params:    1"));
  EXPECT_TRUE(has(u"    value:     P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"));
  EXPECT_TRUE(has(u"    params:    0"));
  EXPECT_TRUE(has(u"    value:     1")) << "the number of readers";
  EXPECT_TRUE(has(u"     Type:     CAN"));
  // The digits are searched for in each line and not just near the access key command, so a CAN
  // that leaked into another command's lines would fail as well.
  for (const auto& t : texts) EXPECT_EQ(t.find(u"123456"), std::u16string::npos) << "a CAN is never written";
}

TEST_F(Trace, SessionSetUpTypesByName) {
  const char* mrz = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  // The two access key requests differ in the second member, 1 against 7. The first is traced as
  // an MRZ with its lines, the second gets the placeholder for an undefined type and no value
  // line.
  const TRFIDAccessKeyRequest byMrz{1, 1, 0, 0, 88, reinterpret_cast<const uint8_t*>(mrz)};
  const uint8_t seed[] = {'0', 'A', '1', 'B'};
  const TRFIDAccessKeyRequest bySeed{1, 7, 0, 0, sizeof seed, seed};
  const TRFIDTerminalTypeRequest terminal{2, 0, 0, {0, 0}, 0, nullptr, nullptr};
  const TRFIDTerminalTypeRequest unknownTerminal{9, 0, 0, {0, 0}, 0, nullptr, nullptr};
  RFIDLog_TraceCommand(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&byMrz), 0);
  RFIDLog_TraceCommand(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&bySeed), 0);
  RFIDLog_TraceCommand(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), 0);
  RFIDLog_TraceCommand(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&unknownTerminal), 0);
  // The procedure type is passed as the number itself, unlike the two request kinds above, which
  // are passed by address.
  RFIDLog_TraceCommand(RFID_Command_Session_SetProcedureType, 3, 0);
  const std::vector<std::u16string> expected = {
      u"RFID_Command_Session_SetAccessKey",
      u"     Type:     MRZ",
      u"    value:     P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
      u"               L898902C36UTO7408122F1204159ZE184226B<<<<<10",
      u"RFID_Command_Session_SetAccessKey",
      u"     Type:     <не определено>",
      u"RFID_Command_Session_SetTerminalType",
      u"     Type:     Authentication Terminal",
      u"RFID_Command_Session_SetTerminalType",
      u"     Type:     <не определено>",
      u"RFID_Command_Session_SetProcedureType",
      u"     Type:     aptGeneral",
  };
  // The whole list is compared, so an additional line fails the test too, for instance one that
  // showed the seed bytes.
  EXPECT_EQ(Texts(), expected);
}

TEST_F(Trace, DepersonalisedLogsKeepTheKeyOut) {
  auto logger = common::log::get_logger();
  // The logger is shared beyond this test, so its setting is saved first and put back right after
  // the traced call, before the lines are checked.
  const bool saved = logger->depersonalize.load();
  logger->depersonalize = true;
  const char* mrz = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  RFIDLog_TraceCommand(RFID_Command_SetCryptKey, reinterpret_cast<intptr_t>(mrz), 0);
  logger->depersonalize = saved;
  for (const auto& t : Texts()) EXPECT_EQ(t.find(u"ERIKSSON"), std::u16string::npos);
}

TEST_F(Trace, Banner) {
  RFIDLog_Banner();
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], std::u16string(57, u'*'));
  EXPECT_EQ(texts[1], u"***   Pellamy DLL Log");
  EXPECT_EQ(texts[2], u"***   SDK Version 3.6");
  EXPECT_EQ(texts[3].rfind(u"***   ", 0), 0u);
  EXPECT_EQ(texts[3].size(), 6u + 19u) << "dd-mm-yyyy hh:mm:ss";
  EXPECT_EQ(texts[4], texts[0]);
  // With the gate at 0 the second banner must leave the count at 5. The gate is a global, so it is
  // set back to 1 before the check to keep the following tests logging.
  RFIDLogGate = 0;
  RFIDLog_Banner();
  RFIDLogGate = 1;
  EXPECT_EQ(Texts().size(), 5u) << "nothing while logging is not allowed";
}

TEST_F(Trace, FindingNotificationNamedByItsFamily) {
  // The value is 0x83080000 plus a file type in the low half, 0x65. The name comes from the
  // family, while the number in brackets keeps the full code, so the file is still identifiable in
  // the log.
  Session().SendUserNotification(0x00011000u, 0x83080065u);
  const auto texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find(u"RFID_Error_Session_File_AccessDenied"), std::u16string::npos);
  EXPECT_NE(texts.back().find(u"(0x83080065)"), std::u16string::npos);
  EXPECT_EQ(Session().errorNotificationCount.load(), 1);
  EXPECT_EQ(RFIDLogGate, 1) << "logging comes back after the callbacks";
}

TEST(Progress, Percentages) {
  // The arguments are the number of parts, the parts done and the percentage of the current part:
  // (2 + 0.5) / 4 is 62.5 %, rounded to 63, while 1 / 3 gives 33. A total of zero gives 0 instead
  // of a division by zero.
  EXPECT_EQ(rfidsession::ProgressPercent(4, 2, 50), 63);
  EXPECT_EQ(rfidsession::ProgressPercent(1, 0, 0), 0);
  EXPECT_EQ(rfidsession::ProgressPercent(1, 0, 100), 100);
  EXPECT_EQ(rfidsession::ProgressPercent(3, 1, 0), 33);
  EXPECT_EQ(rfidsession::ProgressPercent(0, 1, 50), 0);
}

}  // namespace
