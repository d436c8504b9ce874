// The engine's network loader: reads the list of networks ("dnnLoading") and
// their bytes once, creates the runners of some languages at once, others on
// worker threads, any further language on demand, and registers the loaded
// networks in the recognition facade (recognisers joined per language,
// detectors one per key).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "face/DnnInitializer.h"
#include "imseg/ImsegDnn.h"

namespace imseg {

class FacadeDNNOCR;

struct DnnLoadEntry {
  std::string file;
  std::string group;
  std::string name;
  bool operator==(const DnnLoadEntry& o) const { return file == o.file && group == o.group && name == o.name; }
};

// The LCIDs of a comma-separated text; an empty text gives none, an empty
// piece reads as 0.
std::vector<int32_t> parseLcidList(const std::string& text);

class NetLoader {
 public:
  explicit NetLoader(FacadeDNNOCR& facade) : facade(facade) {}
  ~NetLoader() { initializer.join(); }
  NetLoader(const NetLoader&) = delete;
  NetLoader& operator=(const NetLoader&) = delete;

  // 0, or 1 (logged, nothing loaded) when a language of `alphabetLcids`
  // other than 1 is missing from "lcidPriority".
  int32_t loadMinVariant(const Json::Value& settings, const std::vector<int32_t>& alphabetLcids);
  // Creates the runners of the networks serving `lcids` (-1: every network)
  // and registers them; without waiting they are registered by the next call.
  void load(const std::vector<int32_t>& lcids, bool wait);
  // "dnnLoading" entry texts ("file|group|name") with newer "_v2" variants
  // replacing the plain networks their package offers them for.
  // Packages are read from `folder` when it is not empty, else as data files.
  static std::vector<DnnLoadEntry> readLoadingEntries(const Json::Value& value,
                                                      const std::string& folder = std::string());
  void registerLoaded(const std::vector<uint64_t>& indices);

  FacadeDNNOCR& facade;
  std::vector<std::shared_ptr<nuvex::imseg::ImsegDnn>> networks;
  // One initialisation set per network, in the order of `networks`.
  nuvex::InitSetList networkData;
  nuvex::InitSetList batch;
  std::vector<uint64_t> pendingIndices;
  nuvex::DnnInitializerAsync initializer;
  // Where the packages are read from: the data files when empty.
  std::string packageFolder;
};

}  // namespace imseg
