// Delivery of results and notifications to the host's callbacks, on the
// thread that produced them; exceptions thrown by the host never leave the
// library.
#include <exception>
#include <string>

#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "modularity/PublicNames.h"
#include "results/records/verified_field_records.h"

namespace {

constexpr uint16_t kMrzStringsField = 51;

int32_t ValueAt(const int32_t* p) { return p ? *p : 0; }

std::string NotificationName(int64_t code) {
  const auto& table = common::modularity::NotificationNameTable();
  auto it = table.find(static_cast<uint64_t>(code));
  return it != table.end() ? it->second
                           : common::modularity::FormatUnknownEnumName("Notification", static_cast<uint64_t>(code));
}

}  // namespace

void Lumtar40::ResultReceivingFunction(const TResultContainer* container, int32_t* postAction,
                                       int32_t* postActionParameter) {
  if (!container) return;
  if (container->result_type == lumtar40::rtype::OCRLexicalAnalyze && container->buffer) {
    const auto* list = reinterpret_cast<const TListVerifiedFields*>(container->buffer);
    for (uint32_t i = 0; list->pFieldMaps && i < list->Count; ++i) {
      const TVerifiedFieldMap& field = list->pFieldMaps[i];
      if (field.wFieldType == kMrzStringsField && field.Field_MRZ) serialOutput_.SendMrzIata(field.Field_MRZ);
    }
  }
  travelData_->SendResult(container);

  lumtar40::ResultCallback callback = lumtar40::State().resultCallback.load();
  if (!callback) return;

  const std::string tag = "Lumtar40::ResultReceivingFunction: " +
                          common::modularity::GetResultTypeName(container->result_type);
  common::log::function_scope fs_(tag);
  common::log::function_scope_guard guard(fs_);
  if (lumtar40::State().readerUnplugged) {
    fs_.log("device unplugged, not sending results");
    return;
  }
  if (lumtar40::State().specialDocumentMode) {
    fs_.log("Special document processing mode. Result callbacks disabled.");
    return;
  }
  fs_.log("postAction: {}, postActionParameter: {}", ValueAt(postAction), ValueAt(postActionParameter));
  try {
    callback(container, postAction, postActionParameter);
    fs_.log("returned: postAction: {}, postActionParameter: {}", ValueAt(postAction), ValueAt(postActionParameter));
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: Error occurred: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT in result receiving function call");
  }
}

void Lumtar40::Notification(int64_t code, int64_t value) {
  const std::string tag =
      "Lumtar40::Notification: " + NotificationName(code);
  common::log::function_scope fs_(tag);
  common::log::function_scope_guard guard(fs_);
  fs_.log("value: {}", value);

  if (code == lumtar40::ntf::ConnectingDevice && value != 0) serialOutput_.Enable();
  if (code == lumtar40::ntf::DeviceDisconnected && serialOutput_.IsOpen()) serialOutput_.Close();

  lumtar40::NotificationCallback callback = lumtar40::State().notificationCallback.load();
  if (!callback) {
    fs_.log("no notification function");
    return;
  }
  if (lumtar40::State().readerUnplugged && code != lumtar40::ntf::DeviceDisconnected) {
    fs_.log("device unplugged, not sending notifications");
    return;
  }
  if (code == 0 && value == 0) {
    fs_.log("not sending 0/0 notification");
    return;
  }
  try {
    callback(code, value);
    fs_.log("returned: value: {}.", value);
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT: Error occurred: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "EXCEPTION CAUGHT in notification function call");
  }
}
