// Data files stored as streams of the resource archive.
#include "dochelpers/cfb/extract_from_ole.h"

#include <mutex>

#include "common/log/function_scope.h"
#include "dochelpers/cfb/storage_multi_th.h"
#include "results/codecs/zip_archive.h"

namespace Utils {

void ExtractFromOleAndTryUnzip(const std::u16string& archivePath, const std::string& name, std::string& output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Utils::ExtractFromOleAndTryUnzip");
  output.clear();
  ole::StorageMultiTh& storage = ole::ProcessStorage();
  storage.init(archivePath);
  std::string stream;
  {
    std::lock_guard<std::mutex> lock(storage.Mutex());
    stream = storage.ReadStream(name);
  }
  if (stream.empty()) return;
  fs_.log("ExtractFromOLE finished (file size = {})", stream.size());
  ZipReader::ReadEntry(stream.data(), stream.size(), name, output);
  if (output.empty()) output = std::move(stream);
  fs_.log("TryUnzip finished (file size = {})", output.size());
}

}  // namespace Utils
