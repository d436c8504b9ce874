#include "imseg/RecognitionDumps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/log/logger.h"
#include "results/json/container_json.h"
#include "results/result_container.h"

namespace imseg {
namespace {

constexpr uint32_t kDocumentJsonDesc = 68;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kSamplePath = 71;

// Creates or replaces the file with owner-only permissions; a symbolic link
// in its place is not followed.
void writeOwnerOnly(const std::filesystem::path& path, const char* data, size_t length) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return;
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// `name` in the folder, or `fallback` when `name` is already there.
std::filesystem::path firstFree(const std::filesystem::path& folder, const char* name, const char* fallback) {
  std::error_code error;
  const std::filesystem::path first = folder / name;
  return std::filesystem::exists(std::filesystem::symlink_status(first, error)) ? folder / fallback : first;
}

}  // namespace

int32_t dumpRecognitionDebug(const TResultContainerList* list, const std::string& resultJson) {
  if (list == nullptr || common::log::get_logger()->depersonalize.load()) return 0;
  const TResultContainer* sample = TResultContainerList::Find(list, kSamplePath);
  if (sample == nullptr || sample->buffer == nullptr || sample->buf_length == 0) return 0;
  const char* text = reinterpret_cast<const char*>(sample->buffer);
  const std::filesystem::path folder(std::string(text, strnlen(text, sample->buf_length)));
  std::error_code error;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) return 0;

  if (const TResultContainer* bind = TResultContainerList::Find(list, kBindResult)) {
    TResultContainer copy = *bind;
    const TResultContainerList single{1, &copy};
    const std::string json = ContainerListToJson(single);
    writeOwnerOnly(firstFree(folder, "Result_Bind.json", "Result_Bind_.json"), json.data(), json.size());
  }
  if (const TResultContainer* desc = TResultContainerList::Find(list, kDocumentJsonDesc)) {
    if (desc->buffer != nullptr)
      writeOwnerOnly(firstFree(folder, "desc.json", "desc_.json"), reinterpret_cast<const char*>(desc->buffer),
                     desc->buf_length);
  }
  if (!resultJson.empty()) writeOwnerOnly(folder / "VisualOcrCurrent.json", resultJson.data(), resultJson.size());
  return 0;
}

}  // namespace imseg
