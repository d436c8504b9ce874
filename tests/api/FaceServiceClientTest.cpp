// The face-service client against a scripted local server through the
// library's data-transfer module: its settings in both JSON forms, the
// address of each request form, the probe, the transport statuses the
// comparison parser gets (time-out, server error, an untrusted and a
// trusted certificate), and the portrait bit of the main library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <rapidjson/document.h>

#include "FakeReaderFamily.h"
#include "PortraitFixtures.h"
#include "ServiceTestSupport.h"
#include "api/ApiTestSupport.h"
#include "api/FaceService.h"
#include "api/LibraryOptions.h"
#include "common/ScratchFolder.h"
#include "procmgr/face/ExtPortrait.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

namespace {

using common::container::RclHolder;
using servicetest::RecordingServer;

Json::Value Parsed(const std::string& text) { return rclhelp::jsonFromStdString(text); }

// The diagnose of the first element of the first check of the type.
int32_t FirstDiagnose(RclHolder& holder, uint32_t type) {
  // Answers -1 when there is no such container, no buffer, no check or no element, which keeps a
  // missing result apart from diagnose 0. The element is read as an image element without looking
  // at its kind, so use this just for types whose elements have that form, such as 34.
  const auto found = holder.findByType(type);
  if (found.empty() || !found[0]->buffer) return -1;
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(found[0]->buffer);
  if (list->Count == 0 || list->List[0]->Count == 0) return -1;
  return static_cast<const TAuthenticityImageElement*>(list->List[0]->List[0])->ElementDiagnose;
}

TEST(FaceServiceSettings, ReadingTheSettings) {
  struct Case {
    const char* settings;
    std::string url;
    uint32_t threshold;
    uint32_t timeout;
    int32_t mode;
    std::string operation;
  };
  // Values outside their range leave the default: the threshold takes 1 to 100, so 0 and 101 both
  // give 50, and a time-out of 0 gives 3000. A number written as a string, "70", is not read
  // either. From the address, trailing slashes and then each "/api/faces" ending are cut, so
  // ".../base/api/faces/api/faces" becomes ".../base".
  const std::vector<Case> cases = {
      {R"({"url": "https://faces.test/api/faces//"})", "https://faces.test", 50, 3000, 1, "match"},
      {R"({"url": "https://faces.test/base/api/faces/api/faces"})", "https://faces.test/base", 50, 3000, 1, "match"},
      {R"({"threshold": 0})", TExtPortrait::kDefaultUrl, 50, 3000, 1, "match"},
      {R"({"threshold": 101})", TExtPortrait::kDefaultUrl, 50, 3000, 1, "match"},
      {R"({"threshold": 1, "serviceTimeout": 0})", TExtPortrait::kDefaultUrl, 1, 3000, 1, "match"},
      {R"({"threshold": 100, "serviceTimeout": 40})", TExtPortrait::kDefaultUrl, 100, 40, 1, "match"},
      {R"({"mode": "service"})", TExtPortrait::kDefaultUrl, 50, 3000, 1, "service"},
      {R"({"mode": "SeRvIcE", "threshold": "70"})", TExtPortrait::kDefaultUrl, 50, 3000, 1, "SeRvIcE"},
      {R"({"mode": "match+search"})", TExtPortrait::kDefaultUrl, 50, 3000, 1, "match+search"},
  };
  for (const Case& c : cases) {
    // A new client for each row, because settings carry over from one Configure call to the next
    // and would hide a missing default.
    TExtPortrait client;
    // SERVICE mode: available without asking anybody.
    EXPECT_TRUE(client.Configure(Parsed(c.settings))) << c.settings;
    EXPECT_EQ(client.url(), c.url) << c.settings;
    EXPECT_EQ(client.threshold(), c.threshold) << c.settings;
    EXPECT_EQ(client.serviceTimeout(), c.timeout) << c.settings;
    EXPECT_EQ(client.modeCode(), c.mode) << c.settings;
    // The operation keeps the word as it was written, capitals included, while the mode code is 1
    // in each of these rows.
    EXPECT_EQ(client.operation(), c.operation) << c.settings;

    // The RapidJSON form reads the same.
    rapidjson::Document document;
    document.Parse(c.settings);
    TExtPortrait same;
    // A Document is itself a Value; the cast picks the RapidJSON overload explicitly.
    EXPECT_TRUE(same.Configure(static_cast<const rapidjson::Value&>(document))) << c.settings;
    EXPECT_EQ(same.url(), c.url) << c.settings;
    EXPECT_EQ(same.threshold(), c.threshold) << c.settings;
    EXPECT_EQ(same.serviceTimeout(), c.timeout) << c.settings;
    EXPECT_EQ(same.operation(), c.operation) << c.settings;
  }
  TExtPortrait client;
  rapidjson::Document array;
  array.Parse("[1]");
  // Settings that are not a JSON object, here an array and a bare number, are refused and leave
  // the client unconfigured.
  EXPECT_FALSE(client.Configure(static_cast<const rapidjson::Value&>(array)));
  EXPECT_FALSE(client.Configure(Json::Value(5)));
  EXPECT_FALSE(client.isConfigured());
}

TEST(FaceServiceSettings, ChildAndSearchSettings) {
  // What a second Configure call keeps, with and without the reset flag.
  struct Case {
    const char* settings;
    bool reset;
    int32_t age;
    int32_t validity;
    std::string search;
  };
  // Each row applies to a client first set to 9, 2 and {"limit":3}.
  const std::vector<Case> cases = {
      {"{}", false, 9, 2, R"({"limit":3})"},
      {"{}", true, 13, 5, R"({"limit":3})"},
      {R"({"childAgeThreshold": 0, "childDocValidityYears": 0})", true, 0, 0, R"({"limit":3})"},
      {R"({"childAgeThreshold": -1, "childDocValidityYears": "4"})", false, 13, 5, R"({"limit":3})"},
      {R"({"childAgeThreshold": 16})", true, 16, 5, R"({"limit":3})"},
      {R"({"search": [1]})", false, 9, 2, "{}"},
      {R"({"search": {"b": 1, "a": {"z": 0}}})", false, 9, 2, R"({"a":{"z":0},"b":1})"},
  };
  for (const Case& c : cases) {
    TExtPortrait client;
    ASSERT_TRUE(client.Configure(Parsed(R"({"childAgeThreshold": 9, "childDocValidityYears": 2,
                                            "search": {"limit": 3}})")));
    EXPECT_TRUE(client.Configure(Parsed(c.settings), c.reset)) << c.settings;
    EXPECT_EQ(client.childAgeThreshold(), c.age) << c.settings;
    EXPECT_EQ(client.childDocValidityYears(), c.validity) << c.settings;
    EXPECT_EQ(client.searchText(), c.search) << c.settings;
  }
}

class FaceServiceServer : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    server = std::make_unique<RecordingServer>(Path(""));
    ASSERT_GT(server->Port(), 0);
    // The standing answer is an empty result list, so a comparison runs to its end unless a test
    // scripts something else.
    server->Answer(200, R"({"results":[]})");
  }
  void TearDown() override {
    // The server was given the scratch folder, so it is stopped before the base class clears up.
    server.reset();
    ScratchFolder::TearDown();
  }
  // A client of the server in the mode (SERVICE answers without a probe).
  void Configure(TExtPortrait& client, const std::string& extra = "") {
    // The extra text is raw JSON that starts with its own comma and lands before the closing
    // brace. The address already ends in "/api/faces/", which the client cuts, so the requests
    // below do not carry it twice.
    const std::string settings = R"({"url": ")" + server->Url("/api/faces/") + "\"" + extra + "}";
    client.Configure(Parsed(settings));
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const servicetest::Request& r : server->Requests()) paths.push_back(r.method + " " + r.path);
    return paths;
  }

  servicetest::DataTransfer transfer;
  std::unique_ptr<RecordingServer> server;
  portraittest::Portraits portraits;
};

TEST_F(FaceServiceServer, EveryRequestFormGoesToItsAddress) {
  // The types are those of the input containers, one portrait each; allowBlock lets the client
  // choose the block form.
  struct Case {
    const char* name;
    std::string mode;
    std::vector<uint32_t> types;
    bool allowBlock;
    std::string expected;  // empty: nothing is sent
  };
  // Two things choose the address: whether the mode includes search, and whether there are one or
  // two portraits. The block form adds "/sdk". A single portrait without search has nothing to be
  // compared with, so no request goes out.
  const std::vector<Case> cases = {
      {"JSON, two portraits", "match", {6, 32}, false, "POST /api/faces"},
      {"JSON, search, one portrait", "match+search", {32}, false, "POST /api/search"},
      {"JSON, search, two portraits", "match+search", {6, 32}, false, "POST /api/match_and_search"},
      {"block, search, one portrait", "match+search", {6}, true, "POST /api/search/sdk"},
      {"block, two portraits", "match", {6, 103}, true, "POST /api/faces/sdk"},
      {"one portrait without search", "match", {32}, true, ""},
  };
  for (const Case& c : cases) {
    // Drops the requests of the row before, so the paths below belong to this row alone.
    server->Forget();
    TExtPortrait client;
    Configure(client, R"(, "mode": ")" + c.mode + "\"");
    ASSERT_TRUE(client.isConfigured()) << c.name;
    RclHolder input, output;
    int variant = 0;
    // The variant alternates, so the portraits of a pair get 0 and 1.
    for (uint32_t type : c.types) input.add(portraits.add(type, variant++ % 2));
    // The answer is 0 even when nothing was sent; what happened shows in the type 34 check, here
    // with diagnose 153.
    EXPECT_EQ(client.Verify(input, output, false, c.allowBlock), 0) << c.name;
    if (c.expected.empty()) {
      EXPECT_TRUE(Paths().empty()) << c.name;
      EXPECT_EQ(FirstDiagnose(output, 34), 153) << c.name;
    } else {
      EXPECT_EQ(Paths(), std::vector<std::string>{c.expected}) << c.name;
    }
    const std::vector<servicetest::Request> requests = server->Requests();
    for (const servicetest::Request& r : requests) {
      // The block forms are sent with the JSON content type as well.
      EXPECT_EQ(r.headers.value("Content-Type", ""), "application/json") << c.name;
      EXPECT_NE(r.headers.value("User-Agent", "").find("Tavrin"), std::string::npos) << c.name;
    }
  }
}

TEST_F(FaceServiceServer, ADepthCaptureAsksForLivenessAfterTheComparison) {
  TExtPortrait client;
  Configure(client);
  RclHolder input, output;
  input.add(portraits.add(6, 0));
  input.add(portraits.add(32, 1));
  std::string depth = R"({"dataDepth": "AAAA", "depthScale": 0.001})";
  // The depth capture enters as a type 64 container beside the two portraits, and its presence is
  // what adds the second request.
  input.AddContainer(64, depth.data(), static_cast<uint32_t>(depth.size()));
  server->Answer(200, R"({"results":[]})");
  EXPECT_EQ(client.Verify(input, output), 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/faces", "POST /api/liveness/depth"}));
  // With exceptions switched off, a broken body parses to a discarded value, so the next assertion
  // reports it instead of an exception ending the test.
  const nlohmann::json body = nlohmann::json::parse(server->Requests().at(1).body, nullptr, false);
  ASSERT_TRUE(body.is_object());
  EXPECT_TRUE(body["images"].is_array());
  // The empty result list brings no liveness result, and the capture itself is not passed on to
  // the output.
  EXPECT_TRUE(output.findByType(64).empty());
}

TEST_F(FaceServiceServer, TheProbeAsksThePingAddress) {
  TExtPortrait client;
  server->Answer(200, "pong");
  // In "auto" mode Configure itself sends the probe, so the answer has to be scripted before this
  // call.
  Configure(client, R"(, "mode": "auto")");
  EXPECT_TRUE(client.isConfigured());
  EXPECT_EQ(Paths(), std::vector<std::string>{"GET /api/faces/ping"});
  server->Answer(503, "down");
  // The service does answer here, but a 503 counts as not available.
  EXPECT_FALSE(client.Ping());
  // A service slower than the time-out is not there.
  server->Answer(200, "pong", 1.0);
  // Another mode that probes. The delayed answer comes after the time-out has run out, so
  // Configure leaves the client unconfigured, though the mode it read is kept.
  Configure(client, R"(, "mode": "legacy", "serviceTimeout": 200)");
  EXPECT_FALSE(client.isConfigured());
  EXPECT_EQ(client.modeCode(), 2);
  // Unavailable: neither comparison nor detection asks the service.
  server->Forget();
  RclHolder input, output;
  input.add(portraits.add(6, 0));
  input.add(portraits.add(32, 1));
  // An unavailable service gives 13 at once, unlike a transport error during a comparison, which
  // gives 0 and a diagnose.
  EXPECT_EQ(client.Verify(input, output), 13);
  std::string reply;
  EXPECT_EQ(client.Detect(input, output, reply), 13);
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(FaceServiceServer, TransportStatusesReachTheParser) {
  struct Case {
    const char* name;
    int status;
    double delay;
    int32_t diagnose;
  };
  // A server error has a diagnose of its own, 152; a time-out and a 404 share 151.
  const std::vector<Case> cases = {
      {"server error", 500, 0, 152},
      {"slower than the time-out", 200, 1.0, 151},
      {"refused", 404, 0, 151},
  };
  for (const Case& c : cases) {
    TExtPortrait client;
    // No mode is named, so the default applies and no probe is sent. A probing mode could leave
    // the client unconfigured and Verify would answer 13 before reaching the parser.
    Configure(client, R"(, "serviceTimeout": 300)");
    server->Answer(c.status, R"({"results":[]})", c.delay);
    RclHolder input, output;
    input.add(portraits.add(6, 0));
    input.add(portraits.add(32, 1));
    // A failed transport is not a failed call: Verify answers 0 and the failure is found in the
    // output.
    EXPECT_EQ(client.Verify(input, output), 0) << c.name;
    EXPECT_EQ(FirstDiagnose(output, 34), c.diagnose) << c.name;
    EXPECT_TRUE(output.findByType(64).empty()) << c.name;
  }
}

TEST_F(FaceServiceServer, TheServiceCertificateIsVerified) {
  testservers::TlsFixtures tls;
  ASSERT_TRUE(tls.ok());
  // A second server with a certificate and key; the plain one of the fixture takes no part in this
  // test.
  RecordingServer secure(Path(""), tls.Path("server.pem"), tls.Path("server.key"));
  ASSERT_GT(secure.Port(), 0);
  // One answer serves both the probe and the comparison, as the probe does not need the word
  // "pong".
  secure.Answer(200, R"({"results":[{"first":3,"second":1,"similarity":0.9}]})");
  const std::string settings = R"({"url": ")" + secure.Url("", "https") + R"(", "mode": "auto"})";
  RclHolder input;
  input.add(portraits.add(6, 0));
  input.add(portraits.add(32, 1));

  // Not trusted: the probe is refused, and a comparison in SERVICE mode
  // reaches the parser with 151.
  Save("SSL_CERT_FILE", tls.Path("other_ca.pem"));
  // This folder is not created here, so it adds no authority and the certificate file alone
  // decides what is trusted.
  Save("SSL_CERT_DIR", Path("no-authorities"));
  TExtPortrait client;
  EXPECT_FALSE(client.Configure(Parsed(settings)));
  // The same client in a mode without a probe: Configure succeeds, and the refused certificate is
  // met by the comparison request itself.
  ASSERT_TRUE(client.Configure(Parsed(R"({"url": ")" + secure.Url("", "https") + R"(", "mode": "service"})")));
  RclHolder refused;
  EXPECT_EQ(client.Verify(input, refused), 0);
  EXPECT_EQ(FirstDiagnose(refused, 34), 151);

  // The test authority trusted: the probe passes and the comparison is made.
  Save("SSL_CERT_FILE", tls.Path("ca.pem"));
  // The same client is configured again and succeeds, so the changed certificate setting takes
  // effect without a new client.
  EXPECT_TRUE(client.Configure(Parsed(settings)));
  RclHolder compared;
  EXPECT_EQ(client.Verify(input, compared), 0);
  // Diagnose 0 means that a check was written and passed; a missing check would give -1.
  EXPECT_EQ(FirstDiagnose(compared, 34), 0);
}

// The portrait bit of the processing features follows the face service.
class FaceServiceFeatureTest : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    server = std::make_unique<RecordingServer>(Path(""));
    ASSERT_GT(server->Port(), 0);
    reader = AddReader(0);
    // The flag gives the reader the face feature. The reader is put among the connected ones by
    // hand because this fixture runs no connect command.
    reader->flags = 0x4000;
    object->ConnectedReaders().push_back(reader);
    // Starts from no features, so a portrait bit seen later was set by the settings under test.
    lumtar40::State().processingFeatures = 0;
  }
  void TearDown() override {
    // The face settings and the feature bits are shared by the whole library, so they are cleared
    // for the next test, and before the server they name is stopped.
    lumtar40::SetExtPortraitSettings({});
    lumtar40::State().processingFeatures = 0;
    ApiTest::TearDown();
    server.reset();
  }
  // Wraps the face settings in the processParameters object, the place where the main library
  // reads them, and passes on its answer.
  int32_t Settings(const std::string& extPortrait) {
    const std::string text = R"({"processParameters": {"extPortrait": )" + extPortrait + "}}";
    return object->SetExternalJson(text.c_str());
  }

  servicetest::DataTransfer transfer;
  std::unique_ptr<RecordingServer> server;
  apitest::FakeReader* reader = nullptr;
};

TEST_F(FaceServiceFeatureTest, AReachableServiceSetsThePortraitBit) {
  server->Answer(200, "pong");
  ASSERT_EQ(Settings(R"({"url": ")" + server->Url() + R"(", "mode": "auto"})"), 0);
  EXPECT_TRUE(lumtar40::FaceServiceEnabled());
  EXPECT_NE(lumtar40::State().processingFeatures.load() & 0x8000u, 0u);
  // One settings call sends one probe.
  EXPECT_EQ(server->Requests().size(), 1u);

  // The service gone: the next settings clear the bit.
  server->Answer(503, "down");
  ASSERT_EQ(Settings(R"({"url": ")" + server->Url() + R"(", "mode": "auto"})"), 0);
  EXPECT_FALSE(lumtar40::FaceServiceEnabled());
  EXPECT_EQ(lumtar40::State().processingFeatures.load() & 0x8000u, 0u);

  // Without the face feature of the reader the bit is left as it is.
  reader->flags = 0;
  server->Answer(200, "pong");
  ASSERT_EQ(Settings(R"({"url": ")" + server->Url() + R"(", "mode": "auto"})"), 0);
  EXPECT_TRUE(lumtar40::FaceServiceEnabled());
  // The step before cleared the bit, so it stays 0 although the service is enabled again. The
  // enabled state and the bit are separate: the bit also needs a connected reader with the face
  // feature.
  EXPECT_EQ(lumtar40::State().processingFeatures.load() & 0x8000u, 0u);
}

// Connecting a reader with the face feature asks the face service again;
// a reachable one sets the portrait bit without any face library.
class FaceServiceConnectionTest : public apitest::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    server = std::make_unique<RecordingServer>(Path(""));
    ASSERT_GT(server->Port(), 0);
  }
  void TearDown() override {
    // Removes the address of this test's server from the shared settings before that server is
    // stopped.
    lumtar40::SetExtPortraitSettings({});
    FamilyTest::TearDown();
    server.reset();
  }
  servicetest::DataTransfer transfer;
  std::unique_ptr<RecordingServer> server;
};

// Lists method and path in the order of the requests, for a fixture that does not derive from
// FaceServiceServer.
std::vector<std::string> PathsOf(const RecordingServer& server) {
  std::vector<std::string> paths;
  for (const servicetest::Request& r : server.Requests()) paths.push_back(r.method + " " + r.path);
  return paths;
}

TEST_F(FaceServiceConnectionTest, TheConnectionAsksTheServiceAgain) {
  // The search for readers finds one of this family, and the hook below gives it the face feature.
  found[ReaderFamily::Own] = 1;
  configure = [](apitest::FamilyReader& r) { r.flags = 0x4000; };
  // The service starts out down, so the settings alone leave it disabled and a later change must
  // come from the connection.
  server->Answer(503, "down");
  const std::string settings =
      R"({"processParameters": {"extPortrait": {"url": ")" + server->Url() + R"(", "mode": "auto"}}})";
  ASSERT_EQ(object->SetExternalJson(settings.c_str()), 0);
  EXPECT_FALSE(lumtar40::FaceServiceEnabled());
  server->Answer(200, "pong");
  // Forgets the probe sent by the settings, so the single ping found below is the one sent while
  // connecting.
  server->Forget();
  ASSERT_EQ(Run(5, 0), 0);
  EXPECT_EQ(PathsOf(*server), std::vector<std::string>{"GET /api/faces/ping"});
  EXPECT_TRUE(lumtar40::FaceServiceEnabled());
  // The local face verifier is inactive, so the portrait bit rests on the service alone.
  EXPECT_FALSE(lumtar::Wrappers().faceVerificator.IsActive());
  EXPECT_NE(lumtar40::State().processingFeatures.load() & 0x8000u, 0u);
}

}  // namespace
