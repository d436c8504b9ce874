// Packaged networks: a zip whose root "info.json" holds the package
// "version" and, per group, an array of network entries ("netName",
// "netPath", tensor names and shapes, ...). Reading the packages, validating
// the entries through their holders and creating the runners, in the
// background on a worker pool when asked.
#include <fstream>
#include <sstream>

#include <json/json.h>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "common/threads/TaskThreadPool.h"
#include "face/DnnHolder.h"
#include "face/NetworkDescription.h"
#include "results/codecs/zip_archive.h"

namespace nuvex {
namespace {

namespace lg = common::log;
constexpr const char* kTag = "DnnInitializer";

// `out` is reset to null first, so nothing from an earlier parse survives a failure. Empty text is
// refused before the parser sees it, and parse messages are not collected.
bool parseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  out = Json::Value();
  return !text.empty() && reader->parse(text.data(), text.data() + text.size(), &out, nullptr);
}

// A non-empty `base` means a plain file below that directory; an empty one leaves the lookup to
// the configuration reader. A file that cannot be opened gives an empty string, which loadData
// reports as absent data.
std::string readPackageFile(const std::string& base, const std::string& file) {
  std::string bytes;
  if (!base.empty()) {
    std::ifstream in(base + "/" + file, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  readConfigFileText(nullptr, file, bytes);
  return bytes;
}

bool readDescription(const std::string& package, Json::Value& description) {
  std::string text;
  // readPackageEntry answers true on failure, the reverse of this function, so this branch is
  // taken when info.json is missing or empty.
  if (readPackageEntry(package, "info.json", text)) return false;
  return parseJson(text, description) && description.isObject();
}

}  // namespace

// The worker pool behind DnnInitializerAsync.
class TaskThreadPoolHandle {
 public:
  TaskThreadPool pool;
};

// True means failure: an empty package or name, or nothing read for the entry. A missing entry and
// an entry without bytes are not told apart, so an empty model file counts as missing.
bool readPackageEntry(const std::string& package, const std::string& name, std::string& output) {
  output.clear();
  if (package.empty() || name.empty()) return true;
  ZipReader::ReadEntry(package.data(), package.size(), name, output);
  return output.empty();
}

Json::Value withNestedTensorShapes(const Json::Value& entry) {
  Json::Value out = entry;
  // The first element alone decides: [1,3,224,224] starts with a number and becomes
  // [[1,3,224,224]], while [[1,3,224,224],[1,10]] starts with an array and stays as it is. Missing
  // or empty shapes pass through unchanged.
  for (const char* key : {"inputDims", "outputDims"}) {
    const Json::Value& dims = entry[key];
    if (dims.isArray() && !dims.empty() && dims[0].isNumeric()) {
      Json::Value nested(Json::arrayValue);
      nested.append(dims);
      out[key] = nested;
    }
  }
  return out;
}

bool DnnHolder::updateParametersFull(const Json::Value& entry, const std::string& /*package*/) {
  // Has to be set here, because init reads the model entry of this name once the call has
  // succeeded.
  netPath = entry["netPath"].asString();
  return updateParameters();
}

// A missing axis becomes -1 and fails the range check before any field is written, so false leaves
// the holder as it was. Shape {1,3,224,320} with w=3, h=2, c=1 gives width 320, height 224 and 3
// channels; channelsLast is false because 1 is not the last position, 3.
bool DnnHolder::readInputDimensions(const Json::Value& indexes, const std::vector<int64_t>& shape) {
  if (!indexes.isObject()) return false;
  const int64_t n = static_cast<int64_t>(shape.size());
  const int64_t w = indexes.get("w", -1).asInt64(), h = indexes.get("h", -1).asInt64(),
                c = indexes.get("c", -1).asInt64();
  if (w < 0 || w >= n || h < 0 || h >= n || c < 0 || c >= n) return false;
  netInputWidth = static_cast<int32_t>(shape[static_cast<size_t>(w)]);
  netInputHeight = static_cast<int32_t>(shape[static_cast<size_t>(h)]);
  inputChannels = static_cast<int32_t>(shape[static_cast<size_t>(c)]);
  channelIndexValue = static_cast<int32_t>(c);
  channelsLast = c == n - 1;
  return true;
}

bool DnnInitializer::setOrUpdateNetworkDimensions(DnnHolder& holder, const std::vector<int64_t>& shape,
                                                  bool& widthHeightSet, bool& channelsSet) {
  widthHeightSet = channelsSet = false;
  const int32_t n = static_cast<int32_t>(shape.size());
  const int32_t w = holder.widthIndex(), h = holder.heightIndex(), c = holder.channelIndex();
  // -1 stands for an axis that was not given and passes. Position 0 is refused here, unlike in
  // readInputDimensions, so a shape of four numbers accepts 1 to 3.
  auto bad = [n](int32_t index) { return index != -1 && (index < 1 || index >= n); };
  if (bad(w) || bad(h) || bad(c)) {
    lg::get_logger()->log(kTag, lg::level::Error, "Incorrect indexes were submitted to the constructor.");
    return false;
  }
  // Width and height are taken together or not at all. With just one of them given, widthHeightSet
  // stays false while the function still returns true, so callers have to read the flags.
  if (w != -1 && h != -1) {
    holder.netInputWidth = static_cast<int32_t>(shape[static_cast<size_t>(w)]);
    holder.netInputHeight = static_cast<int32_t>(shape[static_cast<size_t>(h)]);
    widthHeightSet = true;
  }
  if (c != -1) {
    holder.inputChannels = static_cast<int32_t>(shape[static_cast<size_t>(c)]);
    holder.channelIndexValue = c;
    holder.channelsLast = c == n - 1;
    channelsSet = true;
  }
  return true;
}

bool DnnInitializer::init(const std::string& package, const Json::Value& description, DnnHolder& holder,
                          std::string& model) {
  model.clear();
  holder.netVersion = description.get("version", 0).asInt();
  const Json::Value& group = description[holder.folder()];
  if (!group.isArray()) return false;
  // Entries are tried in order and the first usable one wins. Bad parameters or tensor
  // descriptions pass on to a later entry of the same name, whereas a model that cannot be read
  // ends the search.
  for (const Json::Value& entry : group) {
    if (!entry.isObject() || !entry["netName"].isString() || !entry["netPath"].isString()) continue;
    if (entry["netName"].asString() != holder.name()) continue;
    if (!holder.updateParametersFull(entry, package)) {
      lg::get_logger()->log(kTag, lg::level::Error, "Error params initialization of {} from {}", holder.name(),
                            holder.file());
      continue;
    }
    // An entry rejected earlier in this loop, or an earlier load, may have left tensors behind;
    // they must not mix with those of this entry.
    holder.inputTensors.clear();
    holder.outputTensors.clear();
    try {
      inference::readNetworkIoDescription(withNestedTensorShapes(entry), holder.inputTensors, holder.outputTensors);
    } catch (const std::exception&) {
      lg::get_logger()->log(kTag, lg::level::Error, "Error params initialization of {} from {}", holder.name(),
                            holder.file());
      continue;
    }
    if (readPackageEntry(package, holder.netPath, model)) {
      lg::get_logger()->log(kTag, lg::level::Error, "Error loading {} from {}", holder.netPath, holder.file());
      return false;
    }
    lg::get_logger()->log(kTag, lg::level::Info, "The net has been initialized successfully from file with version: {}",
                          holder.netVersion);
    return true;
  }
  return false;
}

int32_t DnnInitializer::listAvailableNets(
    const std::vector<std::string>& files, const std::vector<std::string>& groups,
    std::map<std::string, std::map<std::string, std::vector<std::string>>>& out, const std::string& base) {
  for (const std::string& file : files) {
    Json::Value description;
    const std::string package = readPackageFile(base, file);
    if (!readDescription(package, description)) continue;
    for (const std::string& group : groups) {
      const Json::Value& list = description[group];
      if (!list.isArray()) continue;
      // Indexing creates the keys, so a group with an empty array is listed without names, while a
      // file without a readable description adds nothing. `out` is not cleared: names are appended
      // to what the caller passes in.
      std::vector<std::string>& names = out[file][group];
      for (const Json::Value& entry : list)
        if (entry.isObject() && entry["netName"].isString()) names.push_back(entry["netName"].asString());
    }
  }
  return 0;
}

int32_t DnnInitializer::loadData(const std::vector<std::shared_ptr<DnnHolder>>& holders,
                                 std::vector<std::shared_ptr<DnnNetData>>& out, const std::string& base) {
  out.clear();
  std::map<std::string, std::string> packages;
  for (const std::shared_ptr<DnnHolder>& holder : holders) {
    auto data = std::make_shared<DnnNetData>();
    // Added before any check, so `out` has one element per holder in the same order, null holders
    // included. A failed load shows as an empty model and not in the return value.
    out.push_back(data);
    if (!holder) continue;
    // A plain pointer: the caller has to keep the holder alive until the jobs using this data are
    // done.
    data->holder = holder.get();
    data->package = holder->file();
    auto it = packages.find(holder->file());
    // An unreadable file is kept as an empty string too, so each name is looked up once per call
    // however many holders share it. The description is parsed again for each holder.
    if (it == packages.end()) it = packages.emplace(holder->file(), readPackageFile(base, holder->file())).first;
    Json::Value description;
    if (it->second.empty()) {
      lg::get_logger()->log(kTag, lg::level::Error, "Error: data absent!");
      continue;
    }
    if (!readDescription(it->second, description)) {
      lg::get_logger()->log(kTag, lg::level::Error, "Zip reader initialization error!");
      continue;
    }
    init(it->second, description, *holder, data->model);
  }
  return 0;
}

std::unique_ptr<inference::InferenceRunnerORT> createPackagedRunner(const DnnHolder& holder,
                                                                    const std::string& model) {
  auto runner = std::make_unique<inference::InferenceRunnerORT>();
  // Null covers both an empty model and one that does not load; the tensor lists are handed over
  // after a successful load.
  if (model.empty() || !runner->load(model)) return nullptr;
  runner->setInputs(holder.inputTensors);
  runner->setOutputs(holder.outputTensors);
  return runner;
}

DnnInitializerAsync::DnnInitializerAsync() = default;
// Queued jobs write to holders through plain pointers, so destruction waits for them.
DnnInitializerAsync::~DnnInitializerAsync() { join(); }

void DnnInitializerAsync::initAsync(const std::vector<std::shared_ptr<DnnNetData>>& entries) {
  // Finishes the previous batch before its pool is replaced, so that two batches do not overlap.
  join();
  pool_ = std::make_unique<TaskThreadPoolHandle>();
  lg::get_logger()->log(kTag, lg::level::Info, "Created a pool of workers with size {}",
                        pool_->pool.thread_count());
  for (const std::shared_ptr<DnnNetData>& entry : entries) {
    if (!entry || entry->holder == nullptr) continue;
    if (entry->empty()) {
      lg::get_logger()->log(kTag, lg::level::Warning, "Net {} from {} not found!", entry->holder->name(),
                            entry->package);
      continue;
    }
    // The job keeps its own shared pointer, so the model bytes outlive the caller's list. Nothing
    // here locks the holder, so a holder should occur once in a batch.
    std::shared_ptr<DnnNetData> job = entry;
    pool_->pool.submit([job]() {
      std::unique_ptr<inference::InferenceRunnerORT> runner = createPackagedRunner(*job->holder, job->model);
      if (runner) job->holder->setRunner(std::move(runner));
      // Swapping with an empty temporary gives the model's memory back, which clear() need not do.
      // The set is then used up: queued again, it would create no runner.
      std::string().swap(job->model);
    });
  }
}

void DnnInitializerAsync::join() {
  if (!pool_) return;
  lg::get_logger()->log(kTag, lg::level::Debug, "waiting unfinished jobs");
  // Destroying the pool is the wait itself. pool_ is null afterwards, which makes a further join
  // return at once.
  pool_.reset();
  lg::get_logger()->log(kTag, lg::level::Debug, "waiting done");
}

}  // namespace nuvex
