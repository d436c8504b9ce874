// The travel-data client against a scripted local server through the
// library's data-transfer module: the messages byte for byte as Python's
// JSON writer makes them, the Base64 vectors of RFC 4648, the duplicate
// filter, the failures, the offline messages, and in the main object the
// reconnection by the connector thread and the messages of a reader
// disconnection.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "ServiceTestSupport.h"
#include "api/ApiTestSupport.h"
#include "api/IataTps.h"
#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "results/records/barcode_records.h"
#include "results/records/chip_data_records.h"

namespace {

using servicetest::PythonCompact;
using servicetest::RecordingServer;

// The ICAO 9303 TD1 specimen.
const char* const kSpecimenMrz =
    "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<";

// nlohmann::json keeps an object's keys sorted by name, so the dump gives data, reader, status
// whatever order the braces list them in. The expected text therefore fixes the key order of the
// client's message too.
std::string OcrMessage(const std::string& mrzText) {
  return PythonCompact(
      nlohmann::json{{"INPUT", {{"reader", "OCR"}, {"status", "ONLINE"}, {"data", {{"OCRREADERDATA", {{"mrz", mrzText}}}}}}}}
          .dump());
}
// The type is the one-character code of the message, not the decoded type number, and the data
// must already be Base64. A module "f" of decoded type 4 is expected as type "0" with data "Zg==".
std::string BarcodeMessage(const std::string& type, const std::string& data) {
  return PythonCompact(nlohmann::json{{"INPUT",
                                       {{"status", "ONLINE"},
                                        {"reader", "BARCODE"},
                                        {"data", {{"BARCODEREADERDATA", {{"barcodetype", type}, {"barcodedata", data}}}}}}}}
                           .dump());
}
// The argument is the complete group text with its number, length and Base64 parts, as in
// "#01#00000006#Zm9vYmFy".
std::string RfidMessage(const std::string& dg) {
  return PythonCompact(
      nlohmann::json{{"INPUT", {{"data", {{"RFIDREADERDATA", {{"dg", dg}}}}}, {"reader", "RFID"}, {"status", "ONLINE"}}}}
          .dump());
}
// Tests compare this list as a whole, so the order BARCODE, OCR, RFID is part of what they check.
// These messages carry no data member.
std::vector<std::string> OfflineMessages() {
  std::vector<std::string> messages;
  for (const char* reader : {"BARCODE", "OCR", "RFID"})
    messages.push_back(PythonCompact(nlohmann::json{{"INPUT", {{"status", "OFFLINE"}, {"reader", reader}}}}.dump()));
  return messages;
}

// A barcode result of one field with the decoded type and its modules.
struct Barcodes {
  // The records form a chain of raw pointers inside this one object: info points to field, field
  // to modules, and each module to a string in data. A copy of the object would still point into
  // the original, so tests build it in place and keep it alive while its container is in use.
  Barcodes(int32_t decodedType, std::vector<std::string> moduleData) : data(std::move(moduleData)) {
    // The addresses are taken from the member strings after the move. Short strings keep their
    // characters inside the string object, so pointers taken from the argument would not have
    // carried over.
    for (std::string& d : data) {
      TBarCodeModule m{};
      m.mLength = static_cast<int32_t>(d.size());
      // An empty string becomes a module of length 0 with a null pointer, which is the case
      // BarcodeDataIsBase64OfEachModule starts with.
      m.mData = d.empty() ? nullptr : reinterpret_cast<uint8_t*>(d.data());
      modules.push_back(m);
    }
    field.bcType_DECODE = decodedType;
    field.bcCountModule = static_cast<int32_t>(modules.size());
    // Read after the loop, because push_back may move the array while it grows.
    field.bcDataModule = modules.data();
    info = TDocBarCodeInfo{1, &field};
  }
  // The container borrows the members and owns nothing, so it is not handed to apitest::Release as
  // the text results are.
  TResultContainer container() {
    TResultContainer c{};
    c.result_type = 5;
    c.buf_length = sizeof info;
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    return c;
  }
  std::vector<std::string> data;
  std::vector<TBarCodeModule> modules;
  TDocBarCodeField field{};
  TDocBarCodeInfo info{};
};

// A chip binary data result whose session holds applications of the given
// types, each with data groups (file type, bytes).
struct ChipSession {
  struct Application {
    uint32_t type;
    std::vector<std::pair<uint32_t, std::string>> files;
  };
  // Builds the session from the inside out: file bytes, file records, the list of their addresses,
  // the application record, and last the list of applications. The lists store addresses as 64-bit
  // integers, so everything they refer to must stay where it is while the vectors grow; that is
  // why the records and strings are allocated one by one.
  explicit ChipSession(const std::vector<Application>& applications) {
    for (const Application& a : applications) {
      auto& record = apps.emplace_back(std::make_unique<TRFIDApplication>());
      *record = TRFIDApplication{};
      record->Type = a.type;
      // Growing the outer vector later moves this inner vector but not its heap array, so the
      // address put into the file list stays valid.
      auto& pointers = filePointers.emplace_back();
      for (const auto& [type, bytes] : a.files) {
        // The copy sits in a string of its own on the heap. Text as short as "foobar" may be
        // stored inside the string object, so a plain vector of strings could move the characters
        // when it grows.
        auto& stored = fileBytes.emplace_back(std::make_unique<std::string>(bytes));
        auto& file = files.emplace_back(std::make_unique<TRFIDDataFile>());
        *file = TRFIDDataFile{};
        // The file type doubles as the data group number: type 1 comes out as "#01#" in the
        // message.
        file->Type = type;
        file->FileData.Length = static_cast<uint32_t>(stored->size());
        file->FileData.Data = stored->empty() ? nullptr : reinterpret_cast<uint8_t*>(stored->data());
        pointers.push_back(reinterpret_cast<uint64_t>(file.get()));
      }
      // Made once all files of the application are in, since adding another could move the pointer
      // array. An application without files gets a list of count 0.
      auto& list = fileLists.emplace_back(std::make_unique<RFIDList>());
      *list = RFIDList{static_cast<uint32_t>(pointers.size()), pointers.data()};
      record->Files = list.get();
      appPointers.push_back(reinterpret_cast<uint64_t>(record.get()));
    }
    // The same holds for the applications: their array is final only after the outer loop.
    applicationList = RFIDList{static_cast<uint32_t>(appPointers.size()), appPointers.data()};
    session.Applications = &applicationList;
    entry.FieldType = 701;
    entry.Buf_Length = kRFIDSessionAccessPublicSize;
    entry.Buffer = reinterpret_cast<uint8_t*>(&session);
    info = TDocBinaryInfo{1, &entry};
  }
  TResultContainer container() {
    TResultContainer c{};
    c.result_type = 104;
    c.buf_length = sizeof info;
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    return c;
  }
  TRFID_Session_Access session{};
  RFIDList applicationList{};
  std::vector<uint64_t> appPointers;
  std::vector<std::unique_ptr<TRFIDApplication>> apps;
  std::vector<std::vector<uint64_t>> filePointers;
  std::vector<std::unique_ptr<RFIDList>> fileLists;
  std::vector<std::unique_ptr<TRFIDDataFile>> files;
  std::vector<std::unique_ptr<std::string>> fileBytes;
  TDocBinaryField entry{};
  TDocBinaryInfo info{};
};

// Spliced into the settings as raw JSON, so it has to be valid JSON by itself. The nested object
// and the mix of text and number exercise the writer beyond a flat value.
const char* const kAnnouncement = R"({"site":"GATE 4","device":{"id":17,"kind":"desk"}})";

class IataTpsTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    server = std::make_unique<RecordingServer>(Path(""));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start.
    ASSERT_GT(server->Port(), 0);
    server->Answer(200);
    // The settings contain the server's address, which exists only after the server has started.
    client.SetSettings(Settings(kAnnouncement));
  }
  void TearDown() override {
    // The server was given a path in the scratch folder, so it goes before the folder's own
    // tear-down.
    server.reset();
    ScratchFolder::TearDown();
  }
  // The announcement goes in without quotes, so "null", "[]" and "{}" arrive as JSON values and
  // not as strings.
  std::string Settings(const std::string& announcement) const {
    return R"({"url":")" + server->Url("/tps") + R"(","bgrdata":)" + announcement + "}";
  }
  // Connected, with the announcement forgotten by the server log.
  void ConnectNow() {
    // Calls Connect directly on the test's own thread, so the announcement has been answered when
    // it returns. After Forget, the server's log holds just what the test itself causes.
    client.Connect();
    ASSERT_TRUE(client.connected);
    server->Forget();
  }

  // Declared before the client, so it is built earlier and destroyed later: the module the client
  // sends through outlives it.
  servicetest::DataTransfer transfer;
  std::unique_ptr<RecordingServer> server;
  IataTps client;
};

TEST_F(IataTpsTest, TheAnnouncementIsTheSettingsValueWrittenCompactly) {
  client.Connect();
  EXPECT_TRUE(client.connected);
  const std::vector<servicetest::Request> requests = server->Requests();
  // One Connect makes exactly one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].path, "/tps");
  EXPECT_EQ(requests[0].headers.value("Content-Type", ""), "application/json");
  EXPECT_EQ(requests[0].body, PythonCompact(kAnnouncement));
}

// The host's data-transfer callback in place of the network: the request
// texts it is handed, each answered with success.
class RequestRecorder : public datatransfer::IDataTransferCallback {
 public:
  // Parsing with exceptions off turns malformed text into a discarded value, which then fails the
  // tests' checks instead of throwing through the client. The response stays untouched; returning
  // 0 is enough for the client to count as connected.
  int32_t call(const datatransfer::Request& request, datatransfer::Response&) override {
    requests.push_back(nlohmann::json::parse(request.parameters, nullptr, false));
    return 0;
  }
  std::vector<nlohmann::json> requests;
};

// The connector thread sends the announcement, and a process that ends waits
// for that thread: the announcement gives up within a few seconds, where the
// result messages keep the data-transfer module's own limits.
TEST_F(IataTpsTest, TheAnnouncementAloneHasATimeLimitOfItsOwn) {
  // The registration gives access to the module instance in use, so the callback set here serves
  // the client's requests as well.
  const auto module = common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance.lock();
  ASSERT_NE(module, nullptr);
  auto recorder = std::make_shared<RequestRecorder>();
  module->SetCallback(recorder);
  // With the transfer mode set to the callback, requests end up in the recorder and not at the
  // fixture's server.
  ASSERT_EQ(module->process(12902, nullptr, R"({"processParam":{"dataTransferInternet":"callback"}})", nullptr,
                            nullptr),
            0);
  client.Connect();
  ASSERT_TRUE(client.connected);
  // Send takes a finished message text, so no result container is needed to get a second, ordinary
  // request.
  EXPECT_EQ(client.Send(PythonCompact(R"({"result":1})")), 0);
  ASSERT_EQ(recorder->requests.size(), 2u);
  const nlohmann::json& announcement = recorder->requests[0];
  // The key is tested before it is read, because operator[] on a const json object requires the
  // key to exist. The assertion also ends the test before get<int> could meet a value of another
  // type.
  ASSERT_TRUE(announcement.contains("timeout") && announcement["timeout"].is_number_integer()) << announcement;
  EXPECT_GT(announcement["timeout"].get<int>(), 0);
  EXPECT_LE(announcement["timeout"].get<int>(), 3000);
  EXPECT_FALSE(recorder->requests[1].contains("timeout")) << recorder->requests[1];
}

// Four forms of having nothing to announce: null, an empty array, an empty object and no member at
// all. Each leaves the client unconnected without a request, so the final check on the server
// separates this from an announcement that was refused.
TEST_F(IataTpsTest, NoAnnouncementWithoutData) {
  for (const char* announcement : {"null", "[]", "{}"}) {
    client.SetSettings(Settings(announcement));
    client.Connect();
    EXPECT_FALSE(client.connected) << announcement;
  }
  client.SetSettings(R"({"url":")" + server->Url("/tps") + R"("})");
  client.Connect();
  EXPECT_FALSE(client.connected);
  EXPECT_TRUE(server->Requests().empty());
}

// The caret separates the lines in the stored text. On the wire it disappears, and each line gets
// "#" and its number in front: "I<UTO...^7408..." becomes "#1I<UTO...#27408...".
TEST_F(IataTpsTest, TheMrzGoesLineByLine) {
  ConnectNow();
  TResultContainer mrz = apitest::TextResult(3, {{51, kSpecimenMrz}});
  EXPECT_EQ(client.SendResult(&mrz), 0);
  apitest::Release(mrz);
  const std::string lines =
      "#1I<UTOD231458907<<<<<<<<<<<<<<<#27408122F1204159UTO<<<<<<<<<<<6#3ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  EXPECT_EQ(server->Bodies(), std::vector<std::string>{OcrMessage(lines)});
}

TEST_F(IataTpsTest, OnlyTheMrzLinesFieldIsSent) {
  ConnectNow();
  // A field of the same type with a language code and another field type.
  TResultContainer mrz = apitest::TextResult(3, {{52, "740812"}, {51, "P<UTOERIKSSON"}});
  // Replaces the first field's type 52 by 51, so the language code alone is what keeps "740812"
  // out of the message. Standing first, it would be the one sent if the client took the first
  // field of type 51.
  reinterpret_cast<TDocVisualExtendedInfo*>(mrz.buffer)->pArrayFields[0].wFieldType = 51;
  reinterpret_cast<TDocVisualExtendedInfo*>(mrz.buffer)->pArrayFields[0].wLCID = 1033;
  EXPECT_EQ(client.SendResult(&mrz), 0);
  apitest::Release(mrz);
  EXPECT_EQ(server->Bodies(), std::vector<std::string>{OcrMessage("#1P<UTOERIKSSON")});
}

TEST_F(IataTpsTest, BarcodeDataIsBase64OfEachModule) {
  // RFC 4648, section 10; the empty module sends nothing.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  ConnectNow();
  // The data starts with an empty module that has no expected counterpart: seven modules go in,
  // six messages come out, in module order.
  std::vector<std::string> data{""}, expected;
  for (const auto& [text, base64] : vectors) {
    data.push_back(text);
    expected.push_back(BarcodeMessage("0", base64));
  }
  // Decoded type 4 has the message code "0", hence the "0" in the expected texts.
  Barcodes pdf417(4, data);
  TResultContainer c = pdf417.container();
  EXPECT_EQ(client.SendResult(&c), 0);
  EXPECT_EQ(server->Bodies(), expected);
}

TEST_F(IataTpsTest, BarcodeTypeCodes) {
  const std::vector<std::pair<int32_t, std::string>> codes = {{1, "7"},  {2, "3"},  {4, "0"},  {5, "6"}, {6, "9"},
                                                              {13, "A"}, {14, "5"}, {15, "L"}, {16, "4"}};
  ConnectNow();
  for (const auto& [type, code] : codes) {
    // The mapping is checked twice, in the function alone and then in the message a whole result
    // produces.
    EXPECT_EQ(iatatps::BarcodeTypeCode(type), code) << type;
    Barcodes barcode(type, {"code " + std::to_string(type)});
    TResultContainer c = barcode.container();
    EXPECT_EQ(client.SendResult(&c), 0) << type;
    const std::vector<std::string> bodies = server->Bodies();
    ASSERT_EQ(bodies.size(), 1u) << type;
    EXPECT_EQ(bodies[0], BarcodeMessage(code, Base64Encoder("code " + std::to_string(type)).Result())) << type;
    // Emptying the log in every pass lets the next one expect exactly one body.
    server->Forget();
  }
  // Types without a code: 3 among them.
  for (int32_t type : {0, 3, 7, 12, 17}) {
    EXPECT_TRUE(iatatps::BarcodeTypeCode(type).empty()) << type;
    Barcodes barcode(type, {"data"});
    TResultContainer c = barcode.container();
    EXPECT_EQ(client.SendResult(&c), 0) << type;
  }
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(IataTpsTest, ChipDataGroupsOfThePassportApplication) {
  // As 31 is odd, i * 31 + 7 runs through all 256 byte values. Index 231 gives 7168, which is a
  // zero byte, so code that treated the picture as a C string would stop there instead of encoding
  // all 1234 bytes.
  std::string portrait(1234, '\0');
  for (size_t i = 0; i < portrait.size(); ++i) portrait[i] = static_cast<char>(i * 31 + 7);
  // Groups 17 and 0 and the application of type 2 must leave no trace: of five files, two are
  // sent.
  ChipSession chip({{1, {{1, "foobar"}, {2, portrait}, {17, "not a group"}, {0, "none"}}},
                    {2, {{3, "other application"}}}});
  ConnectNow();
  TResultContainer c = chip.container();
  EXPECT_EQ(client.SendResult(&c), 0);
  const std::vector<std::string> bodies = server->Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The group text is the number in two digits, the byte count before encoding in eight digits,
  // and the Base64 data, each led by "#".
  EXPECT_EQ(bodies[0], RfidMessage("#01#00000006#Zm9vYmFy"));
  EXPECT_EQ(bodies[1], RfidMessage("#02#00001234#" + Base64Encoder(portrait).Result()));
  EXPECT_EQ(nlohmann::json::parse(bodies[1])["INPUT"]["data"]["RFIDREADERDATA"]["dg"].get<std::string>().substr(0, 13),
            "#02#00001234#");
}

// Each case stops at a different stage and has its own answer: 26 without a connection, 12 for a
// result without a buffer, 81 for a result type the client does not send, 54 for a chip result
// without a session entry.
TEST_F(IataTpsTest, AnswersWithoutSending) {
  TResultContainer mrz = apitest::TextResult(3, {{51, kSpecimenMrz}});
  tavrin_test::LogCapture log;
  // Not connected: dropped, nothing logged.
  EXPECT_EQ(client.SendResult(&mrz), 26);
  EXPECT_EQ(log.count("IATA"), 0u);
  // Clears the server's log, so the check for no requests at the end covers the connected cases.
  ConnectNow();
  TResultContainer empty{};
  empty.result_type = 3;
  EXPECT_EQ(client.SendResult(&empty), 12);
  TResultContainer text = apitest::TextResult(17, {{51, kSpecimenMrz}});
  EXPECT_EQ(client.SendResult(&text), 81);
  EXPECT_EQ(log.count("Sending result to IATA: failure; error code: 81"), 1u);
  TDocBinaryInfo noSession{0, nullptr};
  TResultContainer chip{};
  chip.result_type = 104;
  chip.buffer = reinterpret_cast<uint8_t*>(&noSession);
  EXPECT_EQ(client.SendResult(&chip), 54);
  EXPECT_TRUE(server->Requests().empty());
  apitest::Release(mrz);
  apitest::Release(text);
}

TEST_F(IataTpsTest, TheSameResultIsSentOnce) {
  ConnectNow();
  TResultContainer mrz = apitest::TextResult(3, {{51, kSpecimenMrz}});
  tavrin_test::LogCapture log;
  EXPECT_EQ(client.SendResult(&mrz), 0);
  // The repeat is answered with 1 and logged as a failure, and the request count stays at one.
  EXPECT_EQ(client.SendResult(&mrz), 1);
  EXPECT_EQ(log.count("Sending result to IATA: failure; error code: 1"), 1u);
  EXPECT_EQ(server->Requests().size(), 1u);
  apitest::Release(mrz);
}

// The server's status 503 comes back as the answer of SendResult and also ends the connection. Had
// the refused text been remembered, the last SendResult would answer 1 and the data would be lost.
TEST_F(IataTpsTest, ARefusedResultIsNotRememberedAndTheClientReconnects) {
  ConnectNow();
  TResultContainer mrz = apitest::TextResult(3, {{51, kSpecimenMrz}});
  server->Answer(503);
  EXPECT_EQ(client.SendResult(&mrz), 503);
  EXPECT_FALSE(client.connected);
  server->Answer(200);
  // The announcement goes out again although it was sent before, and the
  // refused message is sent again.
  client.Connect();
  ASSERT_TRUE(client.connected);
  EXPECT_EQ(client.SendResult(&mrz), 0);
  // The log was not emptied after the refusal, so it shows the refused message, the new
  // announcement and the message sent again.
  const std::vector<std::string> bodies = server->Bodies();
  const std::string message = OcrMessage(
      "#1I<UTOD231458907<<<<<<<<<<<<<<<#27408122F1204159UTO<<<<<<<<<<<6#3ERIKSSON<<ANNA<MARIA<<<<<<<<<<");
  EXPECT_EQ(bodies, (std::vector<std::string>{message, PythonCompact(kAnnouncement), message}));
  apitest::Release(mrz);
}

TEST_F(IataTpsTest, ASecondResultConnectsFirstAfterAFailure) {
  ConnectNow();
  Barcodes barcode(4, {"first", "second"});
  // This path serves both announcements and results, so everything fails from here on.
  server->Answer(500, "{}", 0, "/tps");
  TResultContainer c = barcode.container();
  // The first module fails and disconnects; the second announces first and
  // fails as well.
  EXPECT_EQ(client.SendResult(&c), 500);
  const std::vector<std::string> bodies = server->Bodies();
  EXPECT_EQ(bodies, (std::vector<std::string>{BarcodeMessage("0", "Zmlyc3Q="), PythonCompact(kAnnouncement),
                                               BarcodeMessage("0", "c2Vjb25k")}));
}

TEST_F(IataTpsTest, OfflineMessagesWithoutAConnection) {
  EXPECT_FALSE(client.connected);
  EXPECT_EQ(client.GoOffline(), 0);
  EXPECT_EQ(server->Bodies(), OfflineMessages());
  // Sent every time: they pass no filter.
  server->Forget();
  EXPECT_EQ(client.GoOffline(), 0);
  EXPECT_EQ(server->Bodies(), OfflineMessages());

  // Without a usable address both calls answer 26, the same number as a result without a
  // connection. A url that is a number counts as no address.
  IataTps unset;
  EXPECT_EQ(unset.GoOffline(), 26);
  EXPECT_EQ(unset.Send("{}"), 26);
  unset.SetSettings(R"({"url": 5})");
  EXPECT_EQ(unset.GoOffline(), 26);
}

TEST_F(IataTpsTest, ShutdownReportsOfflineAndForgetsEverything) {
  ConnectNow();
  TResultContainer mrz = apitest::TextResult(3, {{51, kSpecimenMrz}});
  EXPECT_EQ(client.SendResult(&mrz), 0);
  server->Forget();
  // The offline messages need the address, so they must go out before the settings are dropped;
  // the server receiving all three shows that order.
  client.Shutdown();
  EXPECT_FALSE(client.connected);
  EXPECT_FALSE(client.running);
  EXPECT_TRUE(client.Settings().empty());
  EXPECT_EQ(server->Bodies(), OfflineMessages());
  apitest::Release(mrz);
}

// The client inside the main object: its connector thread and the reader.
class TravelDataObjectTest : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    server = std::make_unique<RecordingServer>(Path(""));
    ASSERT_GT(server->Port(), 0);
  }
  void TearDown() override {
    // The object with its connector thread belongs to the base class and is torn down first, while
    // the server it may still be talking to is running.
    ApiTest::TearDown();
    server.reset();
  }
  // Handing over the settings is all it takes: no test here calls Connect, the connector thread
  // makes the announcement.
  int32_t Configure() {
    const std::string text =
        R"({"iata": {"url": ")" + server->Url("/tps") + R"(", "bgrdata": {"desk": 3}}})";
    return object->SetExternalJson(text.c_str());
  }
  // Polls every 10 ms and reads the flag once more after the loop, so a connection made right at
  // the deadline still counts.
  static bool WaitConnected(IataTps& client, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!client.connected && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return client.connected;
  }

  servicetest::DataTransfer transfer;
  std::unique_ptr<RecordingServer> server;
};

// The connector announces itself again once a second while the service is
// down; the wait below only guards against a hang (the test server is a
// Python process, slow to answer on a loaded machine), how soon it
// reconnects is no matter for a test.
TEST_F(TravelDataObjectTest, AServiceDownThenUpIsReconnectedByTheConnectorsNextAnnouncement) {
  // Set before Configure, since the connector may announce as soon as it has the settings.
  server->Answer(503);
  ASSERT_EQ(Configure(), 0);
  // Waits until a request has met the 503; switching to 200 earlier could let the very first
  // announcement succeed and leave nothing to reconnect.
  ASSERT_TRUE(server->WaitFor(1, std::chrono::milliseconds(10000)));
  EXPECT_FALSE(object->TravelData().connected);
  server->Answer(200);
  EXPECT_TRUE(WaitConnected(object->TravelData(), std::chrono::milliseconds(15000)));
  EXPECT_GE(server->Requests().size(), 2u) << "connected by an announcement of its own";
}

TEST_F(TravelDataObjectTest, DisconnectingTheReaderReportsTheReadersOffline) {
  server->Answer(200);
  AddReader(0);
  ASSERT_EQ(Configure(), 0);
  // The connection has to stand before the reader goes, otherwise the later check for a lost
  // connection would prove nothing.
  ASSERT_TRUE(WaitConnected(object->TravelData(), std::chrono::milliseconds(3000)));
  server->Forget();
  object->DisconnectDevice(0);
  EXPECT_FALSE(object->TravelData().connected);
  std::vector<std::string> bodies = server->Bodies();
  // The connector may announce again right away; the offline messages come
  // in their order.
  std::erase(bodies, PythonCompact(R"({"desk":3})"));
  // The size is checked first, as the range of three below would otherwise run past the end.
  ASSERT_GE(bodies.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(bodies.begin(), bodies.begin() + 3), OfflineMessages());
}

}  // namespace
