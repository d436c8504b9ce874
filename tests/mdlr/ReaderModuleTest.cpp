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
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"
#include "modularity/ModuleRegistration.h"
#include "RFIDSDKLib/rfid_records.h"
#include "results/records/visual_field_records.h"

#include <openssl/evp.h>

using EncryptionLib::CurveType;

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
    // The binary value as the byte vector it holds (C++20 finds two
    // comparisons of the wrapper with a vector).
    const std::vector<uint8_t>& key = json.at("security").at("key").get_binary();
    EXPECT_EQ(key, data->eDeviceKey);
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
  EXPECT_EQ(reader.Call(15300, R"({"mDLR":{"deviceEngagement":{"type":1}}})", nullptr, &text), 2);  // no chip
  EXPECT_EQ(reader.Call(206, "{}"), 0);
}

// A chip module answering 12528 from a script of answers, keeping the
// commands it was sent.
struct FakeChip : moduleprocessgl::IProcessFunction {
  FakeChip() : IProcessFunction({12528}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList**,
              char**) override {
    if (command != 12528) return 1;
    auto* record = reinterpret_cast<TRFIDRawApdu*>(const_cast<TResultContainerList*>(input));
    sent.emplace_back(record->Command, record->Command + record->CommandLength);
    if (responder) {
      answer = responder(sent.back());
    } else {
      if (answers.empty()) return 0x80010002;
      answer = answers.front();
      answers.erase(answers.begin());
    }
    record->StatusWord = static_cast<uint16_t>((answer[answer.size() - 2] << 8) | answer.back());
    record->ResponseLength = static_cast<uint32_t>(answer.size() - 2);
    record->Response = answer.data();
    return 1;
  }
  static inline std::function<Bytes(const Bytes&)> responder;
  static inline std::vector<Bytes> sent;
  static inline std::vector<Bytes> answers;
  static inline Bytes answer;
};

TEST(ReaderRetrieval, NfcCommandsAndAnswers) {
  Bytes data53 = {0x53, 0x81, 0x90};
  for (int i = 0; i < 0x90; ++i) data53.push_back(static_cast<uint8_t>(i));
  const struct {
    uint32_t cmdMax;
    uint32_t respMax;
    size_t messageSize;
    std::vector<Bytes> answers;  // after the SELECT's and chained ENVELOPEs' 90 00
    std::vector<std::pair<uint8_t, size_t>> envelopes;  // CLA and Lc
    std::vector<std::string> getResponses;  // hex
    size_t answerSize;
    uint8_t answerFirst;
    const char* failure;
  } cases[] = {
      {255, 65535, 600, {{0x61, 0x00}, {0x53, 0x02, 0xAA, 0xBB, 0x90, 0x00}}, {{0x10, 245}, {0x10, 241}, {0x00, 118}},
       {"00c0000000ffff"}, 2, 0xAA, nullptr},
      // The data object's header split over the last ENVELOPE's answer and
      // GET RESPONSE's: taken off the whole answer.
      {255, 256, 10, {{0x53, 0x61, 0x05}, {0x04, 1, 2, 3, 4, 0x90, 0x00}}, {{0x00, 14}}, {"00c00000000005"}, 4, 1,
       nullptr},
      {255, 256, 100, {[&] { Bytes b = data53; b.push_back(0x61); b.push_back(0x10); return b; }(),
                       {1, 2, 3, 0x90, 0x00}}, {{0x00, 104}}, {"00c00000000010"}, 0x90 + 3, 0, nullptr},
      {255, 256, 10, {{0x53, 0x02, 7, 8, 0x90, 0x00}}, {{0x00, 14}}, {}, 2, 7, nullptr},
      {255, 256, 10, {{0x6A, 0x82}}, {{0x00, 14}}, {}, 0, 0, nullptr},
      {14, 256, 10, {}, {}, {}, 0, 0, "unsupported NFC command length"},
      {266, 256, 10, {}, {}, {}, 0, 0, "unsupported NFC command length"},
      {255, 256, 10, {{0x61, 0x05}}, {{0x00, 14}}, {"00c00000000005"}, 0, 0, "error while transferring data via NFC"},
  };
  FakeChip::responder = nullptr;
  const auto id = Orchestrator::Instance().RegisterModule<FakeChip>();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cmdMax << " " << c.messageSize);
    FakeChip::sent.clear();
    FakeChip::answers.assign(1 + c.envelopes.size() - (c.envelopes.empty() ? 0 : 1), Bytes{0x90, 0x00});
    FakeChip::answers.insert(FakeChip::answers.end(), c.answers.begin(), c.answers.end());
    DeviceRetrievalMethods methods =
        deviceRetrievalMethodsFromJson({{1, 1, {{"0", c.cmdMax}, {"1", c.respMax}}}});
    Bytes message(c.messageSize);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7);
    Bytes answer;
    const std::string failure = Failure([&] { answer = DeviceRetrievalNFC().execute(methods, message); });
    if (c.failure != nullptr) {
      EXPECT_EQ(failure, c.failure);
    } else {
      EXPECT_EQ(failure, "no failure");
      EXPECT_EQ(answer.size(), c.answerSize);
      if (!answer.empty()) EXPECT_EQ(answer[0], c.answerFirst);
    }
    if (c.envelopes.empty()) {
      EXPECT_TRUE(FakeChip::sent.empty());
      continue;
    }
    ASSERT_GE(FakeChip::sent.size(), 1 + c.envelopes.size());
    EXPECT_EQ(Hex(FakeChip::sent[0]), "00a4040c07a0000002480400");
    Bytes carried;
    for (size_t i = 0; i < c.envelopes.size(); ++i) {
      const Bytes& command = FakeChip::sent[1 + i];
      EXPECT_EQ(command[0], c.envelopes[i].first);
      EXPECT_EQ(command[1], 0xC3);
      EXPECT_EQ(command[4], c.envelopes[i].second);
      const bool last = i + 1 == c.envelopes.size();
      EXPECT_EQ(command.size(), 5u + c.envelopes[i].second + (last ? 1 : 0));
      if (last) EXPECT_EQ(command.back(), std::min<uint32_t>(c.respMax, 255));
      carried.insert(carried.end(), command.begin() + 5, command.begin() + 5 + c.envelopes[i].second);
    }
    Bytes expected{0x53, 0x82, static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
    expected.insert(expected.end(), message.begin(), message.end());
    EXPECT_EQ(carried, expected);
    std::vector<std::string> gets;
    for (size_t i = 1 + c.envelopes.size(); i < FakeChip::sent.size(); ++i) gets.push_back(Hex(FakeChip::sent[i]));
    EXPECT_EQ(gets, c.getResponses);
  }
  Orchestrator::Instance().Unregister(id);
}

// A Type 4 Tag holding an NDEF message: the NDEF application, CC (MLe and
// the NDEF file's size as given) and the NDEF file.
struct Type4Tag {
  Bytes cc;
  Bytes file;
  Bytes* selected = nullptr;
  Bytes operator()(const Bytes& c) {
    const std::string hex = Hex(c);
    if (hex == "00a4040007d2760000850101") return {0x90, 0x00};
    if (hex == "00a4000c02e103") { selected = &cc; return {0x90, 0x00}; }
    if (hex == "00a4000c02e104") { selected = &file; return {0x90, 0x00}; }
    if (c.size() == 5 && c[1] == 0xB0 && selected != nullptr) {
      const size_t offset = (size_t{c[2]} << 8) | c[3];
      Bytes out;
      for (size_t i = offset; i < offset + c[4] && i < selected->size(); ++i) out.push_back((*selected)[i]);
      out.push_back(0x90);
      out.push_back(0x00);
      return out;
    }
    return {0x6D, 0x00};
  }
};

Bytes CapabilityContainer(uint16_t mle, uint16_t fileSize) {
  return {0x00, 0x0F, 0x20, static_cast<uint8_t>(mle >> 8), static_cast<uint8_t>(mle), 0x00, 0xFF, 0x04, 0x06,
          0xE1, 0x04, static_cast<uint8_t>(fileSize >> 8), static_cast<uint8_t>(fileSize), 0x00, 0xFF};
}

TEST(ReaderEngagement, NfcStaticHandover) {
  // Annex D's Handover Select: the first element of the transcript's
  // handover.
  const Bytes transcriptBytes = AnnexD("SESSION_TRANSCRIPT_BYTES");
  const CborItem transcript = [&] {
    const std::string inner = CborItem::DecodeOrThrow(transcriptBytes.data(), transcriptBytes.size()).asBytes();
    return CborItem::DecodeOrThrow(inner);
  }();
  const std::string hsText = transcript.at(2).at(0).asBytes();
  const Bytes hs(hsText.begin(), hsText.end());
  const std::string deText = transcript.at(0).asBytes();
  const Bytes deviceEngagement(deText.begin(), deText.end());
  Bytes file{static_cast<uint8_t>(hs.size() >> 8), static_cast<uint8_t>(hs.size())};
  file.insert(file.end(), hs.begin(), hs.end());
  Bytes bad = file;
  bad[1] = static_cast<uint8_t>(bad[1] + 8);  // NLEN past the file's end

  const struct {
    Bytes cc;
    Bytes file;
    const char* failure;
  } cases[] = {
      {CapabilityContainer(0x3B, static_cast<uint16_t>(file.size())), file, nullptr},
      {CapabilityContainer(0xFF, 0x1000), file, nullptr},
      {CapabilityContainer(0, 0x1000), file, "could not perform device engagement via NFC"},
      {CapabilityContainer(0xFF, static_cast<uint16_t>(file.size())), bad, "could not perform device engagement via NFC"},
      {CapabilityContainer(0xFF, 0x1000), bad, "could not perform device engagement via NFC"},
      {CapabilityContainer(0xFF, 0x1000), Bytes(file.begin(), file.begin() + 40),
       "could not perform device engagement via NFC"},
  };
  struct Reset {
    Orchestrator::ModuleId id = Orchestrator::Instance().RegisterModule<FakeChip>();
    ~Reset() {
      FakeChip::responder = nullptr;
      Orchestrator::Instance().Unregister(id);
    }
  } reset;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure ? c.failure : "served");
    FakeChip::sent.clear();
    Type4Tag tag{c.cc, c.file};
    FakeChip::responder = std::ref(tag);
    std::unique_ptr<DeviceEngagementData> data;
    const std::string failure = Failure([&] { data = DeviceEngagementNFC().execute({}); });
    if (c.failure != nullptr) {
      EXPECT_EQ(failure, c.failure);
      continue;
    }
    EXPECT_EQ(failure, "no failure");
    if (!data) continue;
    EXPECT_EQ(Hex(FakeChip::sent.at(0)), "00a4040007d2760000850101");
    EXPECT_EQ(Hex(FakeChip::sent.at(1)), "00a4000c02e103");
    EXPECT_EQ(Hex(FakeChip::sent.at(3)), "00a4000c02e104");
    EXPECT_EQ(Hex(FakeChip::sent.at(4)), "00b0000002");
    EXPECT_EQ(data->deviceEngagementBytes, deviceEngagement);
    EXPECT_EQ(data->handoverBytes, encodeNfcHandover(hs));
    EXPECT_EQ(Hex(data->handoverBytes).substr(Hex(data->handoverBytes).size() - 2), "f6");
    // Annex D's engagement names no method of its own: the carrier gives
    // the only one.
    ASSERT_EQ(data->deviceRetrievalMethods.size(), 1u);
    const auto& ble = static_cast<const DeviceRetrievalMethodBLE&>(*data->deviceRetrievalMethods.back());
    EXPECT_EQ(ble.type, 2);
    EXPECT_TRUE(ble.clientModeSupport);
    EXPECT_FALSE(ble.serverModeSupport);
    EXPECT_TRUE(ble.serverModeUUID.empty());
    // Annex D's OOB record carries the address and role, no UUID.
    EXPECT_TRUE(ble.clientModeUUID.empty());
  }
}

TEST(ReaderModule, UnavailableRoutesFailBeforeAnyExchange) {
  EXPECT_EQ(Failure([&] { DeviceRetrievalNFC().execute({}, {1}); }), "data retrieval via NFC is not supported by the mDL");
  ServerRetrievalMap servers;
  EXPECT_EQ(Failure([&] { ServerRetrievalWebAPI().execute({1}, servers); }), "invalid unordered_map<K, T> key");
  servers[ServerRetrievalMethod::WebApi] = {1, "https://w.test", "t"};
  EXPECT_EQ(Failure([&] { ServerRetrievalWebAPI().execute(nlohmann::json::array(), servers); }), "invalid docRequests");
  // No data-transfer module answers the request here.
  EXPECT_EQ(Failure([&] { ServerRetrievalWebAPI().execute({1}, servers); }),
            "could not get a valid response from the service");
}

// SessionData sealing a DeviceResponse under SKDevice with the first device
// IV (identifier 1, counter 1).
Bytes SealSessionData(const EncryptionLib::SecretBytes& key, const Bytes& plain) {
  const uint8_t iv[12] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes sealed(plain.size() + 16);
  int n = 0;
  int total = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, sealed.data(), &n, plain.data(), static_cast<int>(plain.size())), 1);
  total = n;
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, sealed.data() + total, &n), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + plain.size()), 1);
  EVP_CIPHER_CTX_free(ctx);
  codeconvertor::CborWriter writer;
  writer.map(1).text("data").bytes(sealed);
  const std::string encoded = writer.str();
  return Bytes(encoded.begin(), encoded.end());
}

// The holder's device as peripheral server on the loopback stack, answering
// the SessionEstablishment with its SessionData: as made, and with one bit
// of the device MAC flipped (the issuer data still verify).
// The bytes of the parsed-response container, all of them: the compact JSON
// text and nothing after it (its byte-array form is the text as it is).
std::string ParsedResponseBytes(const TResultContainer& c) {
  return std::string(reinterpret_cast<const char*>(c.buffer), c.buf_length);
}

TEST(ReaderModule, RetrievalOverTheBleLoopback) {
  namespace bt = datatransfer::bluetooth;
  const auto folder = DataDir() / "holder" / "p256-ble-server";
  std::ifstream in(folder / "manifest.json");
  const nlohmann::json manifest = nlohmann::json::parse(in);
  const Bytes d = FromHex(manifest.at("readerKeyD").get<std::string>());
  setReaderKeySourceForTesting([d](CurveType curve) { return KeyPairFromScalar(curve, d); });
  SetFilePathFunction(&AnswerFromDataDir);
  const Bytes engagement = ReadFile(folder / "engagement.cbor");
  const Bytes responseBytes = ReadFile(folder / "device_response.cbor");
  const EncryptionLib::SecretBytes skDevice = [&] {
    const CborItem decoded = CborItem::DecodeOrThrow(engagement.data(), engagement.size());
    const std::string key = decoded.get("1").at(1).asBytes();
    return MdlReaderSession::create(Bytes(key.begin(), key.end()), engagement, {}).skDevice();
  }();

  const struct {
    bool wrongMac;
    bool verified;
    bool noDocuments;  // a response holding no document at all
  } cases[] = {{false, true, false}, {true, false, false}, {false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noDocuments ? "no documents" : c.wrongMac ? "wrong MAC" : "as made");
    Bytes plain = responseBytes;
    if (c.noDocuments) {
      codeconvertor::CborWriter writer;
      writer.map(3).text("version").text("1.0").text("documents").array(0).text("status").uint(0);
      plain.assign(writer.str().begin(), writer.str().end());
    }
    if (c.wrongMac) {
      const Bytes mac = DeviceResponse::fromBytes(plain).documents.at(0).deviceSigned.deviceAuth.mac;
      const auto at = std::search(plain.begin(), plain.end(), mac.begin(), mac.end());
      ASSERT_NE(at, plain.end());
      at[5] ^= 0x80;
    }
    const Bytes sessionData =
        c.wrongMac || c.noDocuments ? SealSessionData(skDevice, plain) : ReadFile(folder / "session_data.cbor");

    const uint16_t mtu = 185;
    Bytes received;
    const bt::PeripheralInfo gatt{manifest.at("serviceUUID").get<std::string>(), kBleStateUUID,
                                  kBleClient2ServerUUID, kBleServer2ClientUUID};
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

    ChipModule chip({ReadFile(folder / "iaca.der")});
    FixedClock clock(At(manifest.at("checkedAt").get<std::string>()));
    Reader reader;
    char* text = nullptr;
    ASSERT_EQ(reader.Call(15300, EngageRequest(QrText(engagement)), nullptr, &text), 0);
    // Both members given: the device retrieval runs.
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
    if (c.noDocuments) {
      // The raw and parsed responses only, the latter not verified.
      ASSERT_EQ(output->Count, 2u);
      EXPECT_EQ(output->List[0].result_type, 120u);
      EXPECT_EQ(output->List[1].result_type, 121u);
      const nlohmann::json parsed = nlohmann::json::parse(reinterpret_cast<const char*>(output->List[1].buffer));
      EXPECT_EQ(parsed.at("verified"), false);
      EXPECT_EQ(ParsedResponseBytes(output->List[1]), parsed.dump());
      common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance.reset();
      continue;
    }
    ASSERT_EQ(output->Count, 4u);
    const uint32_t types[] = {120, 121, 102, 103};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(output->List[i].result_type, types[i]);
    EXPECT_EQ(Bytes(output->List[0].buffer, output->List[0].buffer + output->List[0].buf_length), plain);
    const nlohmann::json parsed = nlohmann::json::parse(reinterpret_cast<const char*>(output->List[1].buffer));
    EXPECT_EQ(parsed.at("verified"), c.verified);
    EXPECT_EQ(ParsedResponseBytes(output->List[1]), parsed.dump());
    const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(output->List[2].buffer);
    ASSERT_NE(fields->FindField(8), nullptr);
    EXPECT_EQ((fields->FindField(8)->Validity & kValidityDigestNotConfirmed) != 0, c.wrongMac);
    // The holder's containers stay until the next engagement.
    EXPECT_EQ(reader.Call(15301, request, &output), 4);
    common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance.reset();
  }
  setReaderKeySourceForTesting(nullptr);
  SetFilePathFunction(nullptr);
}

}  // namespace
