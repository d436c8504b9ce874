// Calibration settings file and the records read from it.
#include "calibration/geometry/CalibrationIni.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <utility>

#include <json/reader.h>

#include "calibration/geometry/CalibrationLog.h"
#include "common/files/FileUtils.h"
#include "common/files/FilesystemUtils.h"
#include "common/resources/DataFiles.h"

namespace calibration {

namespace {

// Keeps one parsed JSON settings document for the process and fills two kinds of settings record
// from it. A load takes the text from the host or the data folder and replaces the document only
// if the text parses. A lookup turns the device type into a section name through the "device"
// object, reads the "default" section and then lays the named section over it. The mutex guards
// each short access to the document and not a whole lookup, so field reading works on a copied
// section.
constexpr const char* kFileName = "Calibration.ini";

// Values of another JSON type than a number leave the field unchanged.
void readInt(const Json::Value& section, const char* key, int32_t& field) {
  // A missing key leaves the field alone, which is what lets a section override just some of the
  // values read before it.
  if (!section.isMember(key)) return;
  const Json::Value& v = section[key];
  // true reads as 1, and 2.9 is cut to 2. A number outside the 32-bit range, such as 3000000000,
  // leaves the field unchanged, as the cast would be undefined.
  if (v.isBool()) field = v.asBool() ? 1 : 0;
  else if (v.isInt()) field = v.asInt();
  else if (v.isNumeric() && v.asDouble() >= -2147483648.0 && v.asDouble() <= 2147483647.0)
    field = static_cast<int32_t>(v.asDouble());
}
void readFloat(const Json::Value& section, const char* key, float& field) {
  if (!section.isMember(key)) return;
  const Json::Value& v = section[key];
  if (v.isNumeric() || v.isBool()) field = v.asFloat();
}
// A number counts as true unless it is zero, so 0.5 is true; strings and other types leave the
// field unchanged.
void readBool(const Json::Value& section, const char* key, bool& field) {
  if (!section.isMember(key)) return;
  const Json::Value& v = section[key];
  if (v.isBool()) field = v.asBool();
  else if (v.isNumeric()) field = v.asDouble() != 0.0;
}
// A member of an object key: missing (or not a number) reads as 0.
int32_t memberInt(const Json::Value& object, const char* name) {
  int32_t v = 0;
  // JsonCpp does not allow a member lookup on a plain number or string, so such a value is ruled
  // out first and its members read as 0.
  if (object.isObject()) readInt(object, name, v);
  return v;
}
float memberFloat(const Json::Value& object, const char* name) {
  float v = 0.0f;
  if (object.isObject()) readFloat(object, name, v);
  return v;
}
// Runs the callback only if the key is present, and the callback then replaces the whole group. If
// "default" has W 5 and H 5 and the device's section gives only W 4, the result is W 4 and H 0,
// not H 5.
template <typename T>
void readObject(const Json::Value& section, const char* key, T&& apply) {
  if (!section.isMember(key)) return;
  apply(section[key]);
}

}  // namespace

// The cast makes negative types printable as their bit pattern: 10 gives 0x0000000A and -1 gives
// 0xFFFFFFFF. Keys in the document must match this text exactly, upper case included.
std::string deviceTypeKey(int32_t deviceType) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(deviceType));
  return text;
}

CCalibrationIni& CCalibrationIni::instance() {
  static CCalibrationIni ini;
  return ini;
}

int32_t CCalibrationIni::loadSettingsFile(const TResultContainerList* input, bool dataFolderOnly) {
  std::string text;
  if (!dataFolderOnly) readConfigFileText(input, kFileName, text);
  // The data folder is also the fallback when the host gave no text. If that yields nothing
  // either, the empty text is still passed on, and the answer then depends on whether an earlier
  // load succeeded.
  if (text.empty() || dataFolderOnly) {
    text.clear();
    const std::string path = FilesystemUtils::ResolveDataFilePath(kFileName);
    if (!path.empty()) ReadFileToString(std::filesystem::path(path), text);
  }
  return loadFromText(text);
}

int32_t CCalibrationIni::loadFromText(const std::string& text) {
  Json::Value parsed;
  bool ok = false;
  if (!text.empty()) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    ok = reader->parse(text.data(), text.data() + text.size(), &parsed, &errors);
  }
  // Parsing is finished before the lock is taken, so readers wait only for the swap.
  std::lock_guard<std::mutex> lock(mutex_);
  if (ok) {
    // A failed re-read keeps the document and flags of the last good read.
    document_ = std::move(parsed);
    loaded_ = true;
    saveImageCalibr_ = false;
    // Starts at 0, so a new document without the key turns image saving off again. The const view
    // matters: operator[] on a non-const value would insert the missing member into the document.
    int32_t save = 0;
    if (document_.isObject() && std::as_const(document_)["settings"].isObject())
      readInt(std::as_const(document_)["settings"], "saveImageCalibr", save);
    saveImageCalibr_ = save != 0;
  }
  // Reports whether any document is held, not whether this text parsed: a malformed text after a
  // good one still answers 0.
  return loaded_ ? 0 : kNoSettingsFile;
}

// Gives an empty name for every way the lookup can fail, and otherwise a copy that stays valid
// once the lock is released.
std::string CCalibrationIni::sectionOf(int32_t deviceType) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!document_.isObject()) return {};
  const Json::Value& devices = document_["device"];
  if (!devices.isObject()) return {};
  const std::string key = deviceTypeKey(deviceType);
  if (!devices.isMember(key) || !devices[key].isString()) return {};
  return devices[key].asString();
}

// The record is set back to its defaults before the lookup, so on false the caller holds defaults
// and not its earlier values. The lock taken by sectionOf is released before readSettings locks
// again; the mutex is not recursive, and holding it across both would deadlock.
bool CCalibrationIni::initSettings(int32_t deviceType, CalibrationSettings& out) const {
  out = CalibrationSettings{};
  const std::string name = sectionOf(deviceType);
  if (name.empty()) {
    logInfo("CCalibrationIni::initSettings invalid deviceType = {}", deviceTypeKey(deviceType));
    return false;
  }
  return readSettings(name, out, "default");
}

// Follows the same path as initSettings, but an unknown device type is answered without a log
// line.
bool CCalibrationIni::initSearchSettings(int32_t deviceType, SearchSettings& out) const {
  out = SearchSettings{};
  const std::string name = sectionOf(deviceType);
  if (name.empty()) return false;
  return readSearchSettings(name, out, "default");
}

bool CCalibrationIni::readSettings(const std::string& name, CalibrationSettings& out,
                                   const std::string& parent) const {
  // The parent goes first so that the named section wins, and it is read with an empty parent,
  // which ends the recursion after one level. With cameraCount 2 in "default", a section that
  // gives 4 yields 4, one without the key yields 2, and without either the field keeps its 1.
  if (!parent.empty()) readSettings(parent, out, std::string());
  Json::Value s;
  {
    // The section is copied under the lock, so a load on another thread cannot change it while the
    // fields are read.
    std::lock_guard<std::mutex> lock(mutex_);
    if (document_.isObject() && document_.isMember(name)) s = document_[name];
  }
  // A section that is named but absent is no failure: the values of the parent stand.
  if (!s.isObject()) return true;
  readInt(s, "colorMode", out.colorMode);
  readInt(s, "imageCutting", out.imageCutting);
  readInt(s, "adjustment", out.adjustment);
  readInt(s, "onlyCut", out.onlyCut);
  readBool(s, "fullFrameNeed", out.fullFrameNeed);
  readInt(s, "saveDataMode", out.saveDataMode);
  readInt(s, "alignmentRes", out.alignmentRes);
  readInt(s, "oneRes", out.oneRes);
  readInt(s, "threadCount", out.threadCount);
  readInt(s, "cameraCount", out.cameraCount);
  return true;
}

bool CCalibrationIni::readSearchSettings(const std::string& name, SearchSettings& out,
                                         const std::string& parent) const {
  // Same layering as readSettings: the parent's values first, then this section over them.
  if (!parent.empty()) readSearchSettings(parent, out, std::string());
  Json::Value s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (document_.isObject() && document_.isMember(name)) s = document_[name];
  }
  if (s.isObject()) {
    // The field "resolution" has no key here and keeps the value it came with, 0 after
    // initSearchSettings.
    readFloat(s, "resolutionCenter", out.resolutionCenter);
    readFloat(s, "resolutionOut", out.resolutionOut);
    readObject(s, "posPointBaseOut", [&](const Json::Value& o) {
      out.posPointBaseOut.X = memberInt(o, "X");
      out.posPointBaseOut.Y = memberInt(o, "Y");
    });
    readObject(s, "squareSizeWH", [&](const Json::Value& o) {
      out.squareSizeWH.W = memberFloat(o, "W");
      out.squareSizeWH.H = memberFloat(o, "H");
    });
    readObject(s, "squareNumberWH", [&](const Json::Value& o) {
      out.squareNumberWH.W = memberInt(o, "W");
      out.squareNumberWH.H = memberInt(o, "H");
    });
    readInt(s, "squareAlignment", out.squareAlignment);
    readObject(s, "squareNumberAddLTRB", [&](const Json::Value& o) {
      out.squareNumberAddLTRB = {memberInt(o, "L"), memberInt(o, "T"), memberInt(o, "R"), memberInt(o, "B")};
    });
    // These four are fractions and the four above are whole numbers: 1.5 stays 1.5 here but reads
    // as 1 there.
    readObject(s, "squareNumberAddCLTRB", [&](const Json::Value& o) {
      out.squareNumberAddCLTRB = {memberFloat(o, "L"), memberFloat(o, "T"), memberFloat(o, "R"),
                                  memberFloat(o, "B")};
    });
    readInt(s, "adjustment", out.adjustment);
    readFloat(s, "changeRegion", out.changeRegion);
    readFloat(s, "primaryMask", out.primaryMask);
    readFloat(s, "probPrimarySearch", out.probPrimarySearch);
    readFloat(s, "probToAdmitCv", out.probToAdmitCv);
    readFloat(s, "maxDiffPrimAndCv", out.maxDiffPrimAndCv);
    readFloat(s, "cvMask", out.cvMask);
    readFloat(s, "filtrADeviation", out.filtrADeviation);
    readFloat(s, "filtrBDeviation", out.filtrBDeviation);
    readObject(s, "filtrBKPolynWH", [&](const Json::Value& o) {
      out.filtrBKPolynWH.W = memberInt(o, "W");
      out.filtrBKPolynWH.H = memberInt(o, "H");
    });
    readInt(s, "aprAMaxDistance", out.aprAMaxDistance);
    readInt(s, "aprANumPassage", out.aprANumPassage);
    readObject(s, "aprBKPolynomWH", [&](const Json::Value& o) {
      out.aprBKPolynomWH.W = memberInt(o, "W");
      out.aprBKPolynomWH.H = memberInt(o, "H");
    });
    readFloat(s, "aprBThreshold", out.aprBThreshold);
  }
  // Set even if neither section exists, so it tells that the read ran and not that any key was
  // found.
  out.loaded = true;
  return true;
}

bool CCalibrationIni::saveImageCalibr() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return saveImageCalibr_;
}

bool CCalibrationIni::loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

// With the loaded flag cleared, a load that fails answers kNoSettingsFile again until some text
// parses.
void CCalibrationIni::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  document_ = Json::Value();
  loaded_ = false;
  saveImageCalibr_ = false;
}

}  // namespace calibration
