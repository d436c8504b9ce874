// Document descriptions through module command 2700, answered by a fake
// description module.
#include <string>

#include <gtest/gtest.h>

#include "modularity/ModuleOrchestrator.h"
#include "procmgr/document_descriptions.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;

namespace {

// Stands in for the module that owns command 2700. It keeps the request text for the tests to
// compare, and mode picks the answer. The tests hold a pointer to the registered instance, so a
// change to mode or text takes effect on the next command.
class FakeDescriptions : public moduleprocessgl::IProcessFunction {
 public:
  FakeDescriptions() : IProcessFunction({2700}) {}
  int process(int, const TResultContainerList*, const char* json, TResultContainerList** output,
              char**) override {
    request = json == nullptr ? "" : json;
    // The holder is a member because the caller reads the list after process has returned. It is
    // emptied first, so an answer from an earlier call cannot show up in a mode 1 reply.
    holder.clear();
    if (mode == 0) {
      TResultContainer c{};
      c.result_type = 64;
      // The container points straight at the characters of text, and buf_length counts them
      // without a terminator, so the reader has to go by the length.
      c.buffer = reinterpret_cast<uint8_t*>(text.data());
      c.buf_length = static_cast<uint32_t>(text.size());
      holder.add(c);
    }
    // Mode 2 leaves *output untouched and returns 6. The test expects that same 6 back from
    // getDocumentDescriptionById.
    if (mode != 2) *output = &holder.list();
    return mode == 2 ? 6 : 0;
  }
  int mode = 0;  // 0 a description, 1 a list without one, 2 no list
  std::string request;
  std::string text = R"({"document":{"dOrientation":90}})";
  RclHolder holder;
};

}  // namespace

TEST(DocumentDescriptions, ByIdentifier) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeDescriptions>();
  auto module = orchestrator.GetTypedModule<FakeDescriptions>().lock();
  std::string text;
  EXPECT_EQ(getDocumentDescriptionById(123, text), 0);
  EXPECT_EQ(module->request, R"({"id":123})");
  EXPECT_EQ(text, module->text);
  // A successful command whose list lacks the description gives 1 and leaves the caller's string
  // alone.
  module->mode = 1;
  text = "kept";
  EXPECT_EQ(getDocumentDescriptionById(5, text), 1);
  EXPECT_EQ(text, "kept");
  module->mode = 2;
  EXPECT_EQ(getDocumentDescriptionById(5, text), 6);
  // The test's own reference is dropped before the module is unregistered, so it does not keep the
  // fake alive past its registration.
  module.reset();
  orchestrator.Unregister(id);
}

TEST(DocumentDescriptions, FileFromModule) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeDescriptions>();
  auto module = orchestrator.GetTypedModule<FakeDescriptions>().lock();
  std::string text = "stale";
  module->text = "[1,2]";
  requestFileFromModule("camerasBlackList.json", text);
  EXPECT_EQ(module->request, R"({"file":"camerasBlackList.json"})");
  EXPECT_EQ(text, "[1,2]");

  struct Case {
    const char* name;
    int mode;
    bool sent;
  };
  // In contrast to the look-up by identifier, each of these failures empties the caller's string.
  // The name "docs" is turned down before a command is sent, while "a.json" reaches the module and
  // fails there.
  for (const Case& c : {Case{"docs", 0, false}, Case{"", 0, false}, Case{"a.json", 1, true},
                        Case{"a.json", 2, true}}) {
    SCOPED_TRACE(c.name);
    // A marker that process overwrites, so any other value afterwards proves that the command was
    // sent.
    module->request = "none";
    module->mode = c.mode;
    text = "stale";
    requestFileFromModule(c.name, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(module->request != "none", c.sent);
  }
  module->mode = 0;
  module->text.clear();
  requestFileFromModule("empty.json", text);
  EXPECT_EQ(text, "");
  module.reset();
  orchestrator.Unregister(id);
}
