// The process-wide holder of the MRZ formats.
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"

#include <fstream>
#include <sstream>

#include "common/config/TavrinConfig.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "doctype/FileFsReader.h"
#include "platform/registry.h"

namespace mrz_error_corrector {
namespace {

// Loads the format descriptions from a JSON file or the packed archive, indexes them and hands
// them to readers as a shared snapshot. init runs getMrzDescriptions, then indexMrzFormats, and
// swaps the result into the holder that instance creates on demand; until that succeeds, readers
// get an empty set. Request parameters come from the holder too, unless a ScopedProcessParams on
// the calling thread overrides them. archiveProblem repeats the archive steps without touching the
// holder, to report the first one that fails.
std::mutex g_creationMutex;
std::shared_ptr<MrzCorrectorInfo> g_holder;
// Per thread, so parallel calls with different parameters do not disturb each other. A thread
// started inside such a call begins with null here and reads the holder's parameters.
thread_local const ProcessParams* t_callParams = nullptr;

const char* const kArchiveName = "mrz_formats.ra";
const char* const kArchiveEntry = "mrz_formats.json";

// A file that cannot be opened gives the same empty string as an empty file, so the caller cannot
// tell the two apart.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::shared_ptr<const MrzFormats> emptyFormats() {
  static const auto empty = std::make_shared<const MrzFormats>();
  return empty;
}

}  // namespace

MrzLayoutCode mrzLayoutCode(int64_t linesCount, int64_t lineLength) {
  if (linesCount == 3 && lineLength == 30) return 0;
  if (linesCount == 2 && lineLength == 36) return 1;
  if (linesCount == 2 && lineLength == 44) return 2;
  if (linesCount == 1 && lineLength == 30) return 3;
  if (linesCount == 2 && lineLength == 38) return 4;
  if (linesCount == 3 && lineLength == 38) return 5;
  if (linesCount == 2 && lineLength == 30) return 6;
  if (linesCount == 2 && lineLength == 34) return 7;
  // Unlisted geometries share this code: 2x40 and 1x44 both give 8, so formats found under it may
  // differ in size.
  return 8;
}

std::shared_ptr<const MrzFormats> indexMrzFormats(std::vector<MrzFormatDescription> descriptions) {
  auto formats = std::make_shared<MrzFormats>();
  // Moved in before any address is taken: the indexes hold raw pointers to the elements of this
  // vector. It must not grow or shrink afterwards, and a copied MrzFormats would still point into
  // the source's vector.
  formats->descriptions = std::move(descriptions);
  for (const auto& d : formats->descriptions)
    formats->formatsByLayout[mrzLayoutCode(d.linesCount, d.lineLength)].push_back(&d);
  for (const auto& [code, list] : formats->formatsByLayout) {
    std::map<std::string, FormatList> inner;
    for (const MrzFormatDescription* d : list) {
      // A description with two document codes is listed under both, as two pointers to the same
      // object.
      for (const auto& entry : d->documentCodes) inner[entry.first].push_back(d);
      if (inner.empty()) inner["-"].push_back(d);
    }
    formats->formatsByLayoutAndState[code] = std::move(inner);
  }
  return formats;
}

MrzCorrectorInfo::MrzCorrectorInfo()
    : formats_(emptyFormats()), processParams_(std::make_shared<const ProcessParams>()) {}

std::shared_ptr<MrzCorrectorInfo> MrzCorrectorInfo::instance(bool release) {
  // Declared before the lock, so it is destroyed after the mutex is released. If it held the last
  // reference, the holder's destructor runs outside the lock.
  std::shared_ptr<MrzCorrectorInfo> dropped;
  std::lock_guard<std::mutex> lock(g_creationMutex);
  if (release) {
    dropped = std::move(g_holder);
    g_holder.reset();
    return nullptr;
  }
  if (!g_holder) g_holder = std::make_shared<MrzCorrectorInfo>();
  return g_holder;
}

std::shared_ptr<const MrzFormats> MrzCorrectorInfo::formats() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return formats_;
}

void MrzCorrectorInfo::setFormats(std::shared_ptr<const MrzFormats> formats) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  // Null becomes the shared empty set, so formats() can be dereferenced without a check. Readers
  // that took the previous snapshot keep it alive through their own pointer.
  formats_ = formats ? std::move(formats) : emptyFormats();
}

ProcessParams MrzCorrectorInfo::processParams() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return *processParams_;
}

void MrzCorrectorInfo::setProcessParams(ProcessParams params) {
  // Built before locking, so the allocation does not hold up readers of the state.
  auto next = std::make_shared<const ProcessParams>(std::move(params));
  std::lock_guard<std::mutex> lock(stateMutex_);
  processParams_ = std::move(next);
}

bool MrzCorrectorInfo::init(MrzCorrectorInfo& holder, const std::string& path) {
  common::log::function_scope fs("mrz_error_corrector::MrzCorrectorInfo::init", common::log::level::Info);
  common::log::function_scope_guard guard(fs);
  // Held for the whole load: a second init waits here, then finds the formats present instead of
  // parsing them again. Readers take only stateMutex_ and are not blocked meanwhile. The order is
  // loadMutex_ first, then stateMutex_.
  std::lock_guard<std::mutex> lock(holder.loadMutex_);
  // A non-empty list is the mark of a finished load, so once it is set a later call succeeds
  // without looking at its path.
  if (!holder.formats()->descriptions.empty()) {
    fs.log(common::log::level::Warning, "format descriptions is already loaded!");
    return true;
  }
  std::vector<MrzFormatDescription> descriptions;
  try {
    getMrzDescriptions(descriptions, path);
  } catch (const std::exception& e) {
    // A partial list is never published: the next init loads again.
    fs.log(common::log::level::Error, "format descriptions not loaded: {}", e.what());
    return false;
  }
  // Also covers an archive that did not open: getMrzDescriptions logs that and returns normally
  // with an empty list.
  if (descriptions.empty()) return false;
  auto formats = indexMrzFormats(std::move(descriptions));
  // Counted through the snapshot because the local vector has been moved from.
  fs.log("format descriptions count: {}", formats->descriptions.size());
  holder.setFormats(std::move(formats));
  return true;
}

void getMrzDescriptions(std::vector<MrzFormatDescription>& descriptions, const std::string& path) {
  common::log::function_scope fs("mrz_error_corrector::getMrzDescriptions", common::log::level::Info);
  common::log::function_scope_guard guard(fs);
  descriptions.clear();
  if (!path.empty()) {
    fs.log("get by file path: {}", path);
    CJsonMrzFormatDescriptionParser::Parse(readWholeFile(path), descriptions);
  } else {
    fs.log("get from archive");
    std::string bytes;
    readConfigFileText(nullptr, kArchiveName, bytes);
    std::istringstream stream(bytes);
    std::shared_ptr<crypto_provider::DataEncoder> encoder = common::archiveEncoderFromSettings();
    bool opened = false;
    // With no encoder or no archive bytes the reader is never built, and opened stays false for
    // the error log below.
    if (encoder && !bytes.empty()) {
      common::FileFsReader reader(stream, encoder, std::make_shared<common::ZipCompressor>());
      opened = reader.init();
      if (opened) {
        const std::string text = reader.readFile(kArchiveEntry);
        // An entry that reads as empty leaves the list empty without the failure message, since
        // opened is already true.
        if (!text.empty()) CJsonMrzFormatDescriptionParser::Parse(text, descriptions);
      }
    }
    if (!opened) fs.log(common::log::level::Error, "Loading '{}' failed!", kArchiveName);
  }
  fs.log("{} descriptions loaded.", descriptions.size());
}

namespace {

const char* const kInstallStep = "run scripts/install.sh";

std::string productKeyText() { return "Software\\Tavrin\\" + common::TavrinConfig::ProductCategoryName(); }

std::string hiveFilesText() {
  namespace reg = platform::registry;
  return reg::HiveFilePath(reg::Hive::CurrentUser) + " or " + reg::HiveFilePath(reg::Hive::LocalMachine);
}

// The archive setting that is missing or not 32 upper-case hexadecimal
// digits; empty when both are sound.
std::string faultyArchiveSetting() {
  // The key is tested before the IV, and an exception counts against the name being tested. If the
  // product category itself cannot be read, the answer is therefore "ArchiveKey".
  for (const char* name : {"ArchiveKey", "ArchiveIv"}) {
    try {
      const ConfigCategory product =
          common::TavrinConfig::GetMakerCategories().GetCategory(common::TavrinConfig::ProductCategoryName());
      // 32 hexadecimal digits decode to 16 bytes, the size required here.
      if (!product.HasValue(name) || StringUtils::HexToBytes(product.GetStringValue(name)).size() != 16) return name;
    } catch (const std::exception&) {
      return name;
    }
  }
  return {};
}

}  // namespace

std::string archiveProblem() {
  const std::string archive = std::string("\"") + kArchiveName + "\"";
  std::string bytes;
  readConfigFileText(nullptr, kArchiveName, bytes);
  const std::string where = FilesystemUtils::GetPath(kArchiveName, true);
  if (bytes.empty()) {
    // A path was found but no bytes came back, so the file is the fault, not the installation.
    if (!where.empty()) return "the archive " + archive + " (" + where + ") cannot be read; " + kInstallStep;
    const std::string installation = common::TavrinConfig::GetRegistryInstallationPath();
    if (installation.empty())
      return "no installation is registered (the setting \"Path\" under " + productKeyText() + " in " +
             hiveFilesText() + ") and the archive " + archive + " is not beside the library; " + kInstallStep;
    return "the archive " + archive + " is not in the installation folder " + installation + "; " + kInstallStep;
  }
  // Tested before the archive is opened, so that a bad setting is not reported as a damaged
  // archive.
  const std::string setting = faultyArchiveSetting();
  if (!setting.empty())
    return "the setting \"" + setting + "\" under " + productKeyText() + " in " + hiveFilesText() +
           " is missing or not 32 upper-case hexadecimal digits, so the archive " + archive + " cannot be opened; " +
           kInstallStep;
  const std::string file = where.empty() ? archive : archive + " (" + where + ")";
  std::istringstream stream(bytes);
  common::FileFsReader reader(stream, common::archiveEncoderFromSettings(), std::make_shared<common::ZipCompressor>());
  if (!reader.init())
    return "the archive " + file + " does not open with the installation's key (\"ArchiveKey\", \"ArchiveIv\"): "
           "it was packed with another key or is damaged; " + std::string(kInstallStep) + " to pack it again";
  std::vector<MrzFormatDescription> descriptions;
  try {
    const std::string text = reader.readFile(kArchiveEntry);
    if (!text.empty()) CJsonMrzFormatDescriptionParser::Parse(text, descriptions);
  } catch (const std::exception&) {
    // Drops what was parsed before the error, so a broken entry gets the same message as an empty
    // one.
    descriptions.clear();
  }
  if (descriptions.empty())
    return "the archive " + file + " holds no MRZ format descriptions (\"" + kArchiveEntry + "\"); " +
           kInstallStep + " to pack it again";
  return {};
}

// Keeps the pointer, not a copy, so the parameters must outlive this object. Null is accepted and
// hides an outer scope's parameters, making the holder's apply until this object ends.
ScopedProcessParams::ScopedProcessParams(const ProcessParams* params) : previous_(t_callParams) {
  t_callParams = params;
}

// Restores what was set before, so scopes nest: with A outside and B inside, A applies again once
// B ends. Objects must end in reverse order, on the thread that made them.
ScopedProcessParams::~ScopedProcessParams() { t_callParams = previous_; }

// Returns a copy, which stays valid after the scope ends or the holder changes. Without a scope
// this creates the holder if none exists yet.
ProcessParams currentProcessParams() {
  if (t_callParams != nullptr) return *t_callParams;
  return MrzCorrectorInfo::instance()->processParams();
}

}  // namespace mrz_error_corrector
