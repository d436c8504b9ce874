// The description module.
#include "doctype/descriptions/DocDesc.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "face/CountriesUtils.h"
#include "results/container_copy.h"
#include "results/record_memory.h"
#include "results/rcl_holder_slot.h"

namespace docdesc {
namespace {

constexpr int kInit = 205;
constexpr int kFree = 206;
constexpr int kGetDescription = 2700;
constexpr int kInitAlias = 2701;
constexpr int kFreeAlias = 2702;
constexpr int kFillCandidate = 2703;
constexpr int kAddDescriptions = 2704;
constexpr int kNewDocument = 12205;

constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kDocumentJsonDesc = 68;

constexpr const char* kArchiveName = "json.ra";
constexpr const char* kTag = "DocDesc";

void logError(const std::string& text) {
  common::log::get_logger()->log(kTag, common::log::level::Error, "{}", text);
}

bool parse(const char* text, size_t length, Json::Value& value) {
  return text != nullptr && length != 0 && parseJsonBuffer(text, length, value) == 0;
}

// An integer member held to the int32 range; 0 for a member that is not a
// number (a number of any size never throws).
int32_t intOf(const Json::Value& object, const char* key) {
  if (!object.isObject()) return 0;
  const Json::Value& v = object[key];
  if (v.isInt()) return v.asInt();
  if (v.isNumeric()) {
    const double d = v.asDouble();
    return d != d ? 0 : static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
  }
  return 0;
}
// A 32-bit bit set (lights, authenticity checks): written either as an
// unsigned number or as the signed number of the same bits, so a set with
// bit 31 keeps all its bits instead of being held to the int32 range.
uint32_t bitsOf(const Json::Value& object, const char* key) {
  if (!object.isObject()) return 0;
  const Json::Value& v = object[key];
  if (v.isUInt()) return v.asUInt();
  if (v.isNumeric()) {
    const double d = v.asDouble();
    if (d >= -2147483648.0 && d < 4294967296.0) return static_cast<uint32_t>(static_cast<int64_t>(d));
  }
  return static_cast<uint32_t>(intOf(object, key));
}
// A document number: the database numbers its documents unsigned, and the
// candidates and file names carry one above the signed range by its bits
// (3069557249 is -1225410047), so either form names the same document.
int32_t documentIdOf(const Json::Value& object, const char* key) {
  return static_cast<int32_t>(bitsOf(object, key));
}
bool boolOf(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isBool() ? v.asBool() : (v.isNumeric() ? v.asDouble() != 0 : false);
}
std::string stringOf(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isString() ? v.asString() : std::string();
}

}  // namespace

uint32_t authenticityNecessaryLights(uint32_t a) {
  uint32_t lights = 0;
  if (a & (0x1u | 0x4u | 0x10u | 0x4000u)) lights |= 128u;
  if (a & (0x2u | 0x20u)) lights |= 24u;
  if (a & (0x8u | 0x400u)) lights |= 3072u;
  if (a & 0x1000u) lights |= 0x800000u;
  return lights;
}

int32_t fillCandidate(const std::string& description, TOneCandidate& candidate) {
  Json::Value root;
  if (!parse(description.data(), description.size(), root) || !root.isObject() ||
      !std::as_const(root)["document"].isObject())
    return kDocDescFailed;
  const Json::Value& d = std::as_const(root)["document"];
  if (d.isMember("dUVExp")) candidate.UVExp = static_cast<uint16_t>(intOf(d, "dUVExp"));
  if (d.isMember("dOVIExp")) candidate.OVIExp = static_cast<uint16_t>(intOf(d, "dOVIExp"));
  if (d.isMember("dNecessaryLights")) candidate.NecessaryLights = bitsOf(d, "dNecessaryLights");
  if (d.isMember("dAuthenticity")) {
    candidate.CheckAuthenticity = bitsOf(d, "dAuthenticity");
    candidate.AuthenticityNecessaryLights = authenticityNecessaryLights(candidate.CheckAuthenticity);
  }
  if (d.isMember("chipPage")) candidate.RFID_Presence = static_cast<uint32_t>(intOf(d, "chipPage"));
  if (d.isMember("dOrientation")) candidate.RotationAngle = static_cast<uint16_t>(intOf(d, "dOrientation"));

  const std::string country = stringOf(d, "country");
  if (candidate.DocumentName == nullptr) {
    const std::string caption = stringOf(d, "caption");
    const std::string name = country.empty() && caption.empty() ? "UNKNOWN" : country + " - " + caption;
    candidate.DocumentName = results::NewText(name.c_str());
  }
  if (candidate.ZelmIDList == nullptr) {
    auto* z = new TZelmIDList{};
    const Json::Value& iso = d["isoCodes"];
    std::string icao;
    if (iso.isArray() && !iso.empty() && iso[0u].isString()) {
      icao = iso[0u].asString();
      if (!icao.empty() && icao.size() <= 3) std::memcpy(z->ICAOCode, icao.c_str(), icao.size() + 1);
    }
    const Json::Value& zelm = d["dZelmID"];
    if (zelm.isArray() && !zelm.empty()) {
      z->Count = zelm.size();
      z->List = results::NewArray<uint32_t>(z->Count);
      for (Json::ArrayIndex i = 0; i < zelm.size(); ++i)
        z->List[i] = zelm[i].isInt64() ? static_cast<uint32_t>(zelm[i].asInt64())
                                      : zelm[i].isUInt64() ? static_cast<uint32_t>(zelm[i].asUInt64()) : 0u;
    }
    z->dType = static_cast<uint32_t>(intOf(d, "dType"));
    const std::string typeName = countriesUtils_lib::GetDocumentTypeName(static_cast<int32_t>(z->dType));
    if (!typeName.empty()) z->dDescription = results::NewText(typeName.c_str());
    z->dFormat = static_cast<uint32_t>(intOf(d, "dFormat"));
    z->dMRZ = boolOf(d, "dMRZ") ? 1 : 0;
    if (d["dYear"].isString()) z->dYear = results::NewText(d["dYear"].asCString());
    if (!country.empty()) z->dCountryName = results::NewText(countriesUtils_lib::GetCountryName(country).c_str());
    const Json::Value& states = d["stateCodes"];
    if (states.isArray() && !states.empty() && states[0u].isString()) {
      const std::string state = states[0u].asString();
      z->dStateCode = results::NewText(state.c_str());
      const std::string stateName = countriesUtils_lib::GetStateName(icao, state);
      if (!stateName.empty()) z->dStateName = results::NewText(stateName.c_str());
    }
    z->isDeprecated = boolOf(d, "isDeprecated") ? 1 : 0;
    candidate.ZelmIDList = z;
  }
  return 0;
}

DocDesc::DocDesc()
    : IProcessFunction({kGetDescription, kFillCandidate, kAddDescriptions, kNewDocument, kInitAlias, kFreeAlias,
                        kInit, kFree}) {
  // Callable with data read from a JSON text: 2700 reads the text as JSON
  // (an id, or the name of an entry of the loaded archive, looked up in
  // its index) and answers a list of its own; 2704 reads description texts
  // (68) and keeps copies; 12205 empties those. Refused: 2701 (the start:
  // without an archive it loads one from the list's byte arrays), 2702 (the
  // release) and 2703 (it writes into the input's candidate record).
  DeclareCallable({kGetDescription, kAddDescriptions, kNewDocument});
  // 2704 answers 1 once it stored a description (the orchestrator passes
  // that answer on to a later module of the command).
  DeclareSuccess({kAddDescriptions}, {1});
}

DocDesc::~DocDesc() = default;

common::container::RclHolder& DocDesc::holder() { return common::container::EnsureRclHolder(holder_); }

int DocDesc::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                     char** outputText) {
  try {
    return dispatch(command, input, json, output, outputText);
  } catch (const std::exception& e) {
    logError(std::string("command ") + std::to_string(command) + " failed: " + e.what());
    return kDocDescFailed;
  }
}

int DocDesc::dispatch(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                      char** /*outputText*/) {
  switch (command) {
    case kInit:
    case kInitAlias:
      return init(input);
    case kFree:
    case kFreeAlias:
      release();
      return 0;
    case kGetDescription:
      return getDescription(json, output);
    case kFillCandidate:
      return fillCandidateCommand(input, json);
    case kAddDescriptions:
      // 1 once it stored a description: a broadcast, the orchestrator
      // passes it on. An input without a description to store stored
      // nothing: that is no work done (the processing manager, its only
      // caller in the library, reads neither answer).
      return addRuntimeDescriptions(input) != 0 ? 1 : kDocDescFailed;
    case kNewDocument:
      cache_.clear();
      return 1;
    default:
      return 1;
  }
}

int32_t DocDesc::init(const TResultContainerList* input) {
  if (loaded_) return 0;
  std::string bytes;
  readConfigFileText(input, kArchiveName, bytes);
  if (bytes.empty()) {
    logError(std::string("the description archive \"") + kArchiveName + "\" was not found");
    return kDocDescFailed;
  }
  TResultContainer archive{};
  archive.result_type = kByteArray;
  archive.buf_length = static_cast<uint32_t>(bytes.size());
  archive.buffer = reinterpret_cast<uint8_t*>(bytes.data());
  if (SetArchiveData(&archive) != 0) return kDocDescFailed;
  loaded_ = true;
  return 0;
}

int32_t DocDesc::SetArchiveData(const TResultContainer* archive) {
  common::log::function_scope fs_("DocDesc::SetArchiveData");
  if (archive == nullptr || archive->buffer == nullptr || archive->buf_length == 0) return kDocDescFailed;
  reader_.reset();
  archive_.str(std::string(reinterpret_cast<const char*>(archive->buffer), archive->buf_length));
  archive_.clear();
  auto encoder = common::archiveEncoderFromSettings();
  bool ok = false;
  if (encoder) {
    reader_ = std::make_shared<common::FileFsReader>(archive_, encoder, std::make_shared<common::ZipCompressor>());
    ok = reader_->init();
  } else {
    fs_.log(common::log::level::Error, "the installation has no archive key (\"ArchiveKey\", \"ArchiveIv\")");
  }
  if (!ok) {
    fs_.log(common::log::level::Error, "Loading source failed!");
    reader_.reset();
    archive_.str(std::string());
    archive_.clear();
    return kDocDescFailed;
  }
  return 0;
}

std::string DocDesc::readFileFromRa(const std::string& name) {
  common::log::function_scope fs_("DocDesc::readFileFromRa");
  if (!reader_) return {};
  archive_.clear();
  return reader_->readFile(name);
}

void DocDesc::release() {
  reader_.reset();
  archive_.str(std::string());
  archive_.clear();
  holder_.reset();
  loaded_ = false;
}

int32_t DocDesc::getDescription(const char* json, TResultContainerList** output) {
  if (json == nullptr || output == nullptr) return kDocDescFailed;
  Json::Value request;
  if (!parse(json, std::strlen(json), request) || !request.isObject()) return kDocDescFailed;
  std::string text;
  const int32_t id = documentIdOf(request, "id");
  if (id != 0) {
    const auto cached = cache_.find(id);
    if (cached != cache_.end() && !cached->second.empty())
      text = cached->second;
    else
      text = readFileFromRa(std::to_string(id) + ".json");
  } else if (std::as_const(request)["file"].isString()) {
    text = readFileFromRa(std::as_const(request)["file"].asString());
  }
  if (text.empty()) return kDocDescFailed;
  TResultContainer answer{};
  answer.result_type = kByteArray;
  answer.buf_length = static_cast<uint32_t>(text.size());
  answer.buffer = reinterpret_cast<uint8_t*>(text.data());
  auto& out = holder();
  out.clear();
  out.addCopy(answer);
  *output = &out.list();
  return 0;
}

int32_t DocDesc::fillCandidateCommand(const TResultContainerList* input, const char* json) {
  if (input == nullptr || json == nullptr) return kDocDescFailed;
  for (uint32_t i = 0; i < input->Count; ++i) {
    TResultContainer& c = input->List[i];
    if (c.result_type != kChosenCandidate || c.buffer == nullptr) continue;
    return fillCandidate(json, *reinterpret_cast<TOneCandidate*>(c.buffer));
  }
  return kDocDescFailed;
}

size_t DocDesc::addRuntimeDescriptions(const TResultContainerList* input) {
  size_t stored = 0;
  if (input == nullptr) return stored;
  for (uint32_t i = 0; i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kDocumentJsonDesc || c.buffer == nullptr || c.buf_length == 0) continue;
    Json::Value root;
    if (!parse(reinterpret_cast<const char*>(c.buffer), c.buf_length, root) || !root.isObject()) continue;
    const int32_t id = documentIdOf(std::as_const(root)["document"], "number");
    if (id == 0) continue;
    cache_[id] = std::string(reinterpret_cast<const char*>(c.buffer), c.buf_length);
    ++stored;
  }
  return stored;
}

}  // namespace docdesc
