// The text recognition module: the engine's only entry. It keeps one page
// processor per page index, the output holder and texts it lends to its
// callers, the LabelMe texts of the last pages and the text-geometry check,
// copies the per-request switches into the engine data, initialises and
// frees the engine, and hands the work to list and series processing,
// network loading, the geometry tools and the sample statistics.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "imseg/FieldProcessing.h"
#include "modularity/ModuleProcessFunction.h"

namespace common::container {
class RclHolder;
}

namespace imseg {

// The page processors of one key, by page index.
struct ImSegPages {
  std::mutex mutex;
  std::unordered_map<uint64_t, std::unique_ptr<ImSeg>> pages;
  // The processor of the page, made on first use.
  ImSeg& page(uint64_t index);
  void clear();
};

class ImsegMultiTh : public moduleprocessgl::IProcessFunction {
 public:
  ImsegMultiTh();
  ~ImsegMultiTh() override;

  // Never throws: a failure inside a command is logged and answered -3000.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // The built-in free-text description as it stands.
  const Json::Value& ocrFreeDocument() const { return m_ocrFreeDocument; }
  const std::map<std::string, std::string>& labelMeTexts() const { return m_labelMeTexts; }
  ImSegPages& pages();

  // The page index reserved for the isolated image.
  static constexpr uint64_t kIsolatedPage = 123456;

 private:
  int processCommand(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                     char** outputText);
  common::container::RclHolder& outputHolder();

  std::mutex m_pagesMutex;
  std::unordered_map<uint64_t, std::unique_ptr<ImSegPages>> m_pages;
  std::mutex m_outputsMutex;
  std::unordered_map<uint64_t, std::unique_ptr<common::container::RclHolder>> m_outputs;
  std::string m_text;
  Json::Value m_ocrFreeDocument;
  std::map<std::string, std::string> m_labelMeTexts;
  std::unique_ptr<common::container::RclHolder> m_geometryResults;
};

// Whether the paths of a request's "imaging" object may be read: only
// below `root` (an existing folder), without ".." steps and without links
// leading out. An empty root refuses every path.
bool imagingPathsAllowed(const Json::Value& imaging, const std::string& root);

// The languages of a comma-separated list to load: the Urdu line detector
// (10560) goes with Urdu (1056).
std::vector<int32_t> languagesToLoad(const std::string& list);

// 0, 1 and -3999 .. -3000 as they are; any other code -3000.
int32_t normaliseResult(int32_t code);

}  // namespace imseg
