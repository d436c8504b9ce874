// Document type recognition: the recognition database ("RecPass.dat") held
// in its filters, the document-type network, the recognition of one page
// (RecPass::recognize) and the module that answers the recognition commands
// (row 30 of the built-in module table).
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "doctype/recognition/DocTypeFilter.h"
#include "doctype/recognition/DocumentFilters.h"
#include "doctype/recognition/IdentifyRect.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace recpass {

// Result codes of recognition.
inline constexpr int32_t kRecFailed = 2;
inline constexpr int32_t kRecNoCandidate = 15;
inline constexpr int32_t kRecMissingLight = 29;

// The parameters one page is recognised with.
struct RecognitionRequest {
  std::vector<int32_t> formats;
  std::string codeDoc;
  std::string codeCountry;
  std::string mrzText;
  int32_t dateOfExpCurr = 0;
  bool deviceTypeKnown = false;
  bool isDevice = false;
  std::string countryFilter;
  bool cropByRectPosition = false;
  bool cropByRectPositionInside = false;
  bool lockImageProportion = false;
  std::vector<int32_t> docIdListDnnTrue;
  std::vector<int32_t> documentGroupFilter;
  std::vector<int32_t> documentAttributeFilter;
  bool addUnknownByDnn = true;
  bool useDnn = true;
};

// Builds the request of a page from its containers and the request JSON
// (the process parameters: "processParam", "recpassParam").
RecognitionRequest buildRecognitionRequest(const TResultContainerList* page, const Json::Value& request);
// "a,b,c" (base-10 pieces) or [a, b, c] (rclhelp::jsonToIntVector);
// anything else gives an empty list.
std::vector<int32_t> readIdList(const Json::Value& value);

struct CandidateRecord {
  int32_t id = 0;
  double probability = 0;
  int32_t rotated = 0;
};

// The candidates by descending probability, at most `capacity`; without a
// requested document only those above 0.6.
std::vector<CandidateRecord> chooseCandidates(const std::map<int32_t, float>& probabilities, bool requested,
                                              int32_t rotated, size_t capacity);

class RecPass {
 public:
  RecPass();
  virtual ~RecPass();

  // Reads "RecPass.ini" (JSON): 0, or 2 when missing or not JSON.
  int32_t init(const TResultContainerList* input);
  // Loads database records from bytes (the file or command 2502's bytes),
  // added to what is loaded. Returns the number of records loaded.
  size_t loadDatabase(const uint8_t* data, size_t size);
  void freeAll();

  // Recognises one page into up to `capacity` candidates.
  int32_t recognize(const TResultContainerList* page, RecognitionRequest& request, int32_t requestedDocId,
                    std::vector<CandidateRecord>& candidates, size_t capacity = 5);

  // The filter of the kind that database sections of that kind go to.
  IDocumentFilter* filterOfKind(int32_t kind);

  MainDocumentFilter mainFilter;
  TextClassFilter textClassFilter;
  TextCountryIDFilter countryIdFilter;
  IdentifyRectFilter rectFilter;
  TextStateCodeFilter stateCodeFilter;
  DateOfExpFilter dateOfExpFilter;
  TextFilterMaskFilter maskFilter;
  DocumentGroupFilter groupFilter;
  std::shared_ptr<IntClassFilter> attributeFilter;
  std::vector<IDocumentFilter*> filters;

  imageholder::ImageHolder imageHolder;
  int32_t probCheckRotateMainDoc = 80;
  int32_t probCheckRotateChildDoc = 90;
  bool rotate180 = true;
  nuvex::recpass::DocTypeFilter network;
  bool defaultNetworkTried = false;
  std::string networkPath;
  Json::Value configuration;
  std::vector<int32_t> dnnWideSearchIds;
  CandidateRecord lastDocument;
  RecognitionRequest lastRequest;
  std::set<int32_t> networkKnownIds;
  std::array<std::vector<int32_t>, 20> candidateLists;
  // Per mode: the network's ranked outputs of the last recognition.
  std::array<std::vector<std::pair<int32_t, float>>, 2> networkOutputs;
  // For tests and tools: the network step's input, replacing the network.
  std::function<int32_t(const cv::Mat&, std::vector<std::pair<int32_t, float>>&)> networkOverride;

 protected:
  bool networkReady() const { return network.ready || static_cast<bool>(networkOverride); }
  int32_t runNetwork(const cv::Mat& image, std::vector<std::pair<int32_t, float>>& out);
};

}  // namespace recpass

// Row 30 of the built-in module table.
class RecPassExternal : public moduleprocessgl::IProcessFunction, public recpass::RecPass {
 public:
  RecPassExternal();
  ~RecPassExternal() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // One recognition request over the pages of the input.
  int32_t process_RecDoc(const TResultContainerList* input, const char* json, TResultContainerList** output,
                         bool noSecondAttempt);

 private:
  int dispatch(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
               char** outputText);
  int32_t processDistortions(const TResultContainerList* input, const char* json, TResultContainerList** output,
                             char** outputText);
  int32_t initialise(const TResultContainerList* input);
  int32_t loadFromByteArray(const TResultContainerList* input, bool network);
  int32_t setOptions(const char* json);
  int32_t checkMrz(const TResultContainerList* input);
  int32_t switchNetwork(const Json::Value& request);
  int32_t recognisePage(const TResultContainerList* page, const Json::Value& request,
                        common::container::RclHolder& out, bool noSecondAttempt, uint32_t pageIndex);

  common::container::RclHolder output_;
  // The distortion test mode's answer: the containers of its first
  // recognised distortion and its {"stat": [...]} text.
  common::container::RclHolder distortionOutput_;
  std::string distortionText_;
};
