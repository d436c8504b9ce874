// The data-transfer module's commands.
#include "datatransfer/DataTransferProcess.h"

#include <json/json.h>

#include <utility>

#include "common/log/function_scope.h"
#include "datatransfer/bluetooth/BleCentralBluez.h"
#include "datatransfer/bluetooth/DataTransferSimpleBLE.h"
#include "datatransfer/internet/DataTransferInternet.h"
#include "datatransfer/internet/DataTransferInternetCurl.h"
#include "procmgr/json_utils.h"

namespace datatransfer {

namespace lvl = common::log::level;

namespace {

constexpr int kModulesInit = 205;
constexpr int kModulesFree = 206;
constexpr int kInternetRequest = 12900;
constexpr int kListed = 12901;
constexpr int kInit = 12902;
constexpr int kCallbackQuery = 12903;
constexpr int kConvertFromWlt = 12904;
constexpr int kGetResource = 12905;

}  // namespace

DataTransferProcess::DataTransferProcess()
    : IProcessFunction({kModulesInit, kModulesFree, kInit, kInternetRequest, kListed, kCallbackQuery,
                        kConvertFromWlt, kGetResource}),
      bluetooth_(std::make_unique<bluetooth::DataTransferSimpleBLE>(std::make_shared<bluetooth::BleCentralBluez>())),
      provider_(std::make_shared<internet::DataTransferInternetCurl>()) {
  // The host callback's answer text is left in the output slot.
  DeclareData(kCallbackQuery, moduleprocessgl::CommandData::List, moduleprocessgl::CommandData::Text);
  // Callable with data read from a JSON text: a request reads its options
  // from the text (http and https addresses only) and its body from the
  // list's byte array and upload image, and answers with a list; the start
  // reads the provider's name; 12901 and the resources read nothing.
  // Refused: the query leaves a text in the output slot, and the photo
  // conversion hands the whole text to the host's callback and answers
  // through the text slot alone.
  DeclareCallable({kInternetRequest, kListed, kInit, kGetResource});
}

DataTransferProcess::~DataTransferProcess() = default;

void DataTransferProcess::SetCallback(std::shared_ptr<IDataTransferCallback> callback) {
  std::lock_guard<std::mutex> lock(slots_);
  callback_ = std::move(callback);
}

std::shared_ptr<IDataTransferCallback> DataTransferProcess::Callback() const {
  std::lock_guard<std::mutex> lock(slots_);
  return callback_;
}

std::shared_ptr<moduleprocessgl::IProcessFunction> DataTransferProcess::Provider() const {
  std::lock_guard<std::mutex> lock(slots_);
  return provider_;
}

void DataTransferProcess::SetProvider(std::shared_ptr<moduleprocessgl::IProcessFunction> provider) {
  std::shared_ptr<moduleprocessgl::IProcessFunction> previous;
  {
    std::lock_guard<std::mutex> lock(slots_);
    previous = std::exchange(provider_, std::move(provider));
  }
  // The one replaced goes here, outside the lock, unless a request still
  // holds it.
}

bluetooth::IDataTransferBluetooth& DataTransferProcess::Bluetooth() { return *bluetooth_; }

void DataTransferProcess::SetBluetooth(std::unique_ptr<bluetooth::IDataTransferBluetooth> transport) {
  if (transport) bluetooth_ = std::move(transport);
}

int DataTransferProcess::process(int command, const TResultContainerList* input, const char* json,
                                 TResultContainerList** output, char** outputText) {
  common::log::function_scope fs("DataTransferProcess::process");
  common::log::function_scope_guard guard(fs);
  switch (command) {
    case kModulesInit:
    case kInit:
      fs.log(lvl::Info, command == kModulesInit ? "command ePC_ModulesInit" : "command ePC_DataTransfer_Init");
      return Init(json, fs);
    case kModulesFree:
      fs.log(lvl::Debug, "command ePC_ModulesFree");
      resources_.clear();
      return 0;
    case kInternetRequest: {
      const std::shared_ptr<moduleprocessgl::IProcessFunction> provider = Provider();
      if (!provider) return 1;
      return provider->process(kInternetRequest, input, json, output, outputText);
    }
    case kCallbackQuery:
      return Query(output);
    case kConvertFromWlt:
      fs.log(lvl::Info, "command eProcessGlCommands::ePC_DataTransfer_ConvertFromWlt");
      return ConvertFromWlt(json, outputText, fs);
    case kGetResource:
      fs.log(lvl::Info, "command ePC_DataTransfer_GetResource");
      if (output == nullptr) return 2;
      *output = &resources_.list();
      return 0;
    default:
      return 1;  // 12901 and every code outside the list
  }
}

int DataTransferProcess::Init(const char* json, common::log::function_scope& fs) {
  if (json == nullptr) return 0;
  fs.log(lvl::Info, "parsing parameters");
  const Json::Value root = rclhelp::jsonFromCString(json);
  // A processParam that is not an object, or a provider named by an array or
  // an object, makes the JSON reader throw its type error to the caller.
  const std::string name = root["processParam"]["dataTransferInternet"].asString();
  if (name == "callback") {
    fs.log(lvl::Info, "setting callback as internet provider");
    std::shared_ptr<IDataTransferCallback> callback = Callback();
    if (!callback) {
      fs.log(lvl::Error, "no callback is available");
      return 4;
    }
    SetProvider(std::make_shared<internet::DataTransferInternet>(std::move(callback), callbackOutput_));
  } else if (name == "curl") {
    fs.log(lvl::Info, "setting curl as internet provider");
    SetProvider(std::make_shared<internet::DataTransferInternetCurl>());
  }
  return 0;
}

int DataTransferProcess::Query(TResultContainerList** output) {
  const std::shared_ptr<IDataTransferCallback> callback = Callback();
  if (!callback || output == nullptr) return 1;
  if (!response_) response_ = std::make_shared<Response>();
  const Request request{kRequestQuery, {}, {}};
  const int32_t result = callback->call(request, *response_);
  if (result != 0) return result;
  queryText_.assign(response_->data.begin(), response_->data.end());
  // The slot carries a text pointer here, not a list.
  *output = reinterpret_cast<TResultContainerList*>(queryText_.data());
  return 0;
}

int DataTransferProcess::ConvertFromWlt(const char* json, char** outputText, common::log::function_scope& fs) {
  const std::shared_ptr<IDataTransferCallback> callback = Callback();
  if (json == nullptr || !callback) return 1;
  if (!response_) response_ = std::make_shared<Response>();
  const Request request{kRequestWltPhoto, {}, json};
  // The request and the answer carry photos: their sizes are logged, never
  // their contents.
  fs.log(lvl::Info, "request: {} bytes", request.parameters.size());
  const int32_t result = callback->call(request, *response_);
  if (result == 0 && response_->code == 0) {
    fs.log(lvl::Info, "response: {} bytes", response_->text.size());
    if (outputText != nullptr) *outputText = response_->text.data();
  }
  return result;
}

}  // namespace datatransfer
