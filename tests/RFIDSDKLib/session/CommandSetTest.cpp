// The command set: settings and their ranges, texts handed out, the store,
// TCC and reprocessing parameters, results clearing, and the commands whose
// work is not built yet.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ChipFixture.h"
#include "RFIDSDKLib/session/rfid_session_secrets.h"
#include "FakeDataTransfer.h"
#include "LocalHttpServer.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "procmgr/chip_status.h"

namespace {

// Every test body starts with an initialised library. Settings, folders and certificate stores
// belong to the process rather than to one test, so several tests put theirs back before they end;
// a new test that changes such state has to do the same.
class Commands : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
  }
};

// The layout of a result container (4-byte packing), as the host sees it.
#pragma pack(push, 4)
struct ContainerView {
  // With 4-byte packing no gap precedes the pointers: buffer lies at offset 12, XML_length at 20,
  // XML_buffer at 24, list_idx at 32 and page_idx at 36. Natural 8-byte alignment would move
  // buffer to 16 and shift all that follows.
  uint32_t result_type, light, buf_length;
  uint8_t* buffer;
  uint32_t XML_length;
  uint8_t* XML_buffer;
  uint32_t list_idx, page_idx;
};
// List starts at offset 4, directly after Count, so the pointer need not be 8-byte aligned.
struct ContainerListView {
  uint32_t Count;
  ContainerView* List;
};
#pragma pack(pop)
static_assert(sizeof(ContainerView) == 40);

// This is a view on the library's own container, not a copy: a write through it changes what the
// commands work on.
ContainerView* Container(int index) { return reinterpret_cast<ContainerView*>(RFIDResultContainer(index)); }

// Run takes its parameters as integers, so a text travels as its address. The text has to stay
// alive until the call returns.
intptr_t P(const char* text) { return reinterpret_cast<intptr_t>(text); }

// Each row sets an accepted value, then one outside the range, and reads the setting last. That
// single read proves two things: the accepted value was stored and the refused one did not replace
// it. For the MIFARE key mode, 3 is stored, 4 answers 0x80010004 and the getter still gives 3.
TEST_F(Commands, SettingsKeepTheirValueWhenRefused) {
  struct Case {
    const char* what;
    uint32_t set, get;
    intptr_t good, bad;
    uint32_t expectedGood;  // what the getter reads after the refused value
  } cases[] = {
      {"MIFARE key mode", RFID_Command_SetMIFARE_KeyMode, RFID_Command_GetMIFARE_KeyMode, 3, 4, 3},
      {"data-processing level", RFID_Command_SetDataProcessingLevel, RFID_Command_GetDataProcessingLevel, 1, 2, 1},
      {"online TA data type", RFID_Command_Set_OnlineTAToSignDataType, RFID_Command_Get_OnlineTAToSignDataType, 1,
       2, 1},
      {"profiler type", RFID_Command_Set_ProfilerType, RFID_Command_Get_ProfilerType, 1, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.set, c.good), 1u) << c.what;
    EXPECT_EQ(Run(c.set, c.bad), 0x80010004u) << c.what;
    EXPECT_EQ(Get32(c.get), c.expectedGood) << c.what;
  }
  EXPECT_EQ(Run(RFID_Command_Set_ProfilerType, 2), 1u) << "2 after 1";
  EXPECT_EQ(Get32(RFID_Command_Get_ProfilerType), 2u);
}

// The value read may differ from the value set: flags are reduced to 0 or 1, so UseShortFileID set
// to 5 reads 1, while sizes, ratios and rates come back unchanged.
TEST_F(Commands, FlagsAndNumbersReadBackAsSet) {
  struct Case {
    uint32_t set, get;
    intptr_t value;
    uint32_t read;
  } cases[] = {
      {RFID_Command_Set_UseShortFileID, RFID_Command_Get_UseShortFileID, 5, 1},
      {RFID_Command_Set_UseExternalDS, RFID_Command_Get_UseExternalDS, 1, 1},
      {RFID_Command_Set_UseExternalCSCA, RFID_Command_Get_UseExternalCSCA, 1, 1},
      {RFID_Command_Set_LoadCRLFromRemote, RFID_Command_Get_LoadCRLFromRemote, 1, 1},
      {RFID_Command_SetTransferBufferSize, RFID_Command_GetTransferBufferSize, 64, 64},
      {RFID_Command_Set_Graphics_CompressionRatio, RFID_Command_Get_Graphics_CompressionRatio, 75, 75},
      {RFID_Command_Set_OperationalBaudRate, RFID_Command_Get_OperationalBaudRate, 0x7F, 0x7F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.set, c.value), 1u);
    EXPECT_EQ(Get32(c.get), c.read) << std::hex << c.get;
  }
  EXPECT_EQ(Session().useShortFileID, 1) << "the transport sees the flag";
  EXPECT_EQ(Session().transferBufferSize, 64u);
  // Puts the settings back for later tests: 231 for the transfer buffer, 0 for the others. Results
  // are not checked in this loop because the compression ratio refuses 0, as the next line shows.
  for (const Case& c : cases) Run(c.set, c.set == RFID_Command_SetTransferBufferSize ? 231 : 0);
  EXPECT_EQ(Run(RFID_Command_Set_Graphics_CompressionRatio, 0), 0x80010004u) << "zero is refused (parameter required)";
}

// Mode 1 is refused and the setting still reads 3. Mode 2 must also reach the reader manager's
// share mode, not just the stored settings. The last call returns to 3, the mode the test found.
TEST_F(Commands, ConnectionModeTwoOrThree) {
  EXPECT_EQ(Run(RFID_Command_Set_DeviceConnectionMode, 1), 0x80010004u);
  EXPECT_EQ(RFIDChip().settings.connectionMode, 3u);
  EXPECT_EQ(Run(RFID_Command_Set_DeviceConnectionMode, 2), 1u);
  EXPECT_EQ(Session().readerManager->shareMode, 2u);
  EXPECT_EQ(Run(RFID_Command_Set_DeviceConnectionMode, 3), 1u);
}

TEST_F(Commands, ProcessingAmendments) {
  // A reference to the session's live list, so each check below sees the effect of the command
  // before it. Adding the same name twice leaves one entry, and the order of adding is kept.
  auto& list = Session().compatibilityModes;
  EXPECT_EQ(Run(RFID_Command_Set_Processing_Amendment, P("ImmDIsraelSOD")), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_Processing_Amendment, P("ImmDIsraelSOD")), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_Processing_Amendment, P("SkipCardAccess")), 1u);
  EXPECT_EQ(list, (std::vector<std::string>{"ImmDIsraelSOD", "SkipCardAccess"}));
  EXPECT_EQ(Run(RFID_Command_Set_Processing_Amendment, P("")), 1u);
  EXPECT_TRUE(list.empty());
  // An entry is needed here so that the null parameter has something to remove; after the empty
  // text the list is already empty and would prove nothing.
  Run(RFID_Command_Set_Processing_Amendment, P("X"));
  EXPECT_EQ(Run(RFID_Command_Set_Processing_Amendment, 0), 1u);
  EXPECT_TRUE(list.empty());
}

// The first parameter is the type, the second the flag. Type 5 is refused and leaves the stored 8
// in place; type 1 with flag 1 is accepted and turns the flag on.
TEST_F(Commands, ParsedCustomDataType) {
  EXPECT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 0), 1u);
  EXPECT_EQ(RFIDChip().parsedCustomDataType, 8);
  EXPECT_FALSE(RFIDChip().parsedCustomFlag);
  EXPECT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 5, 1), 0x80010004u);
  EXPECT_EQ(RFIDChip().parsedCustomDataType, 8);
  EXPECT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 1, 1), 1u);
  EXPECT_TRUE(RFIDChip().parsedCustomFlag);
}

TEST_F(Commands, CryptKeyAndTexts) {
  // The second parameter does not belong to the key text: 1 switches on full MRZ matching.
  EXPECT_EQ(Run(RFID_Command_SetCryptKey, P("T22000129"), 1), 1u);
  EXPECT_TRUE(RFIDChip().fullMrzMatching);
  // Getters for texts write a pointer through the second parameter. The test only reads the text
  // and does not free it.
  const char* key = nullptr;
  EXPECT_EQ(Run(RFID_Command_GetCryptKey, 0, reinterpret_cast<intptr_t>(&key)), 1u);
  EXPECT_STREQ(key, "T22000129");
  const char* formats = nullptr;
  EXPECT_EQ(Run(RFID_Command_Get_AvailableGraphicFormats, 0, reinterpret_cast<intptr_t>(&formats)), 1u);
  EXPECT_STREQ(formats, "BMP;JPG;JP2;TIF;PNG;WEB;WSQ");
}

TEST_F(Commands, MifareKeyTableCopiedInAndOut) {
  uint8_t table[480];
  // The product is cut to one byte, so entry 36 is 252 and entry 37 is 259 - 256 = 3. As 7 is odd,
  // the pattern repeats only after 256 entries, and a copy that is shifted by less than that or
  // cut short shows up in the comparison.
  for (size_t i = 0; i < sizeof table; ++i) table[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(Run(RFID_Command_SetMIFARE_KeyTable, reinterpret_cast<intptr_t>(table)), 1u);
  uint8_t out[480] = {};
  EXPECT_EQ(Run(RFID_Command_GetMIFARE_KeyTable, 0, reinterpret_cast<intptr_t>(out)), 1u);
  EXPECT_EQ(std::memcmp(out, table, sizeof table), 0);
}

TEST_F(Commands, CodeTranscription) {
  // Starts as an address that is neither null nor a real text, so a null seen later must have been
  // written by the command. It must not be read before the first call.
  const char16_t* text = reinterpret_cast<const char16_t*>(1);
  // In codes about a file, the low half picks the file named in brackets: 0x83080065 is the
  // access-denied text with 0x65 = 101, shown as DG1 (eID), and 0x830200C8 ends in 200, shown as
  // EF.CardAccess. A code without a text still answers 1; only the null pointer tells the caller.
  struct Case {
    uint32_t code;
    const char16_t* expected;  // null: a null text
  } cases[] = {
      {0x80010004u, u"RFID_Error_InvalidParameter"},
      {0x801063C2u, u"RFID_LAYER6_PWD_FAILED"},
      {0x90100005u, u"ntfLDS_Biometrics_BDB_Data_Gender (DG5 (ePassport))"},
      {0x83080065u, u"RFID_Error_Session_File_AccessDenied (DG1 (eID))"},
      {0x83010015u, u"RFID_Error_Session_File_NotEnoughData (EF.SOD (ePassport))"},
      {0x830200C8u, u"RFID_Error_Session_File_IncorrectData (EF.CardAccess)"},
      {0x00022019u, u"ntfLDS_MRZ_CountryCode_VisualMrz_NonMatching"},
      {0x12345678u, nullptr},
      {0x83090001u, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(RFID_Command_Get_CodeTranscription, c.code, reinterpret_cast<intptr_t>(&text)), 1u);
    // Null needs its own branch, because building a u16string from a null pointer is undefined.
    if (c.expected == nullptr)
      EXPECT_EQ(text, nullptr);
    else
      EXPECT_EQ(std::u16string(text), c.expected);
  }
}

TEST_F(Commands, PassivePKDFolderMustExist) {
  // A missing folder answers 0x80010008, not the 0x80010004 used for values out of range.
  EXPECT_EQ(Run(RFID_Command_Set_PassivePKD, P("/nonexistent/pkd/folder")), 0x80010008u);
  EXPECT_EQ(Run(RFID_Command_Set_EAC_PKD, P("/nonexistent/eac")), 0x80010008u);
  // An existing folder is kept and the PA store rebuilt from it; the same
  // folder again rebuilds nothing.
  const std::string pa = std::string(TAVRIN_TEST_DATA_DIR) + "/pkd/PA";
  EXPECT_EQ(Run(RFID_Command_Set_PassivePKD, P(pa.c_str())), 1u);
  const char16_t* folder = nullptr;
  EXPECT_EQ(Run(RFID_Command_Get_PassivePKD, 0, reinterpret_cast<intptr_t>(&folder)), 1u);
  // rfind with position 0 is a prefix test: the folder handed back must begin with the one set,
  // but may have something after it, such as a separator.
  EXPECT_EQ(std::u16string(folder).rfind(RFIDUtils::ToWString(pa), 0), 0u);
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_NE(store, nullptr);
  // The counts describe the files in the PA test folder, so adding or removing a certificate there
  // changes them.
  EXPECT_EQ(store->List(ctCSCA).size(), 2u);
  EXPECT_EQ(store->List(ctCSCALink).size(), 1u);
  EXPECT_EQ(store->List(ctMLS).size(), 1u);
  // Emptying the list by hand leaves a mark: a reload would fill it again, so a list that stays
  // empty proves that setting the same folder did no work.
  store->List(ctCSCA).clear();
  EXPECT_EQ(Run(RFID_Command_Set_PassivePKD, P(pa.c_str())), 1u);
  EXPECT_TRUE(store->List(ctCSCA).empty()) << "the same folder is not loaded again";
  // The trusted switch reaches the PKD entries at once.
  EXPECT_EQ(Run(RFID_Command_Set_TrustedPKD, 1), 1u);
  // A loop over an empty list would pass without checking anything; the size check above makes
  // sure there is a link certificate to look at.
  for (const PAStoreEntry& e : store->List(ctCSCALink)) EXPECT_NE(e.flags & paTrusted, 0);
  EXPECT_EQ(Run(RFID_Command_Set_TrustedPKD, 0), 1u);
  for (const PAStoreEntry& e : store->List(ctCSCALink)) EXPECT_EQ(e.flags & paTrusted, 0);
  const std::string eac = std::string(TAVRIN_TEST_DATA_DIR) + "/pkd/EAC";
  EXPECT_EQ(Run(RFID_Command_Set_EAC_PKD, P(eac.c_str())), 1u);
  ASSERT_NE(RFIDChip().eacStore, nullptr);
  // The session holds a plain pointer to the store that the chip state owns. Both must name the
  // same object, or the session would work with a store other than the one just loaded.
  EXPECT_EQ(RFIDChip().session->eacStore, RFIDChip().eacStore.get());
  EXPECT_EQ(RFIDChip().eacStore->certificates.size(), 3u);
  EXPECT_FALSE(RFIDChip().eacStore->chains.empty());
  const char16_t* eacFolder = nullptr;
  EXPECT_EQ(Run(RFID_Command_Get_EAC_PKD, 0, reinterpret_cast<intptr_t>(&eacFolder)), 1u);
  EXPECT_EQ(std::u16string(eacFolder).rfind(RFIDUtils::ToWString(eac), 0), 0u);
  // The same mark as for the PA store, this time with the chains: they would come back if the
  // folder were loaded again.
  RFIDChip().eacStore->chains.clear();
  EXPECT_EQ(Run(RFID_Command_Set_EAC_PKD, P(eac.c_str())), 1u);
  EXPECT_TRUE(RFIDChip().eacStore->chains.empty()) << "the same EAC folder is not loaded again";
  // The folder setting lives as long as the process: back to none.
  EXPECT_EQ(Run(RFID_Command_Set_PassivePKD, P("")), 1u);
  // Setting an empty folder also takes out the entries that had come from the old one.
  EXPECT_TRUE(store->List(ctCSCALink).empty());
}

// The folder settings outlive RFID_Free: the next RFID_Initialize builds
// both stores from them again.
TEST_F(Commands, InitializeRebuildsBothStoresFromTheKeptFolders) {
  const std::string pa = std::string(TAVRIN_TEST_DATA_DIR) + "/pkd/PA";
  const std::string eac = std::string(TAVRIN_TEST_DATA_DIR) + "/pkd/EAC";
  EXPECT_EQ(Run(RFID_Command_Set_PassivePKD, P(pa.c_str())), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_EAC_PKD, P(eac.c_str())), 1u);
  ASSERT_EQ(rfid::Free(), 1u);
  Init();
  // Both stores are looked up only after the new Init, so the counts show what it built and not a
  // pointer kept from before Free.
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->List(ctCSCA).size(), 2u);
  ASSERT_NE(RFIDChip().eacStore, nullptr);
  EXPECT_EQ(RFIDChip().eacStore->certificates.size(), 3u);
  EXPECT_FALSE(RFIDChip().eacStore->chains.empty());
  // Back to no folders for the tests that follow in this process.
  EXPECT_EQ(Run(RFID_Command_Set_PassivePKD, P("")), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_EAC_PKD, P("")), 1u);
}

TEST_F(Commands, StoreResourcesAreCheckedBeforeTheStore) {
#pragma pack(push, 4)
  // With this packing kind lies at offset 12, number at 16, length at 20 and bytes at 24. The
  // first round uses kind 9, one above the highest allowed.
  struct Resource {
    const void* name;
    uint32_t field, kind, number, length;
    const uint8_t* bytes;
  } resource{nullptr, 0, 9, 0, 0, nullptr};
#pragma pack(pop)
  const intptr_t r = reinterpret_cast<intptr_t>(&resource);
  EXPECT_EQ(Run(RFID_Command_PKD_AddResource, 0), 0x80010004u);
  EXPECT_EQ(Run(RFID_Command_PKD_AddResource, r), 0x80010004u) << "kind above 8";
  EXPECT_EQ(Run(RFID_Command_PKD_CheckResource, r), 0x80010004u);
  // Refresh and Clear take the number of a store, 0 or 1 in these tests; 2 and 5 name none and are
  // refused.
  EXPECT_EQ(Run(RFID_Command_PKD_Refresh, 2), 0x80010004u);
  EXPECT_EQ(Run(RFID_Command_PKD_Clear, 5), 0x80010004u);
  // Kind 4 is within the range, so the refusal that follows can only come from the zero length and
  // the null bytes.
  resource.kind = 4;
  EXPECT_EQ(Run(RFID_Command_PKD_AddResource, r), 0x80010004u) << "no data";
}

TEST_F(Commands, PkdCommandsReachThePaStore) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/masterlist.der", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // A file that cannot be opened gives an empty vector, not an error. Stopping here keeps a
  // missing test file from looking like a failure of the store.
  ASSERT_FALSE(bytes.empty());
  char name[] = "ml";
  // The resource only points to the name and the bytes, so both vectors and the name array must
  // outlive the calls that use it.
  PKDResourceData resource{coPKD, name, prtMasterList, 1, static_cast<uint32_t>(bytes.size()), bytes.data()};
  const intptr_t r = reinterpret_cast<intptr_t>(&resource);
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Run(RFID_Command_PKD_Clear, 0), 1u);
  // Updates nest. Two begins need two ends: after the first end one update is still open and the
  // master list stays queued; the second end processes it, which empties the queue and leaves
  // three CSCA certificates.
  EXPECT_EQ(Run(RFID_Command_PKD_BeginUpdate, 0), 1u);
  EXPECT_EQ(Run(RFID_Command_PKD_BeginUpdate, 0), 1u);
  EXPECT_EQ(Run(RFID_Command_PKD_AddResource, r), 1u);
  EXPECT_EQ(Run(RFID_Command_PKD_EndUpdate, 0), 1u);
  EXPECT_EQ(store->MasterLists().size(), 1u) << "the inner end processes nothing";
  EXPECT_EQ(Run(RFID_Command_PKD_EndUpdate, 0), 1u);
  EXPECT_TRUE(store->MasterLists().empty());
  EXPECT_EQ(store->List(ctCSCA).size(), 3u);
  // A refresh must not add the same certificates twice, so the count stays at 3.
  EXPECT_EQ(Run(RFID_Command_PKD_Refresh, 0), 1u);
  EXPECT_EQ(store->List(ctCSCA).size(), 3u);
  // A certificate handed in for checking is not added.
  std::ifstream dsIn(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/ds_ec.der", std::ios::binary);
  std::vector<uint8_t> ds((std::istreambuf_iterator<char>(dsIn)), {});
  PKDResourceData check{coUserDefined, name, prtCertificate, 1, static_cast<uint32_t>(ds.size()), ds.data()};
  EXPECT_EQ(Run(RFID_Command_PKD_CheckResource, reinterpret_cast<intptr_t>(&check)), 1u);
  EXPECT_TRUE(store->List(ctDS).empty());
  // User-defined certificates last until the next document.
  EXPECT_EQ(Run(RFID_Command_PKD_AddResource, reinterpret_cast<intptr_t>(&check)), 1u);
  EXPECT_EQ(store->List(ctDS).size(), 1u);
  // Clearing the results stands for the change to the next document here, and takes the
  // user-defined certificate out of the store.
  EXPECT_EQ(Run(RFID_Command_ClearResults, 0), 1u);
  EXPECT_TRUE(store->List(ctDS).empty());
  EXPECT_EQ(Run(RFID_Command_PKD_Clear, 0), 1u);
  EXPECT_TRUE(store->List(ctCSCA).empty());
  // Types 1 and 8 go to the terminal-authentication store; parameter 1
  // selects it for the other commands.
  TEACCertificateStore* eac = RFIDChip().eacStore.get();
  ASSERT_NE(eac, nullptr);
  auto cvc = [](const char* file) {
    std::ifstream f(std::string(TAVRIN_TEST_DATA_DIR) + "/cvc/" + file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
  };
  std::vector<uint8_t> root = cvc("cvca_ec.cvcert"), link = cvc("cvca_ec_link.cvcert"), dv = cvc("dv_ec.cvcert"),
                       terminal = cvc("is_ec.cvcert"), key = cvc("is_ec.pkcs8");
  // The terminal's certificate and its private key travel as one resource, the key directly after
  // the certificate. So five files become four resources, and the store counts four certificates.
  terminal.insert(terminal.end(), key.begin(), key.end());
  EXPECT_EQ(Run(RFID_Command_PKD_Clear, 1), 1u);
  EXPECT_EQ(Run(RFID_Command_PKD_BeginUpdate, 1), 1u);
  for (std::vector<uint8_t>* b : {&root, &link, &dv, &terminal}) {
    PKDResourceData cv{coPKD, name, prtTerminalAuthentication, 1, static_cast<uint32_t>(b->size()), b->data()};
    EXPECT_EQ(Run(RFID_Command_PKD_AddResource, reinterpret_cast<intptr_t>(&cv)), 1u);
  }
  EXPECT_EQ(eac->certificates.size(), 4u);
  EXPECT_TRUE(store->List(ctCSCA).empty()) << "nothing reached the PA store";
  // Adding only collects certificates; chains appear when the update ends.
  EXPECT_TRUE(eac->chains.empty());
  EXPECT_EQ(Run(RFID_Command_PKD_EndUpdate, 1), 1u);
  EXPECT_EQ(eac->chains.size(), 2u) << "the last end builds the chains";
  EXPECT_EQ(Run(RFID_Command_PKD_EndUpdate, 1), 1u) << "an end without a begin does nothing";
  // r still points to this object, so changing the type here changes what the next command
  // receives. The bytes remain those of the master list.
  resource.ResourceType = prtTerminalAuthentication;
  EXPECT_EQ(Run(RFID_Command_PKD_CheckResource, r), 1u);
  EXPECT_EQ(Run(RFID_Command_PKD_Refresh, 1), 1u);
  EXPECT_EQ(eac->chains.size(), 2u);
  EXPECT_EQ(Run(RFID_Command_PKD_Clear, 1), 1u);
  EXPECT_TRUE(eac->certificates.empty());
}

TEST_F(Commands, RemoteCrlsComeThroughTheDataTransferModule) {
  auto read = [](const char* name) {
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  };
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Run(RFID_Command_PKD_Clear, 0), 1u);
  std::vector<uint8_t> csca = read("pki/csca_ec.der");
  char name[] = "csca";
  PKDResourceData resource{coPKD, name, prtCertificate, 1, static_cast<uint32_t>(csca.size()), csca.data()};
  EXPECT_EQ(Run(RFID_Command_Set_TrustedPKD, 1), 1u);
  EXPECT_EQ(Run(RFID_Command_PKD_AddResource, reinterpret_cast<intptr_t>(&resource)), 1u);
  const std::vector<uint8_t> crl = read("pki/crl_v2.der");
  // The fake module answers a request with these CRL bytes and records it, which lets the test
  // count the downloads without a network.
  fake_datatransfer::Install(std::vector<unsigned char>(crl.begin(), crl.end()));
  const std::vector<uint8_t> dp = read("pastore/ds_crldp.der");
  // The switched-off round comes first. With one request in total after both rounds, the first
  // cannot have asked for anything, and no CRL loaded earlier can hide a missing request in the
  // second.
  for (bool remote : {false, true}) {
    EXPECT_EQ(Run(RFID_Command_Set_LoadCRLFromRemote, remote ? 1 : 0), 1u);
    store = RFIDPAStore();
    auto c = TASN_Certificate::FromBytes(dp.data(), dp.size());
    store->BuildChain(*c);
  }
  // An assertion rather than an expectation, because the next line reads the first request and
  // must not do so on an empty list.
  ASSERT_EQ(fake_datatransfer::Requests().size(), 1u);
  EXPECT_NE(fake_datatransfer::Requests()[0].find("http://127.0.0.1:8099/ut.crl"), std::string::npos);
  EXPECT_EQ(store->Crls().size(), 1u);
  // Removes the fake module, turns remote loading and trust off and empties the store, so that
  // later tests do not meet any of it.
  fake_datatransfer::Remove();
  EXPECT_EQ(Run(RFID_Command_Set_LoadCRLFromRemote, 0), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_TrustedPKD, 0), 1u);
  EXPECT_EQ(Run(RFID_Command_PKD_Clear, 0), 1u);
}

TEST_F(Commands, ChainStatusCodesAreSensitiveByDefault) {
  // A null parameter brings back the default list, so the result does not depend on what an
  // earlier test set.
  EXPECT_EQ(Run(RFID_Command_Set_Default_Params, 0), 1u);
  for (uint32_t code = 0x90000115u; code <= 0x90000119u; ++code)
    EXPECT_NE(std::find(ChipStatusSensitiveCodes().begin(), ChipStatusSensitiveCodes().end(), code),
              ChipStatusSensitiveCodes().end())
        << std::hex << code;
}

TEST_F(Commands, DefaultParamsEditTheSensitiveCodes) {
  EXPECT_EQ(Run(RFID_Command_Set_Default_Params, 0), 1u);
  // The number of default codes; it has to follow when the default list grows or shrinks.
  EXPECT_EQ(ChipStatusSensitiveCodes().size(), 53u);
  // The given list replaces the old one as it stands, with its order and its duplicate.
  EXPECT_EQ(Run(RFID_Command_Set_Default_Params, P(R"({"paSensitiveCodes":[7,5,3,3]})")), 1u);
  EXPECT_EQ(ChipStatusSensitiveCodes(), (std::vector<uint32_t>{7, 5, 3, 3}));
  // Each ignored code takes out one matching entry, and the result is sorted: from 7, 5, 3, 3 the
  // 7 and one 3 go, which leaves 3, 5. The second 3 survives because 3 is listed only once.
  EXPECT_EQ(Run(RFID_Command_Set_Default_Params, P(R"({"paIgnoreNotificationCodes":[3,7]})")), 1u);
  EXPECT_EQ(ChipStatusSensitiveCodes(), (std::vector<uint32_t>{3, 5}));
  EXPECT_EQ(ChipStatusWorkingCodes(), ChipStatusSensitiveCodes());
}

TEST_F(Commands, TccParams) {
  // Two kinds of failure are told apart: 0x80010004 for parameters that cannot be used at all (no
  // JSON, an empty tccParams, null) and 0xFFFFFFFF when the parameters are read but the client
  // cannot be set up.
  struct Case {
    const char* json;
    uint32_t expected;
  } cases[] = {
      {R"({"tccParams":{}})", 0x80010004u},
      {R"(not json)", 0x80010004u},
      {R"({"tccParams":{"serviceUrl":"https://ta"}})", 0xFFFFFFFFu},
      // An empty decoded pfxCert wins over the address: nothing is fetched.
      {R"({"tccParams":{"serviceUrlPA":"https://pa","pfxCert":"!!","pfxCertUrl":"https://x/p.pfx"}})",
       0xFFFFFFFFu},
      // No data-transfer module answers: nothing downloaded.
      {R"({"tccParams":{"serviceUrlPA":"https://pa","pfxCertUrl":"https://x/p.pfx"}})", 0xFFFFFFFFu},
      // Not a PKCS#12 bundle: the set-up fails.
      {R"({"tccParams":{"serviceUrlPA":"https://pa","pfxCert":"MAMCAQA=","pfxPassPhrase":"x"}})", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(RFID_Command_Set_TCC_Params, P(c.json)), c.expected) << c.json;
  EXPECT_EQ(Run(RFID_Command_Set_TCC_Params, 0), 0x80010004u);

  // With a data-transfer module: pfxCert given, nothing is downloaded; the
  // address alone downloads the PFX (which is no bundle here).
  fake_datatransfer::Install({0x30, 0x03, 0x02, 0x01, 0x00});
  EXPECT_EQ(Run(RFID_Command_Set_TCC_Params,
                P(R"({"tccParams":{"serviceUrlPA":"https://pa","pfxCert":"MAMCAQA=","pfxCertUrl":"https://x/p.pfx"}})")),
            0xFFFFFFFFu);
  // No request was recorded, so the failure above comes from the given bundle and not from a
  // download.
  EXPECT_TRUE(fake_datatransfer::Requests().empty());
  EXPECT_EQ(Run(RFID_Command_Set_TCC_Params,
                P(R"({"tccParams":{"serviceUrlPA":"https://pa","pfxCertUrl":"https://x/p.pfx"}})")),
            0xFFFFFFFFu);
  ASSERT_EQ(fake_datatransfer::Requests().size(), 1u);
  EXPECT_NE(fake_datatransfer::Requests()[0].find("https://x/p.pfx"), std::string::npos);
  fake_datatransfer::Remove();

  // A real bundle with only "serviceUrl": the terminal-control proxy, no
  // reader proxy, no master list, 1.
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/tcc/client.pfx", std::ios::binary);
  const std::vector<uint8_t> pfx((std::istreambuf_iterator<char>(in)), {});
  std::ifstream passIn(std::string(TAVRIN_TEST_DATA_DIR) + "/tcc/pfx_pass.txt");
  const std::string pass((std::istreambuf_iterator<char>(passIn)), {});
  // The passphrase is pasted into the JSON as it was read. Its file must therefore hold no quote,
  // backslash or closing line break, while the bundle is Base64 and needs no escaping.
  const std::string json = R"({"tccParams":{"serviceUrl":"https://localhost:1/ta","pfxPassPhrase":")" + pass +
                           R"(","pfxCert":")" + RFIDUtils::Base64Encode(pfx.data(), pfx.size()) + R"("}})";
  EXPECT_EQ(Run(RFID_Command_Set_TCC_Params, P(json.c_str())), 1u);
  // This pointer is used again after the failed set-up at the end of the test, so the command has
  // to reset the client in place and not replace the object.
  TCCSoapProxy* tcc = RFIDChip().tcc.get();
  ASSERT_NE(tcc, nullptr);
  EXPECT_TRUE(tcc->InitialisedForTA());
  EXPECT_EQ(tcc->serviceUrlTA, "https://localhost:1/ta");
  EXPECT_EQ(tcc->paProxy, nullptr);
  // Scenario steps of terminal authentication go to the service (closed
  // port here: no answer); other steps are not handled.
  const char* answer = nullptr;
  const intptr_t out = reinterpret_cast<intptr_t>(&answer);
  // Small timeouts bound the wait for a service that does not answer.
  tcc->SetTimeouts(2, 2, 2);
  EXPECT_EQ(Run(RFID_Command_Scenario_ProcessRequest,
                P(R"(<SDK_Scenario_Step><SDK_Request Type="TA_Resources" CAR="UTCVCAEC00001"/></SDK_Scenario_Step>)"), out),
            0xFFFFFFFFu);
  EXPECT_EQ(answer, nullptr);
  // A signature step without a challenge is refused as a bad parameter, unlike the step before it,
  // which reports the failed exchange with 0xFFFFFFFF.
  EXPECT_EQ(Run(RFID_Command_Scenario_ProcessRequest,
                P(R"(<SDK_Scenario_Step><SDK_Request Type="TA_Signature"/></SDK_Scenario_Step>)"), out),
            0x80010004u) << "no challenge";
  // Other steps are the scenario's: a request it has nothing to add to
  // comes back as it was.
  EXPECT_EQ(Run(RFID_Command_Scenario_ProcessRequest,
                P(R"(<SDK_Scenario_Step><SDK_Request Type="Other"/></SDK_Scenario_Step>)"), out),
            1u);
  // A failed set-up leaves the client empty.
  EXPECT_EQ(Run(RFID_Command_Set_TCC_Params,
                P(R"({"tccParams":{"serviceUrl":"https://ta","pfxCert":"MAMCAQA="}})")),
            0xFFFFFFFFu);
  EXPECT_FALSE(tcc->InitialisedForTA());
  EXPECT_EQ(tcc->soap, nullptr);
}

TEST_F(Commands, ReprocessingParams) {
  const char* full = R"({"reprocParams":{"transID":"t1","serviceURL":"https://s","serverPublicKey":"a",
      "clientPrivateKey":"b","clientPublicKey":"c","httpHeaders":{"X-Key":"v"}}})";
  EXPECT_EQ(Run(RFID_Command_Set_Reprocessing_Params, P(full)), 1u);
  const RFIDReprocessingParams* params = RFIDReprocessingParams_Get();
  ASSERT_NE(params, nullptr);
  // The JSON gives no connection timeout, so this is the default.
  EXPECT_EQ(params->timeoutConnection, 60000);
  // Each member of httpHeaders becomes one header line, name and value joined by a colon and a
  // space: X-Key with v gives "X-Key: v".
  EXPECT_EQ(params->httpHeaders, (std::vector<std::string>{"X-Key: v"}));
  // Leaves out clientPublicKey. Unlike the plain settings, which keep their old value when a new
  // one is refused, a refused set here also drops the parameters that were in force.
  const char* missing = R"({"reprocParams":{"transID":"t1","serviceURL":"https://s","serverPublicKey":"a",
      "clientPrivateKey":"b","timeoutConnection":5}})";
  EXPECT_EQ(Run(RFID_Command_Set_Reprocessing_Params, P(missing)), 0x80010004u);
  EXPECT_EQ(RFIDReprocessingParams_Get(), nullptr) << "no parameters left in force";
  // Sets valid parameters again so that the null call has something to clear. Null is not an error
  // for this command: it answers 1 and removes them.
  EXPECT_EQ(Run(RFID_Command_Set_Reprocessing_Params, P(full)), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_Reprocessing_Params, 0), 1u);
  EXPECT_EQ(RFIDReprocessingParams_Get(), nullptr);
}

TEST_F(Commands, ClearResultsKeepsTheContainerTypes) {
  // Makes container 0 look used, so that the zero lengths and the null pointer checked below are
  // the work of the command and not just the initial state.
  ContainerView* raw = Container(0);
  raw->buf_length = 10;
  raw->XML_buffer = new uint8_t[4];
  raw->XML_length = 4;
  EXPECT_EQ(Run(RFID_Command_ClearResults), 1u);
  // The type belongs to the position, and clearing must keep it: container 0 is 101, container 1
  // is 104, and container 5 has type 0.
  const uint32_t types[7] = {101, 104, 103, 102, 105, 0, 109};
  for (int i = 0; i < 7; ++i) {
    const ContainerView* c = Container(i);
    EXPECT_EQ(c->result_type, types[i]);
    EXPECT_EQ(c->light, 2u);
    EXPECT_EQ(c->buf_length, 0u);
    EXPECT_EQ(c->XML_length, 0u);
    EXPECT_EQ(c->XML_buffer, nullptr);
  }
  const auto* list = reinterpret_cast<const ContainerListView*>(RFIDResultContainerList());
  uint32_t count = 0;
  ContainerView* first = nullptr;
  // The members are copied out because EXPECT_EQ binds references to its arguments, and a pointer
  // at offset 4 may not be aligned for that.
  std::memcpy(&count, &list->Count, sizeof count);
  std::memcpy(&first, &list->List, sizeof first);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(first, Container(0));
}

TEST_F(Commands, SessionCloseWithoutSessionIsAlreadyDone) {
  // 2 differs both from success (1) and from the error codes, so a caller can tell that there was
  // nothing to close.
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 2u);
}

TEST_F(Commands, WorkOfLaterPartsAnswersNotAvailable) {
  // The chip and an open session come first, so that the answers below are about the commands
  // themselves and not about a missing session.
  ChipPresent();
  OpenSession();
  // Walks the numbers between two commands, so it depends on their numeric order. Numbers without
  // a command give a null entry and are skipped. When a command in this range starts to do its
  // work, it has to join the exceptions, or the check for "not available" fails.
  for (uint32_t code = RFID_Command_Session_SelectApplication; code <= RFID_Command_Session_eSign_SignData; ++code) {
    const RFIDCommandDescriptor* entry = RFIDFindCommand(code);
    if (entry == nullptr || code == RFID_Command_Session_Close || code == RFID_Command_Session_SetTerminalType ||
        code == RFID_Command_Session_SetProcedureType || code == RFID_Command_Session_SetAccessKey ||
        code == RFID_Command_Session_SelectApplication || code == RFID_Command_Session_AccessControlProc ||
        code == RFID_Command_Session_ReadFile || code == RFID_Command_Session_PA_CheckFile ||
        code == RFID_Command_Session_PA_IsFileCheckAvailable || code == RFID_Command_Session_ReadMifare || code == RFID_Command_Session_PA_CheckSO ||
        code == RFID_Command_Session_PA_CrossCheck)
      continue;
    if (code >= RFID_Command_Session_LoadData && code <= RFID_Command_Session_LoadData_Reparse) continue;
    if (RFIDSessionSecrets_Handles(code)) continue;  // SessionSecretsTest
    EXPECT_EQ(Run(code, 0, Handle()), RFID_Error_NotAvailable) << std::hex << code;
  }
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, 0), RFID_Error_Failed) << "a null handle";
  // The close with a null handle failed, so the session was not ended by a command; its flags are
  // put back to 0 by hand.
  RFIDChip().liveRecord.SessionFlags = 0;
}

TEST_F(Commands, ReadersOfTheSimulatedBus) {
  EXPECT_EQ(Get32(RFID_Command_Get_DeviceCount), 1u);
  // 0xFFFFFFFF is -1 read as an unsigned number, the index that stands for no reader.
  EXPECT_EQ(Get32(RFID_Command_Get_CurrentDevice), 0xFFFFFFFFu) << "none connected";
  const char16_t* name = nullptr;
  EXPECT_EQ(Run(RFID_Command_Get_DeviceDescription, 0, reinterpret_cast<intptr_t>(&name)), 1u);
  EXPECT_EQ(std::u16string(name), u"Simulated Contactless Reader 0");
  // One reader is present, so 0 is the only valid index and 3 answers 0x80020001.
  EXPECT_EQ(Run(RFID_Command_Get_DeviceDescription, 3, reinterpret_cast<intptr_t>(&name)), 0x80020001u);
  uint32_t version = 0;
  EXPECT_EQ(Run(RFID_Command_Get_DeviceFirmwareVersion, 0, reinterpret_cast<intptr_t>(&version)),
            RFID_Error_NotAvailable)
      << "not one of the maker's readers";
  EXPECT_EQ(Run(RFID_Command_SelectDeviceByName, P("no such reader")), 0x80020001u);
  EXPECT_EQ(Run(RFID_Command_Set_CurrentDevice, static_cast<intptr_t>(-1)), 0x80020001u);
  EXPECT_EQ(Run(RFID_Command_CancelReading), 0x80020001u);
  EXPECT_EQ(Get32(RFID_Command_IsDocument), 0u);
  uint8_t properties[256] = {};
  EXPECT_EQ(Run(RFID_Command_ReadCardProperties, 0, reinterpret_cast<intptr_t>(properties)), 0x80020001u)
      << "V: no current reader";
}

TEST_F(Commands, ConnectingTheSimulatedReader) {
  EXPECT_EQ(Run(RFID_Command_SelectDeviceByName, P("Simulated Contactless Reader 0")), 1u);
  EXPECT_EQ(Get32(RFID_Command_Get_CurrentDevice), 0u);
  // Selecting -1 disconnects the reader, yet the command answers 0x80020001. The return value
  // alone does not show that it worked; the read on the next line does.
  EXPECT_EQ(Run(RFID_Command_Set_CurrentDevice, static_cast<intptr_t>(-1)), 0x80020001u);
  EXPECT_EQ(Get32(RFID_Command_Get_CurrentDevice), 0xFFFFFFFFu);
}

// The PFX address downloads through the data-transfer module's command, as
// in the library.
TEST_F(Commands, TccPfxDownloadThroughTheModule) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/tcc/client.pfx", std::ios::binary);
  const std::string pfx((std::istreambuf_iterator<char>(in)), {});
  std::ifstream passIn(std::string(TAVRIN_TEST_DATA_DIR) + "/tcc/pfx_pass.txt");
  const std::string pass((std::istreambuf_iterator<char>(passIn)), {});
  using testhttp::LocalHttpServer;
  // The handler refers to pfx and does not copy it. The bundle is declared before the server and
  // so outlives it.
  LocalHttpServer server([&pfx](const std::string& path) {
    // The working bundle followed by 32 << 20 = 33,554,432 zero bytes. The set-up is expected to
    // fail for this answer, though the same bundle alone succeeds.
    if (path == "/big.pfx") return LocalHttpServer::Answer(200, pfx + std::string(32u << 20, '\0'));
    return path == "/p.pfx" ? LocalHttpServer::Answer(200, pfx) : LocalHttpServer::Answer(404, "");
  });
  real_datatransfer::Registered module;
  // The successful address comes last, because the checks after the loop need the client it sets
  // up; a failed set-up leaves the client empty.
  for (const auto& [path, expected] : std::vector<std::pair<std::string, uint32_t>>{
           {"/missing", 0xFFFFFFFFu}, {"/big.pfx", 0xFFFFFFFFu}, {"/p.pfx", 1u}}) {
    SCOPED_TRACE(path);
    // The server counts over its whole life, so the difference gives the requests of this round.
    // It must be exactly 1: the failing cases did reach the server, and none was tried twice.
    const int before = server.Requests();
    const std::string json = R"({"tccParams":{"serviceUrl":"https://localhost:1/ta","pfxPassPhrase":")" + pass +
                             R"(","pfxCertUrl":")" + server.Url(path) + R"("}})";
    EXPECT_EQ(Run(RFID_Command_Set_TCC_Params, P(json.c_str())), expected);
    EXPECT_EQ(server.Requests() - before, 1);
  }
  ASSERT_NE(RFIDChip().tcc.get(), nullptr);
  EXPECT_TRUE(RFIDChip().tcc->InitialisedForTA());
}

}  // namespace
