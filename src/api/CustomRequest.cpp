// The custom module request: a JSON request names one in-process module
// command (or the file-reading function "getFile"), carries the input
// containers and the module parameters, and gets the output containers back
// as container-list JSON in one library-owned text.
//
// A request never loads or runs anything by a name or path it carries: the
// command is a number (or one of two fixed names) answered by the modules
// already in the library, and "getFile" only reads the bytes of a regular
// file inside the installation's own folders (RequestedFile.h): never the
// settings files, never through a link or a "..".
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <rapidjson/error/error.h>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/RequestedFile.h"
#include "common/log/function_scope.h"
#include "common/threads/RequestScope.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/container_list_json.h"
#include "results/json/held_request_containers.h"
#include "results/json/json_depth.h"
#include "results/json/json_members.h"
#include "results/json/json_text.h"
#include "results/rcl_holder.h"

namespace lumtar40 {

namespace {

constexpr int32_t kFaceServiceCommand = 15505;
constexpr int32_t kRecalcCheckSums = 2412;
// The processing manager's decryption, whose data argument is the bytes of
// a message ("sizeBytes" long) rather than a container list. (Its
// reprocessing of a package, 12123, answers through a text slot that the
// request does not give: it is refused like every command it cannot serve.)
constexpr int32_t kDecryptData = 12126;
// The answer of a command that took its input and is not finished yet (a
// frame of a series whose result the frames have not confirmed, a finish
// query while the processing goes on): "the images given are not complete
// yet", so that a host tells it apart from done (0) and failed (54) and
// sends the next frame.
constexpr int32_t kGoingOn = err::IncompleteImagesList;

using common::container::RclHolder;

// The one text every custom request writes its answer into.
class SharedOutputString {
 public:
  static std::shared_ptr<std::string> Get() {
    static std::shared_ptr<std::string> text = std::make_shared<std::string>();
    return text;
  }
};

// Adds a deep copy of the container to the holder as owned; false when the
// result model cannot copy its type.
bool AddCopy(RclHolder& holder, const TResultContainer& container) {
  TResultContainer copy{};
  try {
    copyResultContainer(&container, container.page_idx, &copy);
  } catch (const std::exception& e) {
    releaseContainerBuffer(&copy);
    common::log::get_logger()->log("Lumtar40::CustomProcess", common::log::level::Error,
                                   "can't copy result type {}: {}", container.result_type, e.what());
    return false;
  }
  holder.addOwned(copy);
  return true;
}

// A flag of the request's "processParam" as the container reader reads it.
bool ProcessParamFlag(const rapidjson::Value& request, const char* name) {
  const rapidjson::Value& param = JsonMemberOrNull(request, "processParam");
  const rapidjson::Value& flag = param.IsObject() ? JsonMemberOrNull(param, name) : param;
  return flag.IsBool() && flag.GetBool();
}

}  // namespace

namespace commands {

int32_t CustomProcess(CommandCall& c) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::CustomProcess");
  const char* request = reinterpret_cast<const char*>(c.p);
  auto** answer = reinterpret_cast<const char**>(c.o);
  if (!request || !answer || *answer) return err::InvalidParameter;
  const std::string_view text(request);
  if (!JsonTextNestingWithin(text)) return err::InvalidParameter;
  // The request checks values of the text (a size, a command, the names of
  // its members) with this reader, which takes the first of a repeated
  // member; a module reads the text again with readers that take the last,
  // and that read bytes which are no UTF-8 each in its own way (as Latin-1
  // letters, as they are, as an error). A text that repeats a member could
  // pass the check with one value and be used with the other; one that is
  // not UTF-8 could name two members alike for one reader and apart for
  // another. Both are refused.
  rapidjson::Document document = ParseUtf8JsonText(text);
  if (document.HasParseError() || !document.IsObject()) {
    if (document.GetParseError() == rapidjson::kParseErrorStringInvalidEncoding)
      fs_.log(common::log::level::Error, "the request is no UTF-8 text");
    return err::InvalidParameter;
  }
  if (!JsonValueMembersUnique(document)) {
    fs_.log(common::log::level::Error, "the request names a member twice in one object");
    return err::InvalidParameter;
  }

  int32_t command = 0;
  bool getFile = false;
  const rapidjson::Value& name = JsonMemberOrNull(document, "command");
  if (name.IsInt()) {
    command = name.GetInt();
  } else if (name.IsString()) {
    const std::string value(name.GetString(), name.GetStringLength());
    if (value == "MRZ_ReCalcCheckSums") command = kRecalcCheckSums;
    getFile = value == "getFile";
  }

  // Refusal is the default. The request can hand on only what it read from
  // its text: the containers the container-list reader built, the text as
  // JSON parameters (and, for the decryption, bytes of its own). A command
  // runs only when every module answering it declared it callable with
  // such data; any other command, one no module answers included, would
  // read the list or the text as something else (an address, a record of
  // the host's, a path) or keep it past the request, and is refused before
  // any module sees it.
  if (command != 0 && command != kDecryptData &&
      !common::modularity::ModuleOrchestrator::Instance().CallableWithJsonData(command)) {
    fs_.log(common::log::level::Error, "module command {} cannot be called through the request", command);
    return err::InvalidParameter;
  }
  if (command == kFaceServiceCommand) {
    TReaderDevice* reader = c.object ? c.object->CurrentReader() : nullptr;
    if (!reader || (reader->GetDeviceFlags() & reader_feature::kFaceService) == 0) return err::NotAvailable;
  }

  // The containers from the document parsed above: a page image makes the
  // text megabytes long, parsed once is enough.
  RclHolder input;
  ReadContainerRequest(document, input);

  int32_t result = err::NoError;
  RclHolder output;
  if (command != 0) {
    TResultContainerList* produced = nullptr;
    const void* data = &input.list();
    if (command == kDecryptData) {
      // The bytes travel in the first byte-array container; the size the
      // request names must lie within it.
      const TResultContainer* bytes = nullptr;
      for (uint32_t i = 0; i < input.list().Count && bytes == nullptr; ++i)
        if (input.list().List[i].result_type == rtype::Internal_ByteArray) bytes = &input.list().List[i];
      const rapidjson::Value& info = JsonMemberOrNull(document, "dataInfo");
      const rapidjson::Value& size = info.IsObject() ? JsonMemberOrNull(info, "sizeBytes") : info;
      if (bytes == nullptr || bytes->buffer == nullptr || !size.IsUint64() || size.GetUint64() > bytes->buf_length)
        return err::InvalidParameter;
      data = bytes->buffer;
    }
    // The list handed on is the text's containers as read above: the module
    // need not decode the text for them again.
    std::optional<HeldRequestContainers> held;
    if (data == &input.list())
      held.emplace(request, &input.list(), ProcessParamFlag(document, "useFaceApi"),
                   ProcessParamFlag(document, "uvTorchPresent"));
    // The request's work, on this thread and every thread it goes on to,
    // opens a file the text names only inside the folders the host allows
    // (common/files/RequestFolders.h), and every command reached
    // while it runs is checked as this one was, unless its caller declares
    // that it hands on only what the library built.
    int moduleResult;
    {
      common::threads::RequestScope scope;
      common::threads::RequestScope::Admit(command);
      moduleResult = common::modularity::CallModuleCommand(command, static_cast<const TResultContainerList*>(data),
                                                           request, &produced, nullptr);
    }
    held.reset();
    // A module keeps its own codes (a read MRZ answers 8, the chip module
    // the chip interface's no-error 1, a frame of a series that has not
    // confirmed its result yet 12): the request answers 0 with the output
    // where the command did its work, kGoingOn with what the series gave so
    // far where the command took its input and is not finished yet, and 54
    // with an empty list for every other answer (see AnswerOf).
    const bool madeOutput = produced != nullptr && produced->Count > 0 && produced->List != nullptr;
    const moduleprocessgl::CommandAnswer reading =
        common::modularity::ModuleOrchestrator::Instance().AnswerOf(command, moduleResult, madeOutput);
    if (reading == moduleprocessgl::CommandAnswer::Failed) {
      fs_.log(common::log::level::Error, "module command {} answered {}", command, moduleResult);
      result = err::Failed;
    } else {
      if (reading == moduleprocessgl::CommandAnswer::GoingOn) result = kGoingOn;
      if (madeOutput) {
        for (uint32_t i = 0; i < input.list().Count; ++i) AddCopy(output, input.list().List[i]);
        // Each result type the module produced replaces the inputs of that
        // type; every produced container stays (one per page, say).
        for (uint32_t i = 0; i < produced->Count; ++i) output.removeByType(produced->List[i].result_type);
        for (uint32_t i = 0; i < produced->Count; ++i) AddCopy(output, produced->List[i]);
      }
    }
  } else if (getFile) {
    const rapidjson::Value& file = JsonMemberOrNull(document, "file");
    std::string bytes, reason = "no file name";
    if (file.IsString() && ReadRequestedFile(std::string(file.GetString(), file.GetStringLength()),
                                             RequestReadableFolders(), bytes, reason)) {
      TResultContainer made{};
      made.result_type = rtype::Internal_ByteArray;
      made.buf_length = static_cast<uint32_t>(bytes.size());
      made.buffer = reinterpret_cast<uint8_t*>(bytes.data());
      AddCopy(output, made);
    } else {
      fs_.log(common::log::level::Error, "getFile: the file cannot be read: {}", reason);
      result = err::Failed;
    }
  }

  std::shared_ptr<std::string> shared = SharedOutputString::Get();
  *shared = ContainerListToJson(output.list());
  *answer = shared->c_str();

  const rapidjson::Value& copy = JsonMemberOrNull(document, "copyToResults");
  if (copy.IsBool() && copy.GetBool() && c.object)
    for (uint32_t i = 0; i < output.list().Count; ++i) c.object->AddOrMergeResult(&output.list().List[i]);
  return result;
}

}  // namespace commands
}  // namespace lumtar40
