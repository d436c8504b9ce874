#include "face/DnnInitializer.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <json/json.h>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/threads/ExitStops.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "common/threads/TaskThreadPool.h"
#include "face/NetworkDescription.h"
#include "results/codecs/zip_archive.h"

namespace lvl = common::log::level;

// ---- archive reader -------------------------------------------------------

ZipArchiveReader::ZipArchiveReader() = default;
ZipArchiveReader::~ZipArchiveReader() = default;

bool ZipArchiveReader::open(const void* data, size_t length) {
  close();
  if (data == nullptr || length == 0) return false;
  try {
    auto archive = std::make_unique<ZipArchive>(data, length);
    archive->Parse();
    if (archive->status() != ZipArchive::Ok) return false;
    archive_ = std::move(archive);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int ZipArchiveReader::extractEntry(const std::string& name, std::vector<uint8_t>& data) {
  if (!archive_) return 2;
  for (ZipArchiveEntry& entry : archive_->entries()) {
    if (entry.name != name) continue;
    entry.Extract();
    // A corrupt entry (unknown method, data that does not inflate) is not
    // handed on as if it had been read.
    if (!entry.isExtracted || entry.status != ZipArchiveEntry::Ok) return 1;
    data.assign(entry.extracted.begin(), entry.extracted.end());
    return 0;
  }
  return 2;
}

bool ZipArchiveReader::readEntryText(const std::string& name, std::string& text) {
  std::vector<uint8_t> bytes;
  if (extractEntry(name, bytes) != 0 || bytes.empty()) return true;
  text.assign(bytes.begin(), bytes.end());
  return false;
}

void ZipArchiveReader::close() { archive_.reset(); }

bool archiveHasGroupLayout(const std::string& bytes) {
  ZipArchiveReader reader;
  if (!reader.open(bytes.data(), bytes.size())) return false;
  std::vector<uint8_t> info;
  return reader.extractEntry("info.json", info) != 2;
}

namespace nuvex {
namespace {


bool emptyValue(const Json::Value& v) { return v.isNull() || ((v.isArray() || v.isObject()) && v.empty()); }

// The member, or an empty array when absent.
Json::Value memberOrEmptyArray(const Json::Value& v, const std::string& name) {
  if (v.isObject() && v.isMember(name)) return v[name];
  return Json::Value(Json::arrayValue);
}

std::string stringMember(const Json::Value& entry, const char* name) {
  if (!entry.isObject() || !entry.isMember(name)) return {};
  return entry[name].asString();  // a value of another type throws Json::LogicError
}

std::vector<std::vector<int64_t>> int64Matrix(const Json::Value& value) {
  std::vector<std::vector<int64_t>> out;
  if (!value.isArray()) return out;
  for (const Json::Value& row : value) {
    std::vector<int64_t> shape;
    inference::readInt64Array(row, shape);
    out.push_back(std::move(shape));
  }
  return out;
}

std::string label(const DnnHolder& h) { return h.file() + " -> " + h.group() + " -> " + h.name(); }

void logLine(int32_t level, const std::string& tag, const std::string& text) {
  common::log::get_logger()->log(tag, level, "{}", text);
}

// The archive's bytes: from `folder` when given, else as a data file; empty
// when it cannot be read.
std::string readArchiveFile(const std::string& folder, const std::string& file) {
  std::string bytes;
  if (folder.empty()) {
    readConfigFileText(nullptr, file, bytes);
    return bytes;
  }
  std::ifstream in(folder + "/" + file, std::ios::binary);
  if (!in) return bytes;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void bindRunner(InitSet& set) {
  std::unique_ptr<inference::InferenceRunnerORT> runner =
      std::make_unique<inference::InferenceRunnerORT>(set.inputs, set.outputs, set.data.data(), set.data.size());
  set.holder->setRunner(runner);
}

}  // namespace

Json::Value withNestedTensorShapes(const Json::Value& entry) {
  if (!entry.isObject()) return entry;
  Json::Value out = entry;
  for (const char* key : {"inputDims", "outputDims"}) {
    if (!entry.isMember(key)) continue;
    const Json::Value& dims = entry[key];
    if (dims.isArray() && !dims.empty() && dims[0].isNumeric()) {
      Json::Value nested(Json::arrayValue);
      nested.append(dims);
      out[key] = nested;
    }
  }
  return out;
}

// ---- holder: description and input layout ---------------------------------

bool DnnHolder::updateParameters(const Json::Value&) { return true; }

bool DnnHolder::detectInputDimensions(const std::vector<std::vector<int64_t>>& shapes) {
  if (shapes.empty() || shapes.front().size() != 4 || shapes.front()[0] != 1) return false;
  const std::vector<int64_t>& s = shapes.front();
  int position = 1;
  for (int i = 2; i <= 3; ++i)
    if (s[i] < s[position]) position = i;
  if (s[position] < 0 || s[position] > 6) return false;
  inputChannels = static_cast<int32_t>(s[position]);
  inputChannelIndex = position;
  channelsLast = position == 3;
  std::vector<int64_t> rest;
  for (int i = 1; i <= 3; ++i)
    if (i != position) rest.push_back(s[i]);
  netInputHeight = static_cast<int32_t>(rest[0]);
  netInputWidth = static_cast<int32_t>(rest[1]);
  return true;
}

bool DnnHolder::readInputDimensions(const Json::Value& positions, const std::vector<std::vector<int64_t>>& shapes) {
  if (shapes.empty() || emptyValue(positions) || !positions.isObject() || shapes.front().empty()) return false;
  const std::vector<int64_t>& s = shapes.front();
  const int64_t n = static_cast<int64_t>(s.size());
  const int64_t w = positions.isMember("w") ? positions["w"].asInt64() : 0;
  const int64_t h = positions.isMember("h") ? positions["h"].asInt64() : 0;
  if ((w == 0 && h == 0) || w < 0 || h < 0 || w > n - 1 || h > n - 1) return false;
  netInputWidth = static_cast<int32_t>(s[w]);
  netInputHeight = static_cast<int32_t>(s[h]);
  const int64_t c = positions.isMember("c") ? positions["c"].asInt64() : -1;
  if (c >= 0 && c <= n - 1) {
    inputChannelIndex = static_cast<int32_t>(c);
    inputChannels = static_cast<int32_t>(s[c]);
    channelsLast = c == n - 1;
  }
  return true;
}

void DnnHolder::readDescription(const Json::Value& entry) {
  // Where the geometry comes from is this description's: a holder loaded
  // again with another network keeps nothing of the previous one's.
  dimsFromDescription = dimsDetected = false;
  netPath = stringMember(entry, "netPath");
  if (entry.isObject() && entry.isMember("parameters")) parameters = entry["parameters"];
  const std::vector<std::vector<int64_t>> shapes =
      int64Matrix(entry.isObject() && entry.isMember("inputDims") ? entry["inputDims"] : Json::Value());
  if (!shapes.empty()) {
    Json::Value positions = memberOrEmptyArray(entry, "inputImageSizeIndexes");
    // Archives of the per-folder layout give the positions as an array
    // [w, h, c]; they are read as the named form.
    if (positions.isArray() && positions.size() >= 3) {
      Json::Value named(Json::objectValue);
      named["w"] = positions[0];
      named["h"] = positions[1];
      named["c"] = positions[2];
      positions = named;
    }
    if (emptyValue(positions))
      dimsDetected = detectInputDimensions(shapes);
    else
      dimsFromDescription = readInputDimensions(positions, shapes);
  }
}

bool DnnHolder::updateParametersFull(const Json::Value& entry, ZipArchiveReader&) {
  readDescription(entry);
  return updateParameters(entry);
}

bool DnnHolder::setOrUpdateNetworkDimensions(const std::vector<int64_t>& shape, bool& sizeSet, bool& channelsSet) {
  common::log::function_scope scope("DnnInitializer::setOrUpdateNetworkDimensions()", lvl::Debug);
  common::log::function_scope_guard guard(scope);
  if (shape.empty()) return false;
  const int32_t n = static_cast<int32_t>(shape.size());
  auto inRange = [n](int32_t i) { return i >= 1 && i <= n - 1; };
  if (widthIndex_ != -1 && heightIndex_ != -1) {
    if (!inRange(widthIndex_) || !inRange(heightIndex_)) {
      scope.log(lvl::Error, "Incorrect indexes were submitted to the constructor.");
      return false;
    }
    if (dimsDetected) scope.log("The result of automatic detection of the dimensions of the input image will be overwritten.");
    netInputWidth = static_cast<int32_t>(shape[widthIndex_]);
    netInputHeight = static_cast<int32_t>(shape[heightIndex_]);
    scope.log("The dimension of the input image was initialized based on data from the constructor.");
    sizeSet = true;
  }
  if (channelIndex_ != -1) {
    if (!inRange(channelIndex_)) {
      scope.log(lvl::Error, "Incorrect indexes were submitted to the constructor.");
      return false;
    }
    if (dimsDetected) scope.log("The result of automatic detection of the number of channels will be overwritten.");
    inputChannelIndex = channelIndex_;
    inputChannels = static_cast<int32_t>(shape[channelIndex_]);
    channelsLast = channelIndex_ == n - 1;
    scope.log("The number of channels of the input image was initialized based on data from the constructor.");
    channelsSet = true;
  }
  return true;
}

void DnnHolder::setRunner(std::unique_ptr<inference::InferenceRunnerORT>& taken) {
  common::log::function_scope scope("DnnHolder::setRunner()", lvl::Debug);
  common::log::function_scope_guard guard(scope);
  ready = false;
  if (&taken != &runner) runner = std::move(taken);
  if (!runner) {
    scope.log(lvl::Error, "The runner was not initialized.");
    return;
  }
  ready = true;
  scope.log("The runner was successfully initialized.");
  if (dimsFromDescription) {
    scope.log("The dimensions of the network were initialized from the json file.");
    return;
  }
  std::vector<int64_t> shape;
  if (!runner->inputs().empty()) shape = runner->inputs().front().shape;
  bool sizeSet = false, channelsSet = false;
  if (!setOrUpdateNetworkDimensions(shape, sizeSet, channelsSet)) {
    scope.log(lvl::Warning, "Attention! Something went wrong while updating network dimensions.");
    return;
  }
  if (sizeSet && channelsSet) {
    dimsDetected = false;
    scope.log("The dimensions of the network were initialized based on data from the constructor.");
  }
  if (dimsDetected)
    scope.log(lvl::Warning,
              "Attention! The dimensions of the network fully or partially were initialized by automatic "
              "dimensionality detection.");
}

// ---- loading ----------------------------------------------------------------

int DnnInitializer::init(InitSet& set, ZipArchiveReader& archive, const Json::Value& description) {
  common::log::function_scope scope("DnnInitializer::init");
  common::log::function_scope_guard guard(scope);
  DnnHolder* holder = set.holder;
  if (holder == nullptr) return 1;
  holder->version = description.isObject() && description.isMember("version") && description["version"].isInt()
                        ? description["version"].asInt()
                        : 0;
  try {
    const Json::Value group = memberOrEmptyArray(description, holder->group());
    if (emptyValue(group)) return 1;
    for (const Json::Value& entry : group) {
      const std::string netName = stringMember(entry, "netName");
      const std::string path = stringMember(entry, "netPath");
      if (netName.empty() || path.empty() || netName != holder->name()) continue;
      if (!holder->updateParametersFull(entry, archive)) {
        scope.log(lvl::Error, "Error params initialization of {} from {}", netName, path);
        continue;
      }
      const Json::Value& modelId = entry.isMember("model_id") ? entry["model_id"] : Json::Value::nullSingleton();
      if ((modelId.type() == Json::intValue || modelId.type() == Json::uintValue) && modelId.isInt()) {
        const int id = modelId.asInt();
        common::resources::ResourceStore& store = common::resources::instance();
        {
          std::lock_guard<std::mutex> lock(store.networksMutex);
          store.liveNetworks[holder->key()] = id;
        }
        scope.log("model_id for load: {}", id);
      }
      inference::readNetworkIoDescription(withNestedTensorShapes(entry), set.inputs, set.outputs);
      if (archive.extractEntry(path, set.data) != 0) {
        set.data.clear();
        scope.log(lvl::Error, "Error loading {} from {}", netName, path);
      }
      break;
    }
  } catch (const std::exception& e) {
    scope.log(lvl::Error, "Exception while loading nets: {}", std::string(e.what()));
    return 1;
  }
  scope.log("The net has been initialized successfully from file with version: {}", holder->version);
  return 0;
}

int DnnInitializer::loadData(const std::vector<DnnHolder*>& holders, InitSetList& sets,
                             const std::string& archiveBytes, const std::string& folder) {
  sets.clear();
  sets.resize(holders.size());
  std::vector<std::string> handled;
  for (size_t i = 0; i < holders.size(); ++i) {
    DnnHolder* holder = holders[i];
    if (holder == nullptr) continue;
    if (std::find(handled.begin(), handled.end(), holder->file()) != handled.end()) continue;
    try {
      std::string read;
      if (archiveBytes.empty()) read = readArchiveFile(folder, holder->file());
      const std::string& bytes = archiveBytes.empty() ? read : archiveBytes;
      if (bytes.empty()) continue;  // a later holder of the same file tries again
      ZipArchiveReader archive;
      if (!archive.open(bytes.data(), bytes.size())) throw std::runtime_error("Zip reader initialization error!");
      std::string infoText;
      if (archive.readEntryText("info.json", infoText)) {
        archive.close();
        return 0;
      }
      Json::Value description;
      if (parseJsonBuffer(infoText.data(), infoText.size(), description) != 0 || emptyValue(description)) {
        archive.close();
        return 1;
      }
      for (size_t j = i; j < holders.size(); ++j) {
        DnnHolder* other = holders[j];
        if (other == nullptr || other->file() != holder->file()) continue;
        common::log::function_scope scope(
            "DnnInitializer load data: " + other->file() + " -> " + other->group() + " -> " + other->name());
        common::log::function_scope_guard guard(scope);
        auto set = std::make_shared<InitSet>();
        set->holder = other;
        init(*set, archive, description);
        if (set->data.empty())
          scope.log("Error: data absent!");
        else
          scope.log("data size: {}", set->data.size());
        sets[j] = std::move(set);
      }
      archive.close();
      handled.push_back(holder->file());
    } catch (const std::exception& e) {
      logLine(lvl::Error, "DnnInitializer::loadData", e.what());
      return 1;
    }
  }
  return 0;
}

int DnnInitializer::initSync(const InitSetList& sets) {
  common::log::function_scope scope("DnnInitializer::initSync");
  common::log::function_scope_guard guard(scope);
  for (const auto& set : sets) {
    if (!set || set->holder == nullptr) continue;
    const std::string name = label(*set->holder);
    if (set->data.empty()) {
      scope.log("Absent data for {}", name);
      continue;
    }
    scope.log("start {}", name);
    bindRunner(*set);
    scope.log("finish {}", name);
  }
  return 0;
}

int DnnInitializer::listAvailableNets(const std::vector<std::string>& archives, const std::vector<std::string>& groups,
                                      NetListing& listing, const std::string& folder) {
  static const char* kTag = "DnnInitializer::listAvailableNets";
  listing.clear();
  for (const std::string& path : archives) {
    const std::string bytes = readArchiveFile(folder, path);
    if (bytes.empty()) return 1;
    std::string infoText;
    ZipArchiveReader archive;
    try {
      if (!archive.open(bytes.data(), bytes.size())) throw std::runtime_error("Zip reader initialization error!");
      archive.readEntryText("info.json", infoText);
    } catch (const std::exception& e) {
      common::log::get_logger()->log(kTag, lvl::Error, "Exception while reading input file {}: {}", path,
                                     std::string(e.what()));
      return 1;
    }
    if (infoText.empty()) continue;
    archive.close();
    Json::Value description;
    if (parseJsonBuffer(infoText.data(), infoText.size(), description) != 0 || emptyValue(description)) return 1;
    for (const std::string& groupName : groups) {
      const Json::Value group = memberOrEmptyArray(description, groupName);
      if (emptyValue(group)) continue;
      auto& names = listing[path][groupName];
      for (const Json::Value& entry : group) {
        const std::string netName = entry.isObject() && entry["netName"].isString() ? entry["netName"].asString() : "";
        if (!netName.empty()) names.insert(netName);
      }
    }
  }
  return 0;
}

// ---- asynchronous initialisation -------------------------------------------

namespace {

// The initialisers that queued jobs, for the stop at exit below.
struct Initializers {
  std::mutex mutex;
  std::set<DnnInitializerAsync*> queued;
};

Initializers& QueuedInitializers() {
  static Initializers all;
  return all;
}

// A batch loaded in the background runs on after the call that queued it.
// Added once jobs are queued: when the process ends without _Free it waits
// for every batch still running before the library's static objects are
// destroyed. The first job that bound its network renews it, so that it
// also runs before the objects of the network library the jobs use.
void JoinQueuedInitializersAtExit() {
  Initializers& all = QueuedInitializers();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (DnnInitializerAsync* initializer : all.queued) initializer->join();
}

}  // namespace

DnnInitializerAsync::DnnInitializerAsync() = default;

DnnInitializerAsync::~DnnInitializerAsync() {
  {
    Initializers& all = QueuedInitializers();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.queued.erase(this);
  }
  pool_.reset();
}

void DnnInitializerAsync::initAsync(const InitSetList& sets) {
  common::log::function_scope scope("DnnInitializer::initAsync");
  common::log::function_scope_guard guard(scope);
  if (running_) {
    pool_.reset();
    running_ = false;
  }
  pool_ = std::make_unique<TaskThreadPool>(0);
  running_ = true;
  {
    Initializers& all = QueuedInitializers();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.queued.insert(this);
  }
  static const bool stopAdded = (common::threads::AddExitStop(&JoinQueuedInitializersAtExit), true);
  (void)stopAdded;
  scope.log("Created a pool of workers with size {}", pool_->thread_count());
  for (const auto& set : sets) {
    if (!set || set->holder == nullptr) continue;
    if (set->data.empty()) {
      scope.log(lvl::Warning, "Net {} from {} not found!", set->holder->name(), set->holder->file());
      continue;
    }
    std::shared_ptr<InitSet> job = set;
    // The completion handle is dropped: a failed job leaves its holder not ready.
    pool_->submit([job] {
      common::log::function_scope worker("DnnInitializer::initAsync [worker] " + label(*job->holder));
      common::log::function_scope_guard guard(worker);
      bindRunner(*job);
      static const bool renewed = (common::threads::RenewExitStops(), true);
      (void)renewed;
      std::vector<uint8_t>().swap(job->data);
    });
  }
}

void DnnInitializerAsync::join() {
  if (!running_) return;
  static const char* kTag = "DnnInitializerAsync::join";
  common::log::get_logger()->log(kTag, lvl::Info, "waiting unfinished jobs");
  pool_.reset();
  running_ = false;
  common::log::get_logger()->log(kTag, lvl::Info, "waiting done");
}

// ---- single holders -----------------------------------------------------------

int initDnnHolderSyncFromData(DnnHolder& holder, const std::string& zipBytes) {
  InitSetList sets;
  DnnInitializer::loadData({&holder}, sets, zipBytes);
  // A runner that cannot be made is logged here instead of passed on: the
  // holder stays not ready, which is what every caller checks.
  try {
    DnnInitializer::initSync(sets);
  } catch (const std::exception& e) {
    common::log::get_logger()->log("DnnInitializer::initSync", lvl::Error, "{}", std::string(e.what()));
  }
  return 0;
}

}  // namespace nuvex
