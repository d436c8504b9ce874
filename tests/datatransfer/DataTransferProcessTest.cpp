// The data-transfer module's commands through the module orchestrator: the
// provider switch, the callback provider, queries, conversions and the
// resource list; the callback installed on the registered instance.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LocalHttpServer.h"
#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/internet/DataTransferInternet.h"
#include "datatransfer/internet/DataTransferInternetCurl.h"
#include "modularity/ModuleRegistration.h"

namespace {

using datatransfer::DataTransferProcess;
using common::modularity::ModuleOrchestrator;

class Callback : public datatransfer::IDataTransferCallback {
 public:
  int32_t result = 0;
  datatransfer::Response answer;
  std::vector<datatransfer::Request> requests;
  int32_t call(const datatransfer::Request& request, datatransfer::Response& response) override {
    requests.push_back(request);
    response = answer;
    return result;
  }
};

// Row 49 registered on the library's orchestrator, as when the library loads.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    registrar_ = std::make_unique<common::modularity::ModuleRegistrar>();
    registrar_->Add<DataTransferProcess>(49);
    module_ = common::modularity::ModuleRegistration<DataTransferProcess>::instance.lock();
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    module_.reset();
    registrar_.reset();
  }
  static int Call(int command, const char* json = nullptr, TResultContainerList** output = nullptr,
                  char** text = nullptr, const TResultContainerList* input = nullptr) {
    return ModuleOrchestrator::Instance().Call(command, input, json, output, text);
  }
  bool CurlProvider() const {
    return dynamic_cast<datatransfer::internet::DataTransferInternetCurl*>(module_->Provider().get()) != nullptr;
  }
  std::unique_ptr<common::modularity::ModuleRegistrar> registrar_;
  std::shared_ptr<DataTransferProcess> module_;
};

TEST_F(Module, ProviderSwitch) {
  auto callback = std::make_shared<Callback>();
  struct Case {
    const char* what;
    int command;
    const char* json;
    bool withCallback;
    int answer;
    bool curlAfter;
  } cases[] = {
      // 205 reaches a module until it has answered 0 once (then again after
      // 206); 12902 reaches it every time.
      {"callback without one", 205, R"({"processParam":{"dataTransferInternet":"callback"}})", false, 4, true},
      {"no text", 205, nullptr, true, 0, true},
      {"not JSON", 12902, "{not json", true, 0, true},
      {"other case", 12902, R"({"processParam":{"dataTransferInternet":"Callback"}})", true, 0, true},
      {"a number", 12902, R"({"processParam":{"dataTransferInternet":5}})", true, 0, true},
      {"callback", 12902, R"({"processParam":{"dataTransferInternet":"callback"}})", true, 0, false},
      {"other case again", 12902, R"({"processParam":{"dataTransferInternet":"CURL"}})", true, 0, false},
      {"free keeps the provider", 206, nullptr, true, 0, false},
      {"curl", 205, R"({"processParam":{"dataTransferInternet":"curl"}})", true, 0, true},
      {"reader connected: no text", 12902, nullptr, true, 0, true},
      {"processParam not an object: the reader's type error", 12902, R"({"processParam":5})", true, 1, true},
      {"provider an object", 12902, R"({"processParam":{"dataTransferInternet":{}}})", true, 1, true},
      {"callback again", 12902, R"({"processParam":{"dataTransferInternet":"callback"}})", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_->SetCallback(c.withCallback ? callback : nullptr);
    EXPECT_EQ(Call(c.command, c.json), c.answer);
    EXPECT_EQ(CurlProvider(), c.curlAfter);
  }
  for (int code : {12901, 12000, 15300}) EXPECT_EQ(module_->process(code, nullptr, nullptr, nullptr, nullptr), 1);
}

// After a callback provider was refused, the next request still runs over
// libcurl.
TEST_F(Module, RefusedCallbackKeepsCurl) {
  testhttp::LocalHttpServer server([](const std::string&) { return testhttp::LocalHttpServer::Answer(200, "ok"); });
  EXPECT_EQ(Call(205, R"({"processParam":{"dataTransferInternet":"callback"}})"), 4);
  const std::string json = R"({"url":")" + server.Url("/") + R"(","method":"GET"})";
  TResultContainerList* output = nullptr;
  EXPECT_EQ(Call(12900, json.c_str(), &output), 0);
  ASSERT_NE(output, nullptr);
  ASSERT_EQ(output->Count, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(output->List[0].buffer), output->List[0].buf_length), "ok");
}

TEST_F(Module, CallbackProvider) {
  auto callback = std::make_shared<Callback>();
  module_->SetCallback(callback);
  ASSERT_EQ(Call(205, R"({"processParam":{"dataTransferInternet":"callback"}})"), 0);
  const std::string body = "request body";
  common::container::RclHolder input;
  input.AddContainer(64, const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()));
  struct Case {
    const char* what;
    int32_t code;
    std::string data;
    int answer;
    uint32_t outputs;
  } cases[] = {
      {"answer with a body", 0, "answer", 0, 1},
      {"success without a body", 0, "", 0, 0},
      {"failure", 7, "ignored", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    callback->answer = {c.code, std::vector<uint8_t>(c.data.begin(), c.data.end()), ""};
    callback->result = 3;  // the callback's own result is not used
    TResultContainerList* output = nullptr;
    EXPECT_EQ(Call(12900, R"({"url":"x"})", &output, nullptr, &input.list()), c.answer);
    EXPECT_EQ(output != nullptr ? output->Count : 0u, c.outputs);
    if (c.outputs == 1)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(output->List[0].buffer), output->List[0].buf_length), c.data);
    ASSERT_FALSE(callback->requests.empty());
    const datatransfer::Request& r = callback->requests.back();
    EXPECT_EQ(r.type, 300);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), body);
    EXPECT_EQ(r.parameters, R"({"url":"x"})");
  }
}

TEST_F(Module, QueriesConversionsAndResources) {
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  EXPECT_EQ(Call(12903, nullptr, &output), 1) << "no callback";
  EXPECT_EQ(Call(12904, "{}", nullptr, &text), 1) << "no callback";
  auto callback = std::make_shared<Callback>();
  module_->SetCallback(callback);
  EXPECT_EQ(module_->process(12903, nullptr, nullptr, nullptr, nullptr), 1) << "no output pointer";
  callback->answer = {0, {'h', 'i'}, ""};
  EXPECT_EQ(Call(12903, nullptr, &output), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(output), "hi");
  EXPECT_EQ(callback->requests.back().type, 400);
  callback->result = 9;
  EXPECT_EQ(Call(12903, nullptr, &output), 9);

  struct Case {
    int32_t result, code;
    int answer;
    const char* text;
  } conversions[] = {{0, 0, 0, "photo"}, {0, 2, 0, nullptr}, {5, 0, 5, nullptr}};
  for (const Case& c : conversions) {
    callback->result = c.result;
    callback->answer = {c.code, {}, "photo"};
    text = nullptr;
    EXPECT_EQ(Call(12904, R"({"wlt":"AAAA"})", nullptr, &text), c.answer);
    if (c.text != nullptr) EXPECT_STREQ(text, c.text);
    else EXPECT_EQ(text, nullptr);
    EXPECT_EQ(callback->requests.back().type, 401);
    EXPECT_EQ(callback->requests.back().parameters, R"({"wlt":"AAAA"})");
  }
  EXPECT_EQ(module_->process(12905, nullptr, nullptr, nullptr, nullptr), 2);
  output = nullptr;
  EXPECT_EQ(Call(12905, nullptr, &output), 0);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->Count, 0u);
}

// Provider swaps while requests run: every request runs to its end on the
// provider it started with.
TEST_F(Module, ProviderSwapDuringRequests) {
  testhttp::LocalHttpServer server([](const std::string&) { return testhttp::LocalHttpServer::Answer(200, "ok"); });
  auto callback = std::make_shared<Callback>();
  callback->answer = {0, {'c', 'b'}, ""};
  module_->SetCallback(callback);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      Call(12902, R"({"processParam":{"dataTransferInternet":"callback"}})");
      Call(12902, R"({"processParam":{"dataTransferInternet":"curl"}})");
    }
  });
  const std::string json = R"({"url":")" + server.Url("/") + R"(","method":"GET","timeout":5000})";
  int curl = 0;
  for (int i = 0; i < 20; ++i) {
    // The callback provider is not for overlapping callers: this thread is
    // its only one.
    TResultContainerList* output = nullptr;
    ASSERT_EQ(module_->process(12900, nullptr, json.c_str(), &output, nullptr), 0);
    ASSERT_NE(output, nullptr);
    const std::string got(reinterpret_cast<char*>(output->List[0].buffer), output->List[0].buf_length);
    EXPECT_TRUE(got == "ok" || got == "cb") << got;
    curl += got == "ok";
  }
  stop = true;
  swapper.join();
  SUCCEED() << curl << " of 20 over libcurl";
}

}  // namespace
