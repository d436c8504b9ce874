#include "imseg/RecognitionDumps.h"

#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/files/PrivateFolders.h"
#include "common/log/logger.h"
#include "results/json/container_json.h"
#include "results/result_container.h"

namespace imseg {
namespace {

constexpr uint32_t kDocumentJsonDesc = 68;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kSamplePath = 71;
constexpr const char* kTag = "imseg::dumpRecognitionDebug";
namespace files = common::files;

// `name` in the folder, or `fallback` when `name` is already there.
const char* firstFree(const std::filesystem::path& folder, const char* name, const char* fallback) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(folder / name, error)) ? fallback : name;
}

void writeDump(const std::filesystem::path& folder, const char* name, std::string_view bytes) {
  std::string error;
  if (!files::writePrivateFile(folder, name, bytes, files::PrivateWrite::Replace, error))
    common::log::get_logger()->log(kTag, common::log::level::Error, "Cannot write the recognition dump {}: {}", name,
                                   error);
}

}  // namespace

int32_t dumpRecognitionDebug(const TResultContainerList* list, const std::string& resultJson) {
  if (list == nullptr || common::log::get_logger()->depersonalize.load()) return 0;
  const TResultContainer* sample = TResultContainerList::Find(list, kSamplePath);
  if (sample == nullptr || sample->buffer == nullptr || sample->buf_length == 0) return 0;
  const char* text = reinterpret_cast<const char*>(sample->buffer);
  std::string name(text, strnlen(text, sample->buf_length));
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // The dumps hold the document's data: like the field samples, they go into
  // the private folder that the sample path names below the private root.
  const std::filesystem::path root = files::privateDebugRoot();
  std::string error;
  std::filesystem::path folder;
  if (files::makePrivateRoot(root, error)) folder = files::makeNamedPrivateFolder(root, name, error);
  if (folder.empty()) {
    common::log::get_logger()->log(kTag, common::log::level::Error,
                                   "Sample path \"{}\" refused, no recognition dumps are written: {}", name, error);
    return 0;
  }

  if (const TResultContainer* bind = TResultContainerList::Find(list, kBindResult)) {
    TResultContainer copy = *bind;
    const TResultContainerList single{1, &copy};
    const std::string json = ContainerListToJson(single);
    writeDump(folder, firstFree(folder, "Result_Bind.json", "Result_Bind_.json"), json);
  }
  if (const TResultContainer* desc = TResultContainerList::Find(list, kDocumentJsonDesc)) {
    if (desc->buffer != nullptr)
      writeDump(folder, firstFree(folder, "desc.json", "desc_.json"),
                std::string_view(reinterpret_cast<const char*>(desc->buffer), desc->buf_length));
  }
  if (!resultJson.empty()) writeDump(folder, "VisualOcrCurrent.json", resultJson);
  return 0;
}

}  // namespace imseg
