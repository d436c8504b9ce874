// The stand-in data-transfer module of the tests.
#include "FakeDataTransfer.h"

#include <memory>

#include "datatransfer/DataTransferProcess.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleRegistration.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/result_container.h"

namespace fake_datatransfer {
namespace {

// Answers point straight into this vector's storage, so a container obtained from the module is
// good only until Install assigns the next body.
std::vector<unsigned char> gBody;
int gAnswer = 0;
std::vector<std::string> gRequests;

class Module : public moduleprocessgl::IProcessFunction {
 public:
  Module() : IProcessFunction({12900}) {}
  int process(int, const TResultContainerList*, const char* json, TResultContainerList** output,
              char**) override {
    gRequests.emplace_back(json != nullptr ? json : "");
    // The container and the list are members because the caller gets pointers to them after this
    // call returns; the next request overwrites both.
    container_ = TResultContainer{};
    container_.result_type = 64;
    container_.buf_length = static_cast<uint32_t>(gBody.size());
    container_.buffer = gBody.empty() ? nullptr : gBody.data();
    // An empty body gives a list of count 0 that still carries the container's address, so readers
    // must go by the count.
    list_ = TResultContainerList{gBody.empty() ? 0u : 1u, &container_};
    if (output != nullptr) *output = &list_;
    return gAnswer;
  }

 private:
  TResultContainer container_{};
  TResultContainerList list_{0, nullptr};
};

}  // namespace

void Install(std::vector<unsigned char> body, int answer) {
  gBody = std::move(body);
  gAnswer = answer;
  // Requests are cleared here and not in Remove, so a test can still read them after the module is
  // gone.
  gRequests.clear();
  common::modularity::ModuleOrchestrator::Instance().RegisterModule<Module>();
}

void Remove() { common::modularity::ModuleOrchestrator::Instance().UnregisterModule<Module>(); }

const std::vector<std::string>& Requests() { return gRequests; }

}  // namespace fake_datatransfer

namespace real_datatransfer {

namespace {
// One slot serves every Registered object: a second one alive would replace the first one's
// registrar.
std::unique_ptr<common::modularity::ModuleRegistrar> gRegistrar;
}

Registered::Registered() {
  gRegistrar = std::make_unique<common::modularity::ModuleRegistrar>();
  gRegistrar->Add<datatransfer::DataTransferProcess>(49);
}

Registered::~Registered() { gRegistrar.reset(); }

}  // namespace real_datatransfer
