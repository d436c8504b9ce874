#include "imaging/ImagingModule.h"

#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "imaging/AllocationRegistry.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImagingCommands.h"
#include "imaging/ImagingConvenience.h"
#include "imaging/RawImage.h"
#include "imaging/WidePath.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"

namespace imaging {
namespace {

using moduleprocessgl::eProcessGlCommands;

std::u16string PathMember(const Json::Value& request, const char* key) {
  const Json::Value& value = request[key];
  return value.isString() ? FromUtf8(value.asString()) : std::u16string();
}

// A path a request may write to: no ".." component (it would lead the folder
// creation outside the named place) and not a link or anything but a regular
// file where it exists.
bool IsWritablePath(const std::u16string& path, bool fileExpected) {
  std::filesystem::path target;
  if (path.empty() || !ToFsPath(path, &target)) return false;
  for (const auto& part : target) {
    if (part == "..") return false;
  }
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(target, error);
  if (!std::filesystem::exists(status)) return true;
  return fileExpected && std::filesystem::is_regular_file(status);
}

// Frees a loaded container with its image, text and bytes.
void ReleaseLoaded(TResultContainer* container) {
  if (container == nullptr) return;
  if (container->result_type == kResultRawImage) {
    ReleaseRawImage(container);
  } else {
    ReleaseAllocation(container->buffer);
  }
  ReleaseAllocation(container->XML_buffer);
}

void ReleaseLoadedList(TResultContainerList* list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; list->List != nullptr && i < list->Count; ++i) ReleaseLoaded(&list->List[i]);
  ReleaseAllocation(list->List);
  ReleaseAllocation(list);
}

void AddCopy(common::container::RclHolder& holder, const TResultContainer& source) {
  TResultContainer copy{};
  copyResultContainer(&source, source.page_idx, &copy);
  holder.addOwned(copy);
}

Json::Value ParseRequest(const char* json) {
  Json::Value root;
  if (json == nullptr || *json == '\0') return root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(json, json + std::char_traits<char>::length(json), &root, nullptr);
  return root;
}

}  // namespace

Imaging::Imaging()
    : IProcessFunction({moduleprocessgl::ePC_ModulesInit, moduleprocessgl::ePC_ModulesFree,
                        moduleprocessgl::ePC_Imaging_Load, moduleprocessgl::ePC_Imaging_Save}) {}

Imaging::~Imaging() = default;

int Imaging::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                     char**) {
  if (command != moduleprocessgl::ePC_Imaging_Load && command != moduleprocessgl::ePC_Imaging_Save) return 0;
  const Json::Value root = ParseRequest(json);
  const bool isObject = root.isObject();
  const Json::Value request = isObject ? root["imaging"] : Json::Value();
  const Json::Value& r = request.isObject() ? request : Json::Value::nullSingleton();

  if (command == moduleprocessgl::ePC_Imaging_Save) {
    if (!isObject || input == nullptr) return 2;
    // The saves run on copies of the records: normalising the depth must not
    // change the caller's list, which is only lent for the call.
    std::vector<TResultContainer> records;
    const auto copyRecords = [&] {
      records.assign(input->List, input->List == nullptr ? input->List : input->List + input->Count);
    };
    copyRecords();
    const std::u16string filePath = PathMember(r, "filePath");
    if (!filePath.empty() && IsWritablePath(filePath, true)) {
      for (TResultContainer& c : records) {
        if (c.result_type != kResultRawImage) continue;
        if (SaveImageByPath(filePath, kFormatUnknown, &c) == 0) return 0;
        break;
      }
    }
    const std::u16string dirPath = PathMember(r, "dirPath");
    if (!dirPath.empty() && IsWritablePath(dirPath, false)) {
      int32_t format = r["format"].isString() ? FormatFromExtension(FromUtf8(r["format"].asString())) : kFormatUnknown;
      if (format == kFormatUnknown) format = kFormatJpeg;
      const int32_t quality = r["quality"].isUInt() ? static_cast<int32_t>(r["quality"].asUInt()) : 80;
      // A failed file save may have left a record pointing at the image made
      // for it, which this command frees before it runs: fresh copies.
      copyRecords();
      TResultContainerList copies{static_cast<uint32_t>(records.size()), records.data()};
      ImageListSaveRequest save{format, quality, &copies, dirPath.c_str()};
      ImagingParamBlock block{&save, nullptr};
      ExecuteCommand(kCommandSaveList, &block);
    }
    return 0;
  }

  if (output == nullptr || (!isObject && input == nullptr)) return 2;
  std::lock_guard<std::mutex> guard(loadLock_);
  if (!holder_) holder_ = std::make_shared<common::container::RclHolder>();
  int32_t result = 2;
  TResultContainer* loaded = nullptr;
  TResultContainerList* loadedList = nullptr;

  const std::u16string filePath = PathMember(r, "filePath");
  if (!filePath.empty()) {
    ImagingParamBlock block{const_cast<char16_t*>(filePath.c_str()), &loaded};
    result = ExecuteCommand(kCommandLoadFile, &block);
  }
  const std::u16string dirPath = PathMember(r, "dirPath");
  if (result != 0 && !dirPath.empty()) {
    loadedList = nullptr;
    result = LoadDirectory(dirPath, &loadedList);
  }
  const std::u16string samplePath = PathMember(r, "samplePath");
  if (result != 0 && !samplePath.empty()) {
    loadedList = nullptr;
    result = LoadSample(samplePath, &loadedList);
  }
  if (result == 0) {
    holder_->clear();
    if (loadedList == nullptr && loaded != nullptr) {
      AddCopy(*holder_, *loaded);
      ReleaseLoaded(loaded);
      ReleaseAllocation(loaded);
    } else if (loadedList != nullptr) {
      for (uint32_t i = 0; i < loadedList->Count; ++i) AddCopy(*holder_, loadedList->List[i]);
      ReleaseLoadedList(loadedList);
    }
    *output = &holder_->list();
    return holder_->list().Count == 0 ? 2 : 0;
  }

  const Json::Value& files = r["files"];
  if (files.isArray()) {
    holder_->clear();
    for (const Json::Value& entry : files) {
      const std::u16string path = entry.isObject() ? PathMember(entry, "path") : std::u16string();
      if (path.empty()) continue;
      TResultContainer* container = nullptr;
      ImagingParamBlock block{const_cast<char16_t*>(path.c_str()), &container};
      result = ExecuteCommand(kCommandLoadFile, &block);
      if (result == 0) {
        if (entry["light"].isUInt()) container->light = entry["light"].asUInt();
        if (entry["page"].isUInt()) container->page_idx = entry["page"].asUInt();
        AddCopy(*holder_, *container);
      }
      ReleaseLoaded(container);
      ReleaseAllocation(container);
    }
    *output = &holder_->list();
  }

  if (result != 0 && input != nullptr) {
    holder_->clear();
    for (uint32_t i = 0; input->List != nullptr && i < input->Count; ++i) {
      const TResultContainer& source = input->List[i];
      if (source.result_type != kResultByteArray || source.buffer == nullptr || source.buf_length == 0) continue;
      ImageDecodeRequest decode{source.buffer, source.buf_length, 0};
      TResultContainer* container = nullptr;
      ImagingParamBlock block{&decode, &container};
      if (ExecuteCommand(kCommandDecode, &block) == 0) {
        container->light = source.light;
        container->page_idx = source.page_idx;
        AddCopy(*holder_, *container);
        *output = &holder_->list();
      }
      ReleaseLoaded(container);
      ReleaseAllocation(container);
    }
  }
  return 0;
}

}  // namespace imaging
