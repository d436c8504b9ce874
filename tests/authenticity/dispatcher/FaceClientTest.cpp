// The face-service client's settings, its availability probe and its
// detection request, against a stand-in of the data-transfer module on the
// library's orchestrator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "modularity/ModuleOrchestrator.h"
#include "procmgr/face/ExtPortrait.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;

// The parser's verdict and its error text are dropped, so malformed or empty text fails no test
// here; it only shows in what the caller then expects of the value.
Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, &errors);
  return v;
}

// Answers 12900 with `answerCode` and, when set, `reply` as a byte array.
class Transfer : public moduleprocessgl::IProcessFunction {
 public:
  Transfer() : IProcessFunction({12900}) {}
  int process(int, const TResultContainerList*, const char* json, TResultContainerList** output, char**) override {
    // Recorded before any answer is chosen, so refused calls count too. A null text becomes an
    // empty one because std::string must not be built from a null pointer.
    requests.push_back(parse(json ? json : ""));
    out.clear();
    if (!reply.empty()) {
      TResultContainer c{};
      c.result_type = 64;
      c.buf_length = static_cast<uint32_t>(reply.size());
      // The container points at the bytes of `reply` itself. With an empty `reply` this block is
      // skipped and the caller's output pointer stays untouched.
      c.buffer = reinterpret_cast<uint8_t*>(reply.data());
      out.add(c);
      // The list belongs to the member `out`, so it outlives this call, but the next call clears
      // it.
      if (output) *output = &out.list();
    }
    // Independent of `reply`: a test can pair a full body with a failure code.
    return answerCode;
  }
  int answerCode = 0;
  std::string reply;
  std::vector<Json::Value> requests;
  RclHolder out;
};

class ExtPortraitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = std::make_shared<Transfer>();
    // A plain pointer for the tests to steer the module; the local shared pointer ends with SetUp,
    // so it relies on the registration keeping the module alive.
    transfer = t.get();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(t, kId, "transfer", {}));
  }
  // The orchestrator instance is shared by the tests, so the id has to be freed before the next
  // SetUp registers it again.
  void TearDown() override { common::modularity::ModuleOrchestrator::Instance().Unregister(kId); }
  static constexpr uint64_t kId = 0x7a700001;
  Transfer* transfer = nullptr;
};

TEST_F(ExtPortraitTest, SettingsAreNormalised) {
  struct Case {
    const char* settings;
    std::string address;
    int32_t threshold;
    uint32_t timeout;
  };
  // Row one loses its service path and both trailing slashes. Out-of-range values fall back to the
  // default instead of being clamped: threshold 101 gives 50, not 100, and timeout 0 gives 3000.
  // In-range values such as 75 and 900 are kept.
  const std::vector<Case> cases = {
      {R"({"url": "https://faces.test/api/faces//"})", "https://faces.test", 50, 3000},
      {R"({"url": "", "threshold": 0})", TExtPortrait::kDefaultUrl, 50, 3000},
      {R"({"threshold": 101, "serviceTimeout": 0})", TExtPortrait::kDefaultUrl, 50, 3000},
      {R"({"threshold": 75, "serviceTimeout": 900})", TExtPortrait::kDefaultUrl, 75, 900},
  };
  for (const Case& c : cases) {
    TExtPortrait client;
    EXPECT_TRUE(client.Configure(parse(c.settings))) << c.settings;
    EXPECT_EQ(client.url(), c.address) << c.settings;
    EXPECT_EQ(client.threshold(), c.threshold) << c.settings;
    EXPECT_EQ(client.serviceTimeout(), c.timeout) << c.settings;
  }
  TExtPortrait client;
  EXPECT_FALSE(client.Configure(Json::Value("text")));
  EXPECT_TRUE(transfer->requests.empty());  // SERVICE mode asks nobody
}

TEST_F(ExtPortraitTest, ProbeOutsideServiceMode) {
  TExtPortrait client;
  transfer->reply = "pong";
  EXPECT_TRUE(client.Configure(parse(R"({"mode": "auto"})")));
  EXPECT_EQ(client.modeCode(), 0);
  EXPECT_EQ(client.operation(), "auto");
  // Configure itself sent this probe; Ping has not been called yet.
  ASSERT_EQ(transfer->requests.size(), 1u);
  EXPECT_EQ(transfer->requests[0]["url"].asString(), std::string(TExtPortrait::kDefaultUrl) + "/api/faces/ping");
  EXPECT_EQ(transfer->requests[0]["method"].asString(), "GET");
  // The probe has its own short timeout, not the 3000 of the service setting.
  EXPECT_EQ(transfer->requests[0]["timeout"].asInt(), 200);
  // Answer code 0 without a body is not enough, and below a body with code 500 is not either: the
  // probe needs both.
  transfer->reply.clear();
  EXPECT_FALSE(client.Ping());
  transfer->reply = "pong";
  transfer->answerCode = 500;
  EXPECT_FALSE(client.Ping());
  // "match+search" keeps the mode code and becomes the operation.
  EXPECT_FALSE(client.Configure(parse(R"({"mode": "match+search"})")));
  // Configure answered false, yet the new operation was stored.
  EXPECT_EQ(client.modeCode(), 0);
  EXPECT_EQ(client.operation(), "match+search");
}

TEST_F(ExtPortraitTest, DetectionNeedsAnAvailableService) {
  TExtPortrait client;
  RclHolder portraits, output;
  std::string reply = "old";
  // No Ping has succeeded on this client, so Detect sends nothing, but it still empties the
  // caller's old reply.
  EXPECT_EQ(client.Detect(portraits, output, reply), 13);
  EXPECT_TRUE(reply.empty());
  EXPECT_TRUE(transfer->requests.empty());

  // In the default mode Ping succeeds without a request, even though `reply` is empty; hence the
  // single request counted below is Detect's own.
  ASSERT_TRUE(client.Ping());
  transfer->reply = R"({"results": {"detections": []}})";
  uint8_t byte = 1;
  // A leftover of the same result type as the module's answer: with no detections in the reply,
  // Detect must leave the output empty rather than keep it.
  TResultContainer stale{};
  stale.result_type = 64;
  stale.buffer = &byte;
  stale.buf_length = 1;
  output.add(stale);
  EXPECT_EQ(client.Detect(portraits, output, reply), 0);
  EXPECT_EQ(reply, transfer->reply);
  EXPECT_EQ(output.list().Count, 0u);
  ASSERT_EQ(transfer->requests.size(), 1u);
  const Json::Value& sent = transfer->requests[0];
  EXPECT_EQ(sent["url"].asString(), std::string(TExtPortrait::kDefaultUrl) + "/api/detect");
  EXPECT_EQ(sent["ssl_verifypeer"].asInt(), 1);
  EXPECT_EQ(sent["ssl_verifyhost"].asInt(), 2);
  EXPECT_EQ(sent["http_headers"][0].asString(), "Content-Type: application/json");
}

}  // namespace
