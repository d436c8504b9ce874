// The reader module through the orchestrator: engagement by QR text (Annex D
// and the simulated holder), the option records and method lists, the
// command states, and a retrieval over the Bluetooth LE loopback against the
// holder's peripheral-server fixture.
#include "MdlTestSupport.h"
#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/bluetooth/BleLoopback.h"
#include "datatransfer/bluetooth/DataTransferSimpleBLE.h"
#include "mdlr/MDLReaderProcess.h"
#include "mdlr/MdlRetrieval.h"
#include "mdlr/MdlSession.h"
#include "modularity/ModuleRegistration.h"

using namespace mdl_test;
using namespace mdlr;

namespace {

using Orchestrator = common::modularity::ModuleOrchestrator;

std::string QrText(const Bytes& engagement) {
  std::string text = encodeBase64UrlPadded(engagement);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "mdoc:" + text;
}

std::string EngageRequest(const std::string& qr) {
  return nlohmann::json{{"mDLR", {{"deviceEngagement", {{"type", 0}, {"dataQR", qr}}}}}}.dump();
}

// The reader module registered with the orchestrator for one test.
struct Reader {
  Reader() { id = Orchestrator::Instance().RegisterModule<MDLReaderProcess>(); }
  ~Reader() { Orchestrator::Instance().Unregister(id); }
  int Call(int command, const std::string& json, TResultContainerList** output = nullptr, char** text = nullptr) {
    return Orchestrator::Instance().Call(command, nullptr, json.c_str(), output, text);
  }
  Orchestrator::ModuleId id = 0;
};

std::string Failure(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

TEST(ReaderEngagement, AnnexDQrText) {
  const Bytes engagement = AnnexD("DEVICE_ENGAGEMENT");
  for (const std::string& qr : {QrText(engagement), std::string("mdoc:") + encodeBase64UrlPadded(engagement)}) {
    SCOPED_TRACE(qr);
    DeviceEngagementQR method;
    const auto data = method.execute({{"dataQR", qr}});
    EXPECT_EQ(data->version, "1.0");
    EXPECT_EQ(data->cipherSuiteIdentifier, 1);
    EXPECT_EQ(Hex(data->eDeviceKey).substr(0, 22), "a4010220012158205a88d1");
    EXPECT_EQ(data->deviceEngagementBytes, engagement);
    EXPECT_TRUE(data->handoverBytes.empty());
    EXPECT_TRUE(data->serverRetrievalMethods.empty());
    ASSERT_EQ(data->deviceRetrievalMethods.size(), 1u);
    const auto& ble = static_cast<const DeviceRetrievalMethodBLE&>(*data->deviceRetrievalMethods[0]);
    EXPECT_EQ(ble.type, 2);
    EXPECT_FALSE(ble.serverModeSupport);
    EXPECT_TRUE(ble.clientModeSupport);
    EXPECT_EQ(Hex(decodeBase64Url(ble.clientModeUUID)), "45efef742b2c4837a9a3b0e1d05a6917");
    EXPECT_TRUE(ble.serverModeUUID.empty());
    const nlohmann::json json = deviceEngagementToJson(*data);
    EXPECT_EQ(json.size(), 4u);
    EXPECT_TRUE(json.at("serverRetrievalMethods").is_null());
    EXPECT_EQ(json.at("version"), "1.0");
    EXPECT_EQ(json.at("security").at("cipherSuiteID"), 1);
    EXPECT_EQ(json.at("security").at("key").get_binary(), data->eDeviceKey);
    EXPECT_EQ(json.at("deviceRetrievalMethods").at(0).at("clientModeSupport"), true);
    // Its device only acts as central client: the reader would have to be
    // the peripheral server.
    EXPECT_EQ(Failure([&] { DeviceRetrievalBLE().execute(data->deviceRetrievalMethods, {1, 2}); }),
              "BLEServer is not supported");
  }
}

TEST(ReaderEngagement, QrTextFailures) {
  const std::string good = QrText(AnnexD("DEVICE_ENGAGEMENT"));
  const struct {
    nlohmann::json request;
    const char* message;  // null: any failure
  } cases[] = {
      {{{"dataQR", ""}}, "QR data is empty"},
      {{{"dataQR", "mdoc"}}, "URI in QR data is incorrect"},
      {{{"dataQR", "MDOC:" + good.substr(5)}}, "URI in QR data is incorrect"},
      {{{"dataQR", "mdoc:"}}, "QR data only contains a URI"},
      {{{"dataQR", good + "+"}}, "could not decode QR data"},
      {{{"dataQR", good.substr(0, 9) + " " + good.substr(9)}}, "could not decode QR data"},
      {{{"dataQR", "mdoc:=AAA"}}, "could not decode QR data"},
      {{{"dataQR", good.substr(0, good.size() / 2)}}, nullptr},  // truncated: the CBOR decoder's failure
      {{{"dataQR", 7}}, "[json.exception.type_error.302] type must be string, but is number"},
      {nlohmann::json::object(), "[json.exception.out_of_range.403] key 'dataQR' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const std::string message = Failure([&] { DeviceEngagementQR().execute(c.request); });
    if (c.message == nullptr)
      EXPECT_NE(message, "no failure");
    else
      EXPECT_EQ(message, c.message);
  }
}

TEST(ReaderOptions, ServerRetrievalOptions) {
  const struct {
    nlohmann::json engagement;
    size_t entries;
    const char* json;  // serverRetrievalMethodsToJson, or the failure
  } cases[] = {
      {{{"0", "1.0"}}, 0, "null"},
      {{{"3", {{"oidc", {1, "https://a.test", "t"}}}}}, 1,
       R"({"oidc":{"issuerURL":"https://a.test","token":"t","version":1}})"},
      {{{"3", {{"webApi", {2, "https://w.test", "x"}}, {"other", 1}}}}, 1,
       R"({"webApi":{"issuerURL":"https://w.test","token":"x","version":2}})"},
      {{{"3", {1, 2}}}, 0, "null"},
      {{{"3", {{"webApi", {"1", "u", "t"}}}}}, 0, "[json.exception.type_error.302] type must be number, but is string"},
      {{{"3", {{"webApi", 5}}}}, 0,
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with number"},
      {nlohmann::json::array(), 0, "[json.exception.type_error.306] cannot use value() with array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engagement.dump());
    try {
      const ServerRetrievalMap map = serverRetrievalOptionsFromJson(c.engagement);
      EXPECT_EQ(map.size(), c.entries);
      EXPECT_EQ(serverRetrievalMethodsToJson(map).dump(), c.json);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.json);
    }
  }
  DeviceRetrievalMethodNFC nfc;
  nfc.type = 1;
  nfc.version = 1;
  nfc.cmdMaxLength = 255;
  nfc.respMaxLength = 65535;
  EXPECT_EQ(nfcRetrievalMethodToJson(nfc).dump(), R"({"cmdMaxLength":255,"respMaxLength":65535,"type":1,"version":1})");
  EXPECT_EQ(securityToJson(1, {1, 2}).dump(), R"({"cipherSuiteID":1,"key":{"bytes":[1,2],"subtype":null}})");
}

TEST(ReaderOptions, DeviceRetrievalMethodLists) {
  const std::string uuid = encodeBase64UrlPadded(Bytes(16, 0xab));
  const struct {
    nlohmann::json methods;
    const char* json;  // deviceRetrievalMethodsToJson (not compared when null), or the failure
    const char* handler;  // failure of the BLE retrieval with no transport registered
  } cases[] = {
      {{{2, 1, {{"0", true}, {"1", false}, {"10", uuid}}}},
       nullptr, "no bluetooth implementation available"},
      {{{2, 1, {{"0", true}, {"1", true}, {"10", uuid}, {"11", uuid}}}}, nullptr,
       "no bluetooth implementation available"},
      {{{2, 1, {{"0", false}, {"1", true}, {"11", uuid}}}}, nullptr, "BLEServer is not supported"},
      {{{2, 1, {{"0", true}, {"1", false}}}}, "mode support is declared but UUID for the mode is missing", nullptr},
      {{{2, 1, {{"0", false}, {"1", false}}}}, "neither server nor client mode is supported for BLE", nullptr},
      {{{3, 1, {{"0", 1}}}}, "[]", "data retrieval via BLE is not supported by the mDL"},
      {{{1, 1, {{"0", 255}, {"1", 256}}}}, R"([{"cmdMaxLength":255,"respMaxLength":256,"type":1,"version":1}])",
       "data retrieval via BLE is not supported by the mDL"},
      {{{1, 1, {{"0", 255}}}}, "[json.exception.out_of_range.403] key '1' not found", nullptr},
      {{{2, 1, 7}}, "[json.exception.type_error.304] cannot use at() with number", nullptr},
      {{5}, "[json.exception.type_error.305] cannot use operator[] with a numeric argument with number", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.methods.dump());
    try {
      const DeviceRetrievalMethods methods = deviceRetrievalMethodsFromJson(c.methods);
      nlohmann::json written;
      deviceRetrievalMethodsToJson(written, methods);
      if (c.json != nullptr) EXPECT_EQ(written.dump(), c.json);
      if (c.handler != nullptr)
        EXPECT_EQ(Failure([&] { DeviceRetrievalBLE().execute(methods, {1}); }), c.handler);
      else
        ADD_FAILURE() << "read without failure";
    } catch (const std::exception& e) {
      ASSERT_NE(c.json, nullptr);
      EXPECT_EQ(std::string(e.what()), c.json);
    }
  }
  DeviceRetrievalMethods withNull;
  withNull.push_back(nullptr);
  nlohmann::json target;
  EXPECT_EQ(Failure([&] { deviceRetrievalMethodsToJson(target, withNull); }),
            "to_json: DeviceRetrievalMethod was nullptr");
}

TEST(ReaderModule, CommandStates) {
  Reader reader;
  char* text = nullptr;
  TResultContainerList* output = nullptr;
  const std::string retrieve =
      R"({"mDLR":{"dataRetrieval":{"docRequests":[],"deviceRetrieval":{"type":2}}}})";
  const std::string server =
      R"({"mDLR":{"dataRetrieval":{"docRequests":[{"a":1}],"serverRetrieval":{"type":0}}}})";
  EXPECT_EQ(reader.Call(205, "{}"), 0);
  EXPECT_EQ(reader.Call(15301, retrieve, &output), 4);
  EXPECT_EQ(reader.Call(15300, "{}", nullptr, &text), 2);  // no mDLR
  EXPECT_EQ(reader.Call(15300, EngageRequest("mdoc:"), nullptr, &text), 2);
  EXPECT_EQ(reader.Call(15300, EngageRequest(QrText(AnnexD("DEVICE_ENGAGEMENT"))), nullptr, &text), 0);
  ASSERT_NE(text, nullptr);
  const nlohmann::json answer = nlohmann::json::parse(text);
  EXPECT_EQ(answer.at("deviceEngagement").at("version"), "1.0");
  EXPECT_EQ(answer.at("deviceEngagement").at("security").at("key").at("subtype"), nullptr);
  // Annex D's device is central client only: no retrieval over BLE, no
  // server named; both fail and may be repeated with the same engagement.
  EXPECT_EQ(reader.Call(15301, retrieve, &output), 2);
  EXPECT_EQ(reader.Call(15301, server, &output, &text), 2);
  EXPECT_EQ(reader.Call(15301, R"({"mDLR":{"dataRetrieval":{"docRequests":[],"deviceRetrieval":{"type":3}}}})",
                        &output), 2);
  EXPECT_EQ(reader.Call(15301, R"({"mDLR":{"dataRetrieval":{"docRequests":[],"deviceRetrieval":{"type":1}}}})",
                        &output), 2);
  // An unsupported engagement type drops the kept engagement.
  EXPECT_EQ(reader.Call(15300, R"({"mDLR":{"deviceEngagement":{"type":2}}})", nullptr, &text), 2);
  EXPECT_EQ(reader.Call(15301, retrieve, &output), 4);
  EXPECT_EQ(reader.Call(15300, R"({"mDLR":{"deviceEngagement":{"type":1}}})", nullptr, &text), 2);
  EXPECT_EQ(reader.Call(206, "{}"), 0);
}

TEST(ReaderModule, UnavailableRoutesFailBeforeAnyExchange) {
  DeviceRetrievalMethods methods = deviceRetrievalMethodsFromJson({{1, 1, {{"0", 255}, {"1", 256}}}});
  EXPECT_EQ(Failure([&] { DeviceRetrievalNFC().execute(methods, {1}); }), "data retrieval via NFC is not available");
  EXPECT_EQ(Failure([&] { DeviceRetrievalNFC().execute({}, {1}); }), "data retrieval via NFC is not supported by the mDL");
  ServerRetrievalMap servers;
  EXPECT_EQ(Failure([&] { ServerRetrievalWebAPI().execute({1}, servers); }), "invalid unordered_map<K, T> key");
  servers[ServerRetrievalMethod::WebApi] = {1, "https://w.test", "t"};
  EXPECT_EQ(Failure([&] { ServerRetrievalWebAPI().execute(nlohmann::json::array(), servers); }), "invalid docRequests");
  EXPECT_EQ(Failure([&] { ServerRetrievalWebAPI().execute({1}, servers); }),
            "data retrieval via the web service is not available");
  EXPECT_EQ(Failure([] { DeviceEngagementNFC().execute({}); }), "device engagement via NFC is not available");
}

// The holder's device as peripheral server on the loopback stack, answering
// the SessionEstablishment with its SessionData fixture.
TEST(ReaderModule, RetrievalOverTheBleLoopback) {
  namespace bt = datatransfer::bluetooth;
  const auto folder = DataDir() / "holder" / "p256-ble-server";
  std::ifstream in(folder / "manifest.json");
  const nlohmann::json manifest = nlohmann::json::parse(in);
  const Bytes d = FromHex(manifest.at("readerKeyD").get<std::string>());
  setReaderKeySourceForTesting([d](EncryptionLib::CurveType curve) { return KeyPairFromScalar(curve, d); });
  SetFilePathFunction(&AnswerFromDataDir);
  const Bytes sessionData = ReadFile(folder / "session_data.cbor");

  const uint16_t mtu = 185;
  Bytes received;
  const bt::PeripheralInfo gatt{manifest.at("serviceUUID").get<std::string>(), kBleStateUUID, kBleClient2ServerUUID,
                                kBleServer2ClientUUID};
  auto peripheral = std::make_shared<bt::BleLoopbackPeripheral>(
      "holder", std::vector<std::string>{gatt.serviceUUID}, gatt, mtu, [&](const Bytes& message) {
        received = message;
        return bt::SplitIntoChunks(sessionData, mtu);
      });
  auto central = std::make_shared<bt::BleLoopbackCentral>();
  central->peripherals = {peripheral};
  auto transfer = std::make_shared<datatransfer::DataTransferProcess>();
  transfer->SetBluetooth(std::make_unique<bt::DataTransferSimpleBLE>(
      central, [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }));
  common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance = transfer;

  {
    ChipModule chip({ReadFile(folder / "iaca.der")});
    FixedClock clock(At(manifest.at("checkedAt").get<std::string>()));
    Reader reader;
    char* text = nullptr;
    std::string qr = QrText(ReadFile(folder / "engagement.cbor"));
    ASSERT_EQ(reader.Call(15300, EngageRequest(qr), nullptr, &text), 0);
    const std::string request = nlohmann::json{
        {"mDLR",
         {{"dataRetrieval",
           {{"deviceRetrieval", {{"type", 2}}},
            {"serverRetrieval", {{"type", 0}}},
            {"docRequests",
             {{{"docType", "org.iso.18013.5.1.mDL"},
               {"nameSpaces", {{"org.iso.18013.5.1", {{"family_name", true}, {"portrait", false}}}}}}}}}}}}}.dump();
    TResultContainerList* output = nullptr;
    ASSERT_EQ(reader.Call(15301, request, &output), 0);
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(received.empty());
    EXPECT_FALSE(peripheral->IsConnected());
    ASSERT_EQ(output->Count, 4u);
    const uint32_t types[] = {120, 121, 102, 103};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(output->List[i].result_type, types[i]);
    EXPECT_EQ(Bytes(output->List[0].buffer, output->List[0].buffer + output->List[0].buf_length),
              ReadFile(folder / "device_response.cbor"));
    const nlohmann::json parsed =
        nlohmann::json::parse(reinterpret_cast<const char*>(output->List[1].buffer));
    EXPECT_EQ(parsed.at("verified"), true);
    // The holder's containers stay until the next engagement.
    EXPECT_EQ(reader.Call(15301, request, &output), 4);
  }
  common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance.reset();
  setReaderKeySourceForTesting(nullptr);
  SetFilePathFunction(nullptr);
}

}  // namespace
