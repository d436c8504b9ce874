#include "imseg/NetLoader.h"

#include <algorithm>
#include <set>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "imseg/CtcStage.h"
#include "imseg/Ensemble.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/TextDetectors.h"

namespace imseg {
namespace {

namespace lg = common::log;
constexpr const char* kSuffix = "_v2";

bool endsWithSuffix(const std::string& name) {
  return name.size() >= 3 && name.compare(name.size() - 3, 3, kSuffix) == 0;
}

std::string baseName(const std::string& name) {
  return endsWithSuffix(name) ? name.substr(0, name.size() - 3) : name;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string joinedLcids(const std::vector<int32_t>& values) {
  std::string out;
  for (int32_t v : values) out += std::to_string(v) + ",";
  return out;
}

}  // namespace

std::vector<int32_t> parseLcidList(const std::string& text) {
  std::vector<int32_t> out;
  if (text.empty()) return out;
  for (const std::string& piece : split(text, ',')) {
    try {
      out.push_back(piece.empty() ? 0 : std::stoi(piece));
    } catch (const std::exception&) {
      out.push_back(0);
    }
  }
  return out;
}

std::vector<DnnLoadEntry> NetLoader::readLoadingEntries(const Json::Value& value, const std::string& folder) {
  std::vector<DnnLoadEntry> entries;
  if (!value.isArray()) return entries;
  std::vector<DnnLoadEntry> parsed;
  for (const Json::Value& text : value) {
    const std::vector<std::string> parts = split(text.isString() ? text.asString() : std::string(), '|');
    parsed.push_back(parts.size() == 3 ? DnnLoadEntry{parts[0], parts[1], parts[2]} : DnnLoadEntry{});
  }
  std::set<std::string> newerBases;
  std::vector<std::string> files, groups;
  for (const DnnLoadEntry& e : parsed) {
    if (!endsWithSuffix(e.name)) continue;
    newerBases.insert(baseName(e.name));
    if (std::find(files.begin(), files.end(), e.file) == files.end()) files.push_back(e.file);
    if (std::find(groups.begin(), groups.end(), e.group) == groups.end()) groups.push_back(e.group);
  }
  // Listed one package at a time: a package that cannot be read leaves the
  // others listed.
  nuvex::NetListing available;
  if (!newerBases.empty())
    for (const std::string& file : files) {
      nuvex::NetListing one;
      nuvex::DnnInitializer::listAvailableNets({file}, groups, one, folder);
      for (auto& [name, listed] : one) available[name] = std::move(listed);
    }
  auto offered = [&available](const DnnLoadEntry& e, const std::string& name) {
    auto f = available.find(e.file);
    if (f == available.end()) return false;
    auto g = f->second.find(e.group);
    return g != f->second.end() && g->second.count(name) != 0;
  };
  auto known = [&available](const DnnLoadEntry& e) {
    auto f = available.find(e.file);
    return f != available.end() && f->second.count(e.group) != 0;
  };
  for (DnnLoadEntry e : parsed) {
    const std::string base = baseName(e.name);
    if (newerBases.count(base) != 0 && known(e)) {
      // A plain network yields to its offered newer variant; one its package
      // does not offer at all is dropped as well.
      if (e.name == base && (offered(e, base + kSuffix) || !offered(e, base))) continue;
      if (endsWithSuffix(e.name) && !offered(e, e.name)) {
        if (!offered(e, base)) continue;
        e.name = base;
      }
    }
    if (std::find(entries.begin(), entries.end(), e) != entries.end()) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

int32_t NetLoader::loadMinVariant(const Json::Value& settings, const std::vector<int32_t>& alphabetLcids) {
  lg::function_scope scope("imseg::NetLoader::loadMinVariant");
  lg::function_scope_guard guard(scope);
  const std::string priority = settings.get("lcidPriority", "").asString();
  if (!priority.empty()) facade.lcidPriority = parseLcidList(priority);
  std::vector<int32_t> missing;
  for (int32_t lcid : alphabetLcids) {
    if (lcid == 1) continue;
    if (std::find(facade.lcidPriority.begin(), facade.lcidPriority.end(), lcid) == facade.lcidPriority.end())
      missing.push_back(lcid);
  }
  if (!missing.empty()) {
    scope.log(lg::level::Error, "Not all lcids are in lcidPriority list: {}", joinedLcids(missing));
    return 1;
  }
  for (const DnnLoadEntry& e : readLoadingEntries(settings["dnnLoading"], packageFolder))
    networks.push_back(std::make_shared<nuvex::imseg::ImsegDnn>(e.file, e.group, e.name));
  // Loaded one package at a time, so that a package without a readable
  // description does not keep the others from loading.
  networkData.assign(networks.size(), nullptr);
  std::vector<std::string> files;
  for (const auto& holder : networks)
    if (std::find(files.begin(), files.end(), holder->file()) == files.end()) files.push_back(holder->file());
  for (const std::string& file : files) {
    std::vector<nuvex::DnnHolder*> holders;
    std::vector<size_t> slots;
    for (size_t i = 0; i < networks.size(); ++i)
      if (networks[i]->file() == file) {
        holders.push_back(networks[i].get());
        slots.push_back(i);
      }
    nuvex::InitSetList sets;
    nuvex::DnnInitializer::loadData(holders, sets, std::string(), packageFolder);
    for (size_t k = 0; k < slots.size() && k < sets.size(); ++k) networkData[slots[k]] = sets[k];
  }
  load(parseLcidList(settings.get("lcidLoadWhileInit", "").asString()), true);
  std::vector<int32_t> keys;
  for (const auto& [key, ensemble] : facade.recognizers) keys.push_back(static_cast<int32_t>(key));
  scope.log("ready lcids count: {}", keys.size());
  scope.log("lcids: {}", joinedLcids(keys));
  load(parseLcidList(settings.get("lcidLoadAfterInitInBackground", "").asString()), false);
  return 0;
}

void NetLoader::load(const std::vector<int32_t>& lcids, bool wait) {
  initializer.join();
  if (!batch.empty()) {
    registerLoaded(pendingIndices);
    batch.clear();
    pendingIndices.clear();
  }
  if (lcids.empty()) return;
  const bool every = std::find(lcids.begin(), lcids.end(), -1) != lcids.end();
  for (size_t i = 0; i < networks.size(); ++i) {
    const auto& holder = networks[i];
    if (!holder || holder->ready) continue;
    bool wanted = every;
    for (int32_t lcid : holder->lcids)
      wanted = wanted || std::find(lcids.begin(), lcids.end(), lcid) != lcids.end();
    // A network without bytes (not in its package, or its bytes freed by a
    // job that ran) is never selected.
    if (!wanted || i >= networkData.size() || !networkData[i] || networkData[i]->data.empty()) continue;
    batch.push_back(networkData[i]);
    pendingIndices.push_back(i);
  }
  initializer.initAsync(batch);
  if (!wait) return;
  initializer.join();
  registerLoaded(pendingIndices);
  batch.clear();
  pendingIndices.clear();
}

void NetLoader::registerLoaded(const std::vector<uint64_t>& indices) {
  for (uint64_t index : indices) {
    if (index >= networks.size() || !networks[index]) continue;
    nuvex::imseg::ImsegDnn& holder = *networks[index];
    if (!holder.ready || !holder.runner) continue;
    std::shared_ptr<inference::InferenceRunnerORT> runner(std::move(holder.runner));
    if (holder.group() == "TextRecognizer") {
      auto recogniser = std::make_shared<CTCDNN>();
      recogniser->setParameters(holder.charset, runner, {}, {holder.netInputWidth, holder.netInputHeight},
                                holder.classCount, holder.name(), {holder.version, holder.testedVersion});
      recogniser->floatInput = true;
      for (int32_t lcid : holder.lcids) {
        std::shared_ptr<Ensemble>& ensemble = facade.recognizers[static_cast<uint32_t>(lcid)];
        if (!ensemble) ensemble = std::make_shared<Ensemble>();
        ensemble->m_recognizers.push_back(recogniser);
      }
    } else if (holder.group() == "TextDetector") {
      for (int32_t lcid : holder.lcids)
        facade.detectors[static_cast<uint32_t>(lcid)] =
            createTextDetector(lcid, cv::Size(holder.netInputWidth, holder.netInputHeight), runner);
    }
  }
}

}  // namespace imseg
