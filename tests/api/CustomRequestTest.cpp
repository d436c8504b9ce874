// The custom module request (a module command by code or name, or
// "getFile"), and a module's results on their way to the host: stored,
// handed to the result callback at once, and read back with _CheckResult.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ApiTestSupport.h"
#include "api/ResultQueries.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "common/files/FilePathCallback.h"
#include "common/threads/RequestScope.h"
#include "common/threads/TaskThreadPool.h"
#include "common/text/UtfConvert.h"
#include "platform/registry.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/session/rfid_module.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/codecs/base64.h"
#include "results/rcl_holder.h"

namespace {

using apitest::ApiTest;
using common::modularity::ModuleOrchestrator;

constexpr ModuleOrchestrator::ModuleId kFakeId = 0xF00D;

class CustomRequestTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    AddReader(reader_kind::kVirtual);
  }
  void TearDown() override {
    ModuleOrchestrator::Instance().Unregister(kFakeId);
    ApiTest::TearDown();
  }
  // Registers a fake module answering `commands`, each declared callable
  // through the request unless `callable` names the ones that are.
  void RegisterModule(std::initializer_list<int32_t> commands, modtest::FakeModule::Handler handler,
                      std::optional<std::initializer_list<int32_t>> callable = std::nullopt) {
    module_ = std::make_shared<modtest::FakeModule>(commands, std::move(handler));
    module_->Callable(callable ? *callable : commands);
    ASSERT_TRUE(ModuleOrchestrator::Instance().Register(module_, kFakeId, "fake", {}));
  }
  // Runs a request; the answer text (empty when none was handed out).
  int32_t Request(const std::string& request, std::string& answer) {
    const char* text = nullptr;
    const int32_t result = Run(0x2000001a, reinterpret_cast<intptr_t>(request.c_str()),
                               reinterpret_cast<intptr_t>(&text));
    answer = text ? text : "";
    return result;
  }
  static std::vector<uint32_t> Types(const std::string& answer) {
    std::vector<uint32_t> types;
    const nlohmann::json json = nlohmann::json::parse(answer);
    for (const auto& c : json["List"]) types.push_back(c["result_type"].get<uint32_t>());
    return types;
  }

  std::shared_ptr<modtest::FakeModule> module_;
  common::container::RclHolder moduleOutput_;
};

// Two MRZ containers and an authenticity container as container-list JSON.
std::string InputList() {
  return R"("List":[{"result_type":3,"page_idx":0,"light":0,"buf_length":12,"list_idx":0,
      "DocVisualExtendedInfo":{"nFields":1,"pArrayFields":[{"wFieldType":51,"Buf_Text":"P<UTO","FieldName":"MRZ"}]}},
      {"result_type":64,"page_idx":0,"light":0,"buf_length":3,"list_idx":0,"ByteArray":"QUJD"}])";
}

TEST_F(CustomRequestTest, ModuleOutputsReplaceTheInputsOfTheirType) {
  RegisterModule({2412}, [this](int command, const TResultContainerList* input, const char* json,
                                TResultContainerList** output, char**) {
    EXPECT_EQ(command, 2412);
    EXPECT_NE(std::string(json).find("MRZ_ReCalcCheckSums"), std::string::npos);
    EXPECT_EQ(input->Count, 2u);
    moduleOutput_.clear();
    TResultContainer recalculated = apitest::TextResult(3, {{51, "P<UTOERIKSSON"}});
    moduleOutput_.addOwned(recalculated);
    *output = &moduleOutput_.list();
    return 0;
  });
  std::string answer;
  ASSERT_EQ(Request(R"({"command":"MRZ_ReCalcCheckSums",)" + InputList() + "}", answer), 0);
  auto json = nlohmann::json::parse(answer);
  EXPECT_EQ(json["Count"], 2);
  EXPECT_EQ(Types(answer), (std::vector<uint32_t>{64, 3})) << answer;
  EXPECT_NE(answer.find("P<UTOERIKSSON"), std::string::npos);
  EXPECT_EQ(object->Results().Count, 0u);  // not asked to copy
}

// A module that answers several containers of one type (one per page of a
// two-page document) has every one of them in the answer.
TEST_F(CustomRequestTest, EveryOutputOfATypeStays) {
  RegisterModule({2412}, [this](int, const TResultContainerList*, const char*, TResultContainerList** output,
                                char**) {
    moduleOutput_.clear();
    for (uint32_t page : {0u, 1u}) {
      TResultContainer text = apitest::TextResult(3, {{51, page == 0 ? "P<UTOFRONT" : "P<UTOBACK"}});
      text.page_idx = page;
      moduleOutput_.addOwned(text);
    }
    *output = &moduleOutput_.list();
    return 0;
  });
  std::string answer;
  ASSERT_EQ(Request(R"({"command":"MRZ_ReCalcCheckSums",)" + InputList() + "}", answer), 0);
  EXPECT_EQ(Types(answer), (std::vector<uint32_t>{64, 3, 3})) << answer;
  EXPECT_NE(answer.find("P<UTOFRONT"), std::string::npos);
  EXPECT_NE(answer.find("P<UTOBACK"), std::string::npos);
}

TEST_F(CustomRequestTest, TheOutputSlotMustBeEmptyAndTheRequestJson) {
  std::string answer;
  ASSERT_EQ(Request(R"({"command":"none"})", answer), 0);
  EXPECT_EQ(nlohmann::json::parse(answer)["Count"], 0);
  const char* previous = answer.c_str();
  EXPECT_EQ(Run(0x2000001a, reinterpret_cast<intptr_t>("{}"), reinterpret_cast<intptr_t>(&previous)), 12);
  EXPECT_EQ(Request("not json", answer), 12);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(Run(0x2000001a, 0, 0), 12);
}

TEST_F(CustomRequestTest, AFailingModuleAnswersFailedWithAnEmptyList) {
  std::string answer;
  // No module answers 9999, so none declares it callable: refused.
  EXPECT_EQ(Request(R"({"command":9999})", answer), 12);
  EXPECT_EQ(answer, "");
  RegisterModule({9998}, modtest::Answer(-3));
  EXPECT_EQ(Request(R"({"command":9998,)" + InputList() + "}", answer), 54);
  EXPECT_EQ(nlohmann::json::parse(answer)["Count"], 0);
}

// A host tells done, going on and failed apart by the request's answer,
// whatever codes the module keeps: 0 with the output where the command did
// its work, 64 with what a series gave so far where it took its input and
// is not finished yet, 54 with an empty list where it failed or made
// nothing, as the module declared its codes.
TEST_F(CustomRequestTest, TheAnswerTellsDoneGoingOnAndFailedApart) {
  const struct {
    const char* name;
    int command;
    int code;     // the module's answer
    bool output;  // whether the module leaves an MRZ container
    int32_t result;
    bool mrz;  // whether the answer holds the module's container
  } cases[] = {
      {"0, with output", 9990, 0, true, 0, true},
      {"0, nothing made, a command that sets something", 9990, 0, false, 0, false},
      {"a code declared done", 9990, 1, false, 0, false},
      {"an undeclared code, with output", 9990, 3, true, 54, false},
      {"a code declared done with output, made", 9991, 8, true, 0, true},
      {"a code declared done with output, nothing made", 9991, 8, false, 54, false},
      {"0 of a command whose work is its output, nothing made", 9991, 0, false, 54, false},
      {"0 of a command whose work is its output, made", 9991, 0, true, 0, true},
      {"going on, nothing made yet", 9991, 12, false, 64, false},
      {"going on, what the series gave so far", 9991, 12, true, 64, true},
      {"a finish query's 0: going on", 9992, 0, false, 64, false},
      {"a finish query's 1: done", 9992, 1, false, 0, false},
  };
  int code = 0;
  bool output = false;
  RegisterModule({9990, 9991, 9992}, [&](int, const TResultContainerList*, const char*, TResultContainerList** out,
                                         char**) {
    moduleOutput_.clear();
    if (output) {
      moduleOutput_.addOwned(apitest::TextResult(3, {{51, "P<UTOSERIES"}}));
      *out = &moduleOutput_.list();
    }
    return code;
  });
  module_->Success({9990}, {1});
  module_->SuccessWithOutput({9991}, {0, 8});
  module_->GoingOn({9991}, {12});
  module_->Success({9992}, {1});
  module_->GoingOn({9992}, {0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    code = c.code;
    output = c.output;
    std::string answer;
    EXPECT_EQ(Request(R"({"command":)" + std::to_string(c.command) + "}", answer), c.result);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.find("P<UTOSERIES") != std::string::npos, c.mrz) << answer;
  }
}

// A module that throws is no answer of the command's: the request fails,
// even where the 1 its caller is given in its place is a code the module
// declared done (a finish query's, the chip interface's no-error).
TEST_F(CustomRequestTest, AModuleThatThrowsAnswersFailed) {
  const struct {
    const char* name;
    bool standard;  // a std::exception, or anything else
  } cases[] = {{"a std::exception", true}, {"another thrown value", false}};
  bool standard = true;
  RegisterModule({9993}, [&](int, const TResultContainerList*, const char*, TResultContainerList**, char**) -> int {
    if (standard) throw std::runtime_error("module fault");
    throw 7;
  });
  module_->Success({9993}, {1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standard = c.standard;
    std::string answer;
    EXPECT_EQ(Request(R"({"command":9993})", answer), 54);
    EXPECT_EQ(nlohmann::json::parse(answer)["Count"], 0);
  }
  // In-library callers are given 1 as before.
  TResultContainerList* out = nullptr;
  EXPECT_EQ(ModuleOrchestrator::Instance().CallWithOwnData(9993, nullptr, nullptr, &out, nullptr), 1);
}

// The answer is the module's output list: a module that answers in a text
// of its own (the processing side's initialisation, 12100, answers its
// modules-and-scenarios text so) is given no text slot, and its answer
// holds no containers.
TEST_F(CustomRequestTest, AModuleIsGivenNoTextSlotAndItsTextIsNotTheAnswer) {
  static char moduleText[] = R"({"scenarioList":[{"name":"Mrz"}]})";
  bool textSlot = true;
  RegisterModule({9997}, [&textSlot](int, const TResultContainerList*, const char*, TResultContainerList**,
                                     char** outputText) {
    textSlot = outputText != nullptr;
    if (outputText != nullptr) *outputText = moduleText;
    return 0;
  });
  std::string answer;
  EXPECT_EQ(Request(R"({"command":9997,"processParam":{}})", answer), 0);
  EXPECT_FALSE(textSlot);
  EXPECT_EQ(nlohmann::json::parse(answer), nlohmann::json::parse(R"({"Count":0,"List":[]})"));
}

TEST_F(CustomRequestTest, FaceServiceNeedsAReaderThatAllowsIt) {
  std::string answer = "untouched";
  // Without a face module the command is refused like any other no module
  // declares callable.
  EXPECT_EQ(Request(R"({"command":15505})", answer), 12);
  int called = 0;
  RegisterModule({15505}, [&called](int, const TResultContainerList*, const char*, TResultContainerList**, char**) {
    ++called;
    return -1;
  });
  const char* text = nullptr;
  EXPECT_EQ(Run(0x2000001a, reinterpret_cast<intptr_t>(R"({"command":15505})"), reinterpret_cast<intptr_t>(&text)),
            26);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(called, 0);
  static_cast<apitest::FakeReader*>(object->CurrentReader())->flags = 0x400000;
  EXPECT_EQ(Request(R"({"command":15505})", answer), 54);  // allowed; the module fails
  EXPECT_EQ(called, 1);
}

// Refusal is the default: a command runs only when its module declared it
// callable with what the request reads from its text. Every other command,
// whatever its pointers carry (a function of the host, one container, a
// path, a number, a record of the module's own, or lists that the module
// keeps past the call), answers 12 before any module sees it; so do the
// framework's host functions and the modules' start and release.
TEST_F(CustomRequestTest, CommandsNotDeclaredCallableAreRefused) {
  using moduleprocessgl::CommandData;
  int called = 0;
  RegisterModule(
      {200, 201, 202, 205, 206, 15703, 1602, 1823, 1302, 2656, 9995, 9996},
      [&called](int, const TResultContainerList*, const char*, TResultContainerList**, char**) {
        ++called;
        return 0;
      },
      {{200, 201, 202, 205, 206, 9996}});
  module_->Declare(15703, CommandData::Function, CommandData::List);
  module_->Declare(1602, CommandData::Container, CommandData::List);
  module_->Declare(1823, CommandData::Text, CommandData::List);
  module_->Declare(1302, CommandData::Number, CommandData::Number);
  // 200-202, 205 and 206 are the framework's own: no module's word makes
  // them callable. 9995 takes lists but is not declared callable.
  for (const int command : {200, 201, 202, 205, 206, 15703, 1602, 1823, 1302, 2656, 9995}) {
    SCOPED_TRACE(command);
    const FilePathFunction before = GetFilePathFunction();
    for (const std::string& containers : {"," + InputList(), std::string()}) {
      std::string answer = "untouched";
      const int32_t result = Request(R"({"command":)" + std::to_string(command) + containers + "}", answer);
      EXPECT_EQ(result, 12);
      EXPECT_EQ(answer, "");
    }
    const FilePathFunction after = GetFilePathFunction();
    if (after != before) SetFilePathFunction(before);
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(called, 0);
  std::string answer;
  EXPECT_EQ(Request(R"({"command":9996,)" + InputList() + "}", answer), 0);
  EXPECT_EQ(called, 1);
}

// A text that names a member twice in one object is refused: the request
// checks values with a reader that takes the first, the modules read the
// text again with readers that take the last. So is a text that is not
// UTF-8: the modules' readers take such bytes each in its own way (as
// Latin-1 letters, as they are, as an error), so that two names one reader
// tells apart are one name to another.
TEST_F(CustomRequestTest, ATextThatRepeatsAMemberIsRefused) {
  int called = 0;
  RegisterModule({9996}, [&called](int, const TResultContainerList*, const char*, TResultContainerList**, char**) {
    ++called;
    return 0;
  });
  const struct {
    std::string text;
    int32_t result;
  } cases[] = {
      // "\u00e9" and the UTF-8 bytes of the letter are one name.
      {"{\"command\":9996,\"processParam\":{\"\\u00e9\":1,\"\xC3\xA9\":2}}", 12},
      // Read as Latin-1 the two bytes would be two letters, another name;
      // a reader of the bytes as they are still sees one name twice.
      {"{\"command\":9996,\"processParam\":{\"\\u00e9\":1,\"\xC3\xA9\":2},\"x\":\"\xFF\"}", 12},
      // A Latin-1 letter is one byte, the same letter escaped two.
      {"{\"command\":9996,\"processParam\":{\"\\u00e9\":1,\"\xE9\":2}}", 12},
      {"{\"command\":9996,\"x\":\"\xFF\"}", 12},
      {"{\"command\":9996,\"x\":\"\xC3\xA9\\u00e9\"}", 0},
      {R"({"command":9996,"processParam":{"a":1,"b":2}})", 0},
      {R"({"command":9996,"command":9996})", 12},
      {R"({"command":9996,"processParam":{"a":1,"a":2}})", 12},
      {R"({"command":9996,"List":[{"result_type":64,"ByteArray":"QUJD","ByteArray":"QUJD"}]})", 12},
      {R"({"command":9996,"x":[[{"y":{"z":0,"z":1}}]]})", 12},
      // The same name in two objects is no repetition.
      {R"({"command":9996,"x":[{"a":1},{"a":2}],"y":{"a":3}})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string answer;
    EXPECT_EQ(Request(c.text, answer), c.result);
  }
  EXPECT_EQ(called, 3);
}

// Every command reached while a request runs is checked as if the request
// had named it, whatever the forwarder hands on, unless the forwarder
// declares it: a callable command that calls one that is not callable gets
// 12 from it for the request's list or text, for a copy of the list, a
// member taken out of the text, for no data at all, on its own thread and
// on a worker of the task pool, whatever it marked; the call goes through
// only with the forwarder's word that it carries only what the library
// built, or with a word that lists the command. The word covers the
// forwarder's own calls only: not a worker's, not those of the module it
// calls, and a module's passing on of its caller's word gives nothing when
// that caller gave none.
TEST_F(CustomRequestTest, ACommandReachedWhileTheRequestRunsIsRefusedUnlessItsCallerDeclares) {
  using common::threads::RequestScope;
  auto& o = ModuleOrchestrator::Instance();
  std::map<std::string, int> answers;
  std::atomic<int> reached{0};
  std::atomic<int> nested{0};
  RegisterModule(
      {9990, 9991, 9992},
      [&](int command, const TResultContainerList* input, const char* json, TResultContainerList**, char**) {
        if (command == 9992) {
          ++nested;
          return 0;
        }
        if (command == 9991) {
          ++reached;
          // Called with its caller's word: its own call has none.
          o.Call(9992, input, json, nullptr, nullptr);
          return 0;
        }
        answers["the list, on the request's thread"] = o.Call(9991, input, nullptr, nullptr, nullptr);
        answers["the text, on the request's thread"] = o.Call(9991, nullptr, json, nullptr, nullptr);
        TaskThreadPool pool(1);
        answers["both, on a worker"] = pool.submit([&] { return o.Call(9991, input, json, nullptr, nullptr); }).get();
        common::container::RclHolder copy;
        copy.addCopiesFromList(input);
        answers["a copy of the list"] = o.Call(9991, &copy.list(), nullptr, nullptr, nullptr);
        const std::string member = nlohmann::json::parse(json)["processParam"].dump();
        answers["a member taken out, on a worker"] =
            pool.submit([&] { return o.Call(9991, nullptr, member.c_str(), nullptr, nullptr); }).get();
        answers["no data at all"] = o.Call(9991, nullptr, nullptr, nullptr, nullptr);
        const TResultContainerList own{};
        const std::string ownText = R"({"processParam":{}})";
        answers["the module's own data, declared"] = o.CallWithOwnData(9991, &own, ownText.c_str(), nullptr, nullptr);
        {
          const RequestScope::Declare word{RequestScope::Declare::OwnData{}};
          answers["the module's own data, declared, on a worker"] =
              pool.submit([&] { return o.Call(9991, &own, ownText.c_str(), nullptr, nullptr); }).get();
        }
        {
          const RequestScope::Declare word{RequestScope::Declare::AsCalled{}};
          answers["the word of a caller that gave none"] = o.Call(9991, &own, nullptr, nullptr, nullptr);
        }
        {
          const RequestScope::Declare word{+[](int c) { return c == 9991; }};
          answers["the request's list to a command the word lists"] = o.Call(9991, input, json, nullptr, nullptr);
        }
        {
          const RequestScope::Declare word{+[](int c) { return c == 9993; }};
          answers["the request's list to a command the word does not list"] =
              o.Call(9991, input, json, nullptr, nullptr);
        }
        return 0;
      },
      {{9990}});
  std::string answer;
  ASSERT_EQ(Request(R"({"command":9990,"processParam":{"a":1},)" + InputList() + "}", answer), 0);
  const std::map<std::string, int> expected = {{"the list, on the request's thread", 12},
                                               {"the text, on the request's thread", 12},
                                               {"both, on a worker", 12},
                                               {"a copy of the list", 12},
                                               {"a member taken out, on a worker", 12},
                                               {"no data at all", 12},
                                               {"the module's own data, declared", 0},
                                               {"the module's own data, declared, on a worker", 12},
                                               {"the word of a caller that gave none", 12},
                                               {"the request's list to a command the word lists", 0},
                                               {"the request's list to a command the word does not list", 12}};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(reached, 2);
  EXPECT_EQ(nested, 0);
  // Called by the library itself, outside a host's request, the module's
  // calls all reach the command.
  answers.clear();
  reached = 0;
  nested = 0;
  const std::string text = R"({"processParam":{"a":1}})";
  const TResultContainerList list{};
  EXPECT_EQ(o.Call(9990, &list, text.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(reached, 11);
  EXPECT_EQ(nested, 11);
}

// A module that passes its caller's word on reaches what it calls with it;
// the module it calls passes nothing on unless it says so itself.
TEST_F(CustomRequestTest, AModulePassesItsCallersWordOnOnlyWhenItSaysSo) {
  using common::threads::RequestScope;
  auto& o = ModuleOrchestrator::Instance();
  std::map<std::string, int> answers;
  RegisterModule(
      {9990, 9991, 9992, 9993},
      [&](int command, const TResultContainerList*, const char*, TResultContainerList**, char**) {
        if (command == 9990) {
          answers["own data, passed on"] = o.CallWithOwnData(9991, nullptr, nullptr, nullptr, nullptr);
          answers["own data, not passed on"] = o.CallWithOwnData(9992, nullptr, nullptr, nullptr, nullptr);
          return 0;
        }
        if (command == 9991) {
          const RequestScope::Declare word{RequestScope::Declare::AsCalled{}};
          return o.Call(9993, nullptr, nullptr, nullptr, nullptr);
        }
        if (command == 9992) return o.Call(9993, nullptr, nullptr, nullptr, nullptr);
        return 0;
      },
      {{9990}});
  std::string answer;
  ASSERT_EQ(Request(R"({"command":9990})", answer), 0);
  const std::map<std::string, int> expected = {{"own data, passed on", 0}, {"own data, not passed on", 12}};
  EXPECT_EQ(answers, expected);
}

// A listener on 127.0.0.1 that answers every connection with 404 and
// counts them.
class CountingListener {
 public:
  CountingListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 8) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (int client; (client = ::accept(socket_, nullptr, nullptr)) >= 0;) {
        ++connections_;
        char buffer[4096];
        (void)::recv(client, buffer, sizeof(buffer), 0);
        const char reply[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        (void)::send(client, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~CountingListener() {
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The default scenario manager's chip processing (12500) through a host's
// custom request, with the real chip module: the request's chip options do
// not become the host's (the revocation lists stay not loaded from a
// service) and the chip interface fetches no address they name, whether
// the request brings chip data (the reparse) or not (the chip session).
TEST_F(CustomRequestTest, TheRequestsChipOptionsNeitherStayForTheHostNorFetchAnAddress) {
  auto& o = ModuleOrchestrator::Instance();
  std::vector<ModuleOrchestrator::ModuleId> registered;
  const auto registerOnce = [&](auto module) {
    using Module = typename decltype(module)::element_type;
    if (o.IsRegistered(typeid(Module).hash_code())) return;
    registered.push_back(o.RegisterModule<Module>());
  };
  registerOnce(std::shared_ptr<procmgrdefault::ProcMgrDefault>());
  registerOnce(std::shared_ptr<CRFID>());
  // The chip interface's commands that set and read the switch.
  constexpr uint32_t kSetLoadCrlFromRemote = 0x6C, kGetLoadCrlFromRemote = 0x6D;
  CountingListener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  const nlohmann::json options = {
      {"LoadCRLFromRemote", "true"},
      {"tccParams", {{"serviceUrlTA", url + "/ta"}, {"pfxCertUrl", url + "/pfx"}}}};
  const std::string session = R"({"result_type":48,"page_idx":0,"light":0,"buf_length":4,"ByteArray":"AQMFBw=="})";
  std::string started;
  ASSERT_EQ(Request(R"({"command":12520})", started), 0);  // the chip interface's start
  for (const bool chipData : {true, false}) {
    SCOPED_TRACE(chipData ? "with the request's chip data" : "the chip session");
    rfid::ExecuteCommand(kSetLoadCrlFromRemote, 0, 0);
    nlohmann::json request = {{"command", 12500}, {"processParam", {{"scenario", "FullProcess"}}},
                              {"RFIDTEST_OPTIONS", options}};
    std::string text = request.dump();
    if (chipData) text.insert(text.size() - 1, R"(,"List":[)" + session + "]");
    std::string answer;
    // The request reaches the chip processing (refused it would answer 12
    // and prove nothing), and that reads the chip through the chip module.
    std::atomic<int> chipCalls{0};
    const auto watch = o.onCommandCalled.connect([&](int32_t command, int32_t) {
      if (command == (chipData ? 12509 : 12501)) ++chipCalls;
    });
    const int32_t result = Request(text, answer);
    o.onCommandCalled.disconnect(watch.id);
    EXPECT_NE(result, 12);
    EXPECT_EQ(chipCalls, 1);
    int loadCrl = -1;
    rfid::ExecuteCommand(kGetLoadCrlFromRemote, 0, reinterpret_cast<intptr_t>(&loadCrl));
    EXPECT_EQ(loadCrl, 0);
  }
  EXPECT_EQ(listener.connections(), 0);
  Request(R"({"command":12521})", started);  // and its release
  for (const auto id : registered) o.Unregister(id);
}

// The processing manager hands on what a host's request gave it only to
// commands that may take it: the modules' start (the resource update before
// the resources load) and their release take none of it, the chip options
// of the start-up's "rfid" member go nowhere, and the information query's
// worker gets no text. A request the host makes directly keeps them all.
TEST_F(CustomRequestTest, TheManagerHandsARequestsDataOnlyToCommandsThatMayTakeIt) {
  auto& o = ModuleOrchestrator::Instance();
  struct Reached {
    bool list = false;
    bool text = false;
  };
  std::mutex mutex;
  std::map<int, Reached> reached;
  const std::set<int> watched = {205, 206, 2701, 12215, 12518};
  const auto record = [&](int command, const TResultContainerList* input, const char* json, TResultContainerList**,
                          char**) {
    std::lock_guard<std::mutex> lock(mutex);
    Reached& r = reached[command];
    r.list = r.list || (input != nullptr && input->Count != 0 && input->List[0].result_type != 43);
    r.text = r.text || (json != nullptr && std::string(json).find("marker") != std::string::npos);
    return 0;
  };
  struct Case {
    int command;
    std::set<int> given;  // the commands that get the request's data when the host calls directly
  } cases[] = {
      {12103, {205, 2701}},
      {12100, {205, 2701, 12518}},
      {12112, {12215}},
      {12107, {206}},
  };
  const std::string text =
      R"({"processParam":{"marker":1},"rfid":{"PKD_PA":"/marker"},)" + InputList() + "}";
  for (const bool custom : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(custom ? "custom request, " : "direct, ") + std::to_string(c.command));
      // A fresh manager, whose resources are not loaded yet, and fresh
      // modules, which take what their first start is given.
      o.RegisterModule<procmgr::ProcMgr>();
      RegisterModule({205, 206, 2701, 12215, 12518}, record, std::initializer_list<int32_t>{});
      reached.clear();
      if (custom) {
        std::string answer;
        Request(R"({"command":)" + std::to_string(c.command) + "," + text.substr(1), answer);
      } else {
        common::container::RclHolder list;
        TResultContainer mrz = apitest::TextResult(3, {{51, "P<UTO"}});
        list.addOwned(mrz);
        o.Call(c.command, &list.list(), text.c_str(), nullptr, nullptr);
      }
      o.UnregisterModule<procmgr::ProcMgr>();
      o.Unregister(kFakeId);
      for (int command : watched) {
        std::lock_guard<std::mutex> lock(mutex);
        const bool given = !custom && c.given.count(command) != 0;
        if (given) {
          EXPECT_TRUE(reached[command].list || reached[command].text) << command;
        } else {
          EXPECT_FALSE(reached[command].list) << command;
          EXPECT_FALSE(reached[command].text) << command;
        }
      }
    }
  }
}

// "getFile" reads inside the installation's folders only: the registered
// installation folder and the product's data folder here.
class GetFileTest : public CustomRequestTest {
 protected:
  void SetUp() override {
    CustomRequestTest::SetUp();
    for (const auto& [name, folder] : {std::pair{u"Path", std::string("install")}, std::pair{u"DataPath", std::string("data")}}) {
      std::filesystem::create_directories(Path(folder));
      ASSERT_EQ(platform::registry::SetString(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                              name, Utf8ToWStr(Path(folder))),
                platform::registry::ERROR_SUCCESS);
    }
  }
  // The answer code and the number of containers answered.
  std::pair<int32_t, int> GetFile(const std::string& file) {
    std::string answer;
    const int32_t result = Request(nlohmann::json{{"command", "getFile"}, {"file", file}}.dump(), answer);
    return {result, answer.empty() ? -1 : nlohmann::json::parse(answer)["Count"].get<int>()};
  }
};

TEST_F(GetFileTest, ASampleFileIsReadByItsNameOrItsPath) {
  WriteFile("install/samples/scan.bin", "bytes\x01\x02");
  WriteFile("data/documents/_chips/7.jpg", "jpeg");
  std::string answer;
  // A full path written with backslashes (escaped in the JSON text).
  std::string windows;
  for (char ch : Path("install/samples/scan.bin")) windows += ch == '/' ? std::string("\\\\") : std::string(1, ch);
  ASSERT_EQ(Request(R"({"command":"getFile","file":")" + windows + "\"}", answer), 0);
  auto json = nlohmann::json::parse(answer);
  ASSERT_EQ(json["Count"], 1);
  EXPECT_EQ(json["List"][0]["result_type"], 64);
  EXPECT_EQ(json["List"][0]["buf_length"], 7);
  // Names relative to the folders, tried in turn.
  EXPECT_EQ(GetFile("samples/scan.bin"), std::make_pair(0, 1));
  EXPECT_EQ(GetFile("./samples//scan.bin"), std::make_pair(0, 1));
  EXPECT_EQ(GetFile("documents\\_chips\\7.jpg"), std::make_pair(0, 1));
  EXPECT_EQ(GetFile(Path("data/documents/_chips/7.jpg")), std::make_pair(0, 1));
}

TEST_F(GetFileTest, OnlyNonEmptyRegularFilesAreRead) {
  WriteFile("data/empty", "");
  std::filesystem::create_directories(Path("data/folder"));
  ASSERT_EQ(::mkfifo(Path("data/fifo").c_str(), 0600), 0);
  for (const char* name : {"folder", "missing", "empty", "fifo", "", "/"})
    EXPECT_EQ(GetFile(name), std::make_pair(54, 0)) << name;
}

// What an attacker's request asked for: the settings file with the archive
// key (by its path, by a name inside a folder that holds it, through a link
// and a hard link), the process's environment, a way up with "..", a file
// outside the folders, and links to files and folders inside them.
TEST_F(GetFileTest, RequestsOutsideTheFoldersLinksAndTheSettingsAreRefused) {
  WriteFile("install/samples/scan.bin", "bytes");
  WriteFile("outside/secret.txt", "secret");
  const std::string hive = platform::registry::HiveFilePath(platform::registry::Hive::CurrentUser);
  ASSERT_EQ(hive, Path("registry/user.json"));
  std::filesystem::create_symlink(hive, Path("data/settings.json"));
  std::filesystem::create_hard_link(hive, Path("data/hard.json"));
  std::filesystem::create_symlink(Path("install/samples/scan.bin"), Path("data/scan-link.bin"));
  std::filesystem::create_directory_symlink(Path("outside"), Path("data/outside-link"));
  std::filesystem::create_directory_symlink(Path("install/samples"), Path("data/samples-link"));
  for (const std::string& file :
       {hive, std::string("settings.json"), std::string("hard.json"), std::string("/proc/self/environ"),
        std::string("../../../../../../etc/passwd"), std::string("samples/../samples/scan.bin"),
        std::string("..\\registry\\user.json"), Path("data/../registry/user.json"), Path("outside/secret.txt"),
        std::string("scan-link.bin"), std::string("outside-link/secret.txt"), std::string("samples-link/scan.bin"),
        std::string("/etc/passwd")})
    EXPECT_EQ(GetFile(file), std::make_pair(54, 0)) << file;
  // The settings folder inside a folder a request may read is refused too.
  ASSERT_EQ(platform::registry::SetString(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                          u"DataPath", Utf8ToWStr(root_.string())),
            platform::registry::ERROR_SUCCESS);
  EXPECT_EQ(GetFile("registry/user.json"), std::make_pair(54, 0));
  EXPECT_EQ(GetFile("install/samples/scan.bin"), std::make_pair(0, 1)) << "the folder itself is read";
}

TEST_F(GetFileTest, CopyToResultsStoresWithoutCallingBack) {
  WriteFile("data/scan.bin", "bytes");
  std::string answer;
  ASSERT_EQ(Request(R"({"command":"getFile","copyToResults":true,"file":"scan.bin"})", answer), 0);
  ASSERT_EQ(object->Results().Count, 1u);
  EXPECT_EQ(object->Results().List[0]->result_type, 64u);
}

TEST_F(CustomRequestTest, WithoutAReaderTheRequestIsNotRead) {
  while (object->CurrentReader()) object->DisconnectDevice(0);
  std::string answer;
  EXPECT_EQ(Request("not even json", answer), 52);
}

// ---- A module's results on their way to the host ----

struct Delivery {
  uint32_t type;
  std::thread::id thread;
  std::string text;
};
std::vector<Delivery> g_deliveries;

void OnResult(const TResultContainer* c, int32_t*, int32_t*) {
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  g_deliveries.push_back({c->result_type, std::this_thread::get_id(), info->pArrayFields[0].Buf_Text});
}

TEST_F(CustomRequestTest, ModuleResultsReachTheCallbackAtOnceAndComeBackThroughTheQueries) {
  g_deliveries.clear();
  lumtar40::SetCallbackFunc(&OnResult, nullptr);
  // A module that, like a processing step, hands its result to the store
  // and to the host.
  RegisterModule({9001}, [](int, const TResultContainerList*, const char*, TResultContainerList**, char**) {
    TResultContainer mrz = apitest::TextResult(3, {{51, "P<UTOERIKSSON<<ANNA<MARIA"}}, 0xFFFFFFFFu);
    Lumtar40* main = lumtar40::MainObject();
    main->AddResult(&mrz, false);
    const size_t before = g_deliveries.size();
    main->ResultReceivingFunction(main->FindResultByTypeAndIndex(3, 0), nullptr, nullptr);
    EXPECT_EQ(g_deliveries.size(), before + 1);  // synchronously, within the call
    apitest::Release(mrz);
    return 0;
  });
  std::string answer;
  ASSERT_EQ(Request(R"({"command":9001})", answer), 0);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].type, 3u);
  EXPECT_EQ(g_deliveries[0].thread, std::this_thread::get_id());
  EXPECT_EQ(g_deliveries[0].text, "P<UTOERIKSSON<<ANNA<MARIA");

  // As the container itself.
  EXPECT_EQ(lumtar40::ResultTypeAvailable(3), 1);
  TResultContainer* c = lumtar40::CheckResult(3, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer)->pArrayFields[0].Buf_Text,
               "P<UTOERIKSSON<<ANNA<MARIA");
  // As JSON, with and without the transaction information.
  c = lumtar40::CheckResult(3, 0, 0x80000, 0);
  ASSERT_NE(c, nullptr);
  auto json = nlohmann::json::parse(apitest::Text(c));
  EXPECT_EQ(json["result_type"], 3);
  EXPECT_NE(apitest::Text(c).find("P<UTOERIKSSON<<ANNA<MARIA"), std::string::npos);
  ASSERT_TRUE(json.contains("Info"));
  EXPECT_EQ(json["Info"]["TransactionID"].get<std::string>().size(), 36u);
  c = lumtar40::CheckResult(3, 0, 0x80000 | 0x100000, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(nlohmann::json::parse(apitest::Text(c)).contains("Info"));
  c = lumtar40::CheckResult(3, 0, 0x10000, 0);
  ASSERT_NE(c, nullptr);
  const std::string xml = apitest::Text(c);
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
  EXPECT_NE(xml.find("P&lt;UTOERIKSSON&lt;&lt;ANNA&lt;MARIA"), std::string::npos) << xml;
}

}  // namespace

namespace {

// A full-process request through the custom request: the page image of
// "images" and the containers of "List", "ContainerList" or "dtc" reach the
// processing once each, whether or not the manager rewrites the request
// before it reads its data (custom parameters) or its parameters ask for
// more than the caller read, and the processing gets the request's
// parameters without the input data.
TEST_F(CustomRequestTest, TheRequestsContainersReachTheProcessingOnce) {
  auto& o = ModuleOrchestrator::Instance();
  o.RegisterModule<procmgr::ProcMgr>();
  struct Unregister {
    ~Unregister() { ModuleOrchestrator::Instance().UnregisterModule<procmgr::ProcMgr>(); }
  } unregister;
  std::map<uint32_t, int> reached;
  std::string reachedText;
  RegisterModule({12204}, [&](int, const TResultContainerList* input, const char* json, TResultContainerList**,
                              char**) {
    for (uint32_t i = 0; input != nullptr && i < input->Count; ++i) ++reached[input->List[i].result_type];
    reachedText = json != nullptr ? json : "";
    return 0;
  });
  cv::Mat page(40, 60, CV_8UC3);
  cv::theRNG().state = 7;
  cv::randu(page, 0, 255);
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", page, png));
  const std::string image = Base64Encoder(png.data(), png.size()).Result();
  const nlohmann::json bytes = {{"result_type", 109}, {"page_idx", 0}, {"light", 0},
                                {"list_idx", 0},     {"buf_length", 3}, {"ByteArray", "QUJD"}};
  const nlohmann::json images = {{{"light", 6}, {"data", image}}};
  struct Case {
    const char* what;
    nlohmann::json members;
    int credentials;  // containers of the travel credential's bytes
    int portraits;
  } cases[] = {
      {"images and List", {{"images", images}, {"List", {bytes}}}, 1, 0},
      {"images and ContainerList", {{"images", images}, {"ContainerList", {{"List", {bytes}}}}}, 1, 0},
      {"images and dtc", {{"images", images}, {"dtc", "QUJD"}}, 1, 0},
      {"custom parameters rewrite the request first",
       {{"images", images},
        {"List", {bytes}},
        {"processParam", {{"scenario", "Mrz"}, {"customParams", {{"log", false}}}}}},
       1,
       0},
      // The manager's custom parameters turn the face service on: the
      // portrait the caller did not read comes from the whole text.
      {"custom parameters ask for the portraits",
       {{"images", images},
        {"livePortrait", image},
        {"processParam", {{"scenario", "Mrz"}, {"customParams", {{"useFaceApi", true}}}}}},
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json request = {{"command", 12104}, {"processParam", {{"scenario", "Mrz"}}}};
    request.update(c.members);
    reached.clear();
    reachedText.clear();
    std::string answer;
    Request(request.dump(), answer);
    EXPECT_EQ(reached[1], 1);   // the page image
    EXPECT_EQ(reached[109], c.credentials);
    EXPECT_EQ(reached[32], c.portraits);
    ASSERT_FALSE(reachedText.empty());
    const nlohmann::json text = nlohmann::json::parse(reachedText);
    EXPECT_EQ(text["processParam"]["scenario"], "Mrz");
    for (const char* member : {"images", "List", "ContainerList", "dtc", "livePortrait"}) EXPECT_FALSE(text.contains(member)) << member;
  }
}

// The processing manager's decryption through the custom request: the
// message travels in a byte-array container and the plain bytes come back as
// one byte-array container.
TEST_F(CustomRequestTest, DecryptionAnswersOneByteArrayContainer) {
  auto& o = ModuleOrchestrator::Instance();
  o.RegisterModule<procmgr::ProcMgr>();
  struct Unregister {
    ~Unregister() { ModuleOrchestrator::Instance().UnregisterModule<procmgr::ProcMgr>(); }
  } unregister;
  const auto curve = EncryptionLib::CurveType::X25519;
  const auto& ops = EncryptionLib::EncryptionKeys::GetKeyOperations(curve);
  const EncryptionLib::KeyPair own(curve, ops.GenerateKeyPair(curve));
  const EncryptionLib::KeyPair peer(curve, ops.GenerateKeyPair(curve));
  const auto material = EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(
      EncryptionLib::EncryptionKeys::GetPrivateKey(peer), EncryptionLib::EncryptionKeys::GetPublicKey(own));
  const std::string plain = "plain bytes of the message";
  const std::string packed = EncryptionLib::CreateAesCbcEncryption(material).EncryptAndPackMessage(plain);
  Base64Encoder packedText(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
  nlohmann::json request = {
      {"command", 12126},
      {"dataInfo",
       {{"publicKey", EncryptionLib::EncryptionKeys::GetPublicKey(peer).ToString()},
        {"privateKey", EncryptionLib::EncryptionKeys::GetPrivateKey(own).ToString()},
        {"sizeBytes", packed.size()}}},
      {"List",
       {{{"result_type", 64}, {"page_idx", 0}, {"light", 0}, {"list_idx", 0}, {"buf_length", packed.size()},
         {"ByteArray", packedText.Result()}}}}};
  std::string answer;
  ASSERT_EQ(Request(request.dump(), answer), 0);
  const nlohmann::json list = nlohmann::json::parse(answer);
  ASSERT_EQ(list["Count"], 1) << answer;
  Base64Encoder plainText(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  EXPECT_EQ(list["List"][0]["result_type"], 64);
  EXPECT_EQ(list["List"][0]["ByteArray"], plainText.Result());
  // A size beyond the container is refused before the manager reads.
  request["dataInfo"]["sizeBytes"] = packed.size() + 1;
  EXPECT_EQ(Request(request.dump(), answer), 12);
  // So is the size within it followed by a second, larger one, which the
  // manager's reader would take.
  request["dataInfo"]["sizeBytes"] = packed.size();
  std::string repeated = request.dump();
  const std::string size = "\"sizeBytes\":" + std::to_string(packed.size());
  ASSERT_NE(repeated.find(size), std::string::npos);
  repeated.replace(repeated.find(size), size.size(), size + ",\"sizeBytes\":400000000");
  EXPECT_EQ(Request(repeated, answer), 12);
  // The package reprocessing answers through a text slot the request does
  // not give: refused like every command the request cannot serve.
  request["command"] = 12123;
  request["packageInfo"] = {{"sizeBytes", packed.size()}};
  EXPECT_EQ(Request(request.dump(), answer), 12);
}

}  // namespace
