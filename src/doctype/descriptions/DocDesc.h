// The description module: serves the per-document-type descriptions (one
// JSON text each) from the enciphered archive "json.ra", by document
// identifier or by entry name, keeps descriptions handed in at run time until
// the next document, and copies a description's summary fields into the
// chosen candidate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <json/value.h>

#include "doctype/FileFsReader.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace docdesc {

// The module's own failure code (missing file, parameter or entry).
inline constexpr int32_t kDocDescFailed = 2;

// The lights the authenticity checks of a "dAuthenticity" bit set need.
uint32_t authenticityNecessaryLights(uint32_t authenticity);

// Fills the candidate from the description text; 0, or 2 when the text has
// no "document" object (the candidate then stays unchanged).
int32_t fillCandidate(const std::string& description, TOneCandidate& candidate);

// Row 45 of the built-in module table.
class DocDesc : public moduleprocessgl::IProcessFunction {
 public:
  DocDesc();
  ~DocDesc() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Loads the archive held by a byte-array (64) container; 0 or 2.
  int32_t SetArchiveData(const TResultContainer* archive);
  // The decoded entry, empty when there is no archive or no such entry.
  std::string readFileFromRa(const std::string& name);

  bool loaded() const { return loaded_; }

 private:
  int dispatch(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
               char** outputText);
  int32_t init(const TResultContainerList* input);
  void release();
  int32_t getDescription(const char* json, TResultContainerList** output);
  int32_t fillCandidateCommand(const TResultContainerList* input, const char* json);
  // Stores the input's descriptions; answers how many it stored.
  size_t addRuntimeDescriptions(const TResultContainerList* input);
  common::container::RclHolder& holder();

  bool loaded_ = false;
  std::stringstream archive_;
  std::shared_ptr<common::FileFsReader> reader_;
  std::map<int32_t, std::string> cache_;
  std::shared_ptr<common::container::RclHolder> holder_;
};

}  // namespace docdesc
