// The reader's calibration data: in the reader's settings memory (one
// record) and mirrored as files in the reader's calibration folder, where a
// file counts only while its write time matches the settings time.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "devices/CalibrationImages.h"
#include "devices/ReaderDevice.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingConvenience.h"
#include "imaging/ImagingTypes.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/result_container.h"

namespace {

namespace fs = std::filesystem;
namespace lvl = common::log::level;
namespace rc = reader_control;

constexpr int32_t kNotCalibrated = 58;
constexpr int32_t kCalibrationProgress = 9;
constexpr int32_t kDownloadingCalibration = 17;
// Times are kept in units of 100 ns, so 10,000,000 of them make a second. File times are compared
// and written in whole seconds, hence the divisions by this value.
constexpr int64_t kTicksPerSecond = 10000000;

// One cached time for the process, not one per device object. GetDeviceSettingsTime fills it and
// refreshes it on request.
std::atomic<int64_t> g_settingsTime{0};
std::atomic<bool> g_settingsTimeCached{false};

void Notify(int64_t code, int64_t value) {
  if (TReaderHost* host = reader_hooks::Host()) host->Notification(code, value);
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

constexpr uint32_t kColourCalibrationInfo = 91;

std::string LowerPrefix(uint32_t value);

// The file of a light's colour calibration container: mode prefix, "_",
// light prefix, ".dat".
std::string ColourInfoFile(uint32_t mode, uint32_t light) {
  return LowerPrefix(mode) + "_" + LowerPrefix(light) + ".dat";
}

// Fixed width, lower case: light 24 gives "0x00000018", so its first image is stored as
// "0x00000018_L.bmp". Saving and loading both build names through this function and must keep
// doing so.
std::string LowerPrefix(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// An empty file still counts as read and gives an empty vector, so callers test the size
// themselves. A file that cannot be opened leaves out untouched.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int64_t FileSeconds(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

// The folder's creation time where the file system keeps one, else its
// last change.
int64_t FolderCreation(const std::string& path) {
  // Results are 100 ns counts. A folder that cannot be queried gives 0, which sorts as the oldest
  // and is therefore the first candidate for pruning.
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec * kTicksPerSecond + sx.stx_btime.tv_nsec / 100;
    return sx.stx_mtime.tv_sec * kTicksPerSecond + sx.stx_mtime.tv_nsec / 100;
  }
  return 0;
}

// Neither this nor Get32 checks bounds: the caller guarantees four bytes from the offset. The copy
// by memcpy allows unaligned offsets, which occur after encoded images of odd length.
void Put32(std::vector<uint8_t>& out, size_t offset, uint32_t value) { std::memcpy(out.data() + offset, &value, 4); }

uint32_t Get32(const std::vector<uint8_t>& in, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, in.data() + offset, 4);
  return value;
}

const char* KindFile(int32_t kind) {
  switch (kind) {
    case 1: return "distor.dat";
    default: return "";
  }
}

constexpr uint32_t kRawCalibrateImages = 65;
// An image word joins a selector in the top bits with the light in the low 28 bits. The first
// image of light 24 is 0x40000000 | 0x18 = 0x40000018, and masking with kLightMask gives 24 back.
constexpr uint32_t kSelectorMask = 0x70000000u;
constexpr uint32_t kLightMask = 0x0FFFFFFFu;
constexpr uint32_t kMaxImageBudget = 21952;

// Selector bit and file suffix of each image of an entry.
constexpr uint32_t kSelectors[3] = {0x40000000u, 0x10000000u, 0x20000000u};
constexpr const char* kSuffixes[3] = {"_L.bmp", "_R.bmp", "_B.bmp"};

// Wraps the image without copying it; the container points at the caller's object and must not
// outlive it.
TResultContainer RawImage(TRawImageContainer& image) {
  TResultContainer c{};
  c.result_type = 1;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(&image);
  return c;
}

bool SaveBmp(const std::string& path, TRawImageContainer& image) {
  TResultContainer c = RawImage(image);
  return imaging::SaveImageByPath(Utf8ToWStr(path), imaging::kFormatBmp, &c) == imaging::kOk;
}

// The image as a JPEG 2000 stream of about `budget` bytes (empty on failure).
std::vector<uint8_t> EncodeForReader(TRawImageContainer& image, uint32_t budget) {
  const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  // Computed in 64 bits so a large image does not overflow. The height is taken as absolute
  // because a top-down bitmap has a negative one.
  const uint64_t bytes = static_cast<uint64_t>(h.biWidth) * std::abs(h.biHeight) * (h.biBitCount / 8);
  // The quality falls as the needed compression rises: 1,000,000 bytes into a budget of 20,000 is
  // a ratio of 50, giving (1000 - 50) / 10 = 95. The budget must not be zero, which
  // SaveCalibrationDataToFile checks before calling.
  const auto quality = static_cast<int32_t>((1000 - static_cast<int64_t>(bytes / budget)) / 10);
  TResultContainer c = RawImage(image);
  uint8_t* out = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{imaging::kFormatJpeg2000, quality, &c, nullptr, &out, &length};
  imaging::CImageHelperLib helper;
  std::vector<uint8_t> data;
  if (helper.EncodeMemory(&request) == imaging::kOk && out) data.assign(out, out + length);
  // The encoder's buffer is released here whether or not the encoding worked; the bytes have been
  // copied by then, and deleting a null pointer does nothing.
  delete[] out;
  return data;
}

// Decodes an encoded image into a new bitmap pair owned by the slot, with
// that resolution (a negative one keeps the image's own).
bool DecodeInto(const uint8_t* bytes, size_t size, int32_t ppm, TRawImageContainer& slot) {
  imaging::CImageHelperLib helper;
  if (helper.DecodeMemory(bytes, size) != imaging::kOk || !helper.heldImage() || !helper.heldImage()->buffer)
    return false;
  const auto* held = reinterpret_cast<const TRawImageContainer*>(helper.heldImage()->buffer);
  if (!held->bmi || !held->bits) return false;
  BITMAPINFO info = *held->bmi;
  const BITMAPINFOHEADER& h = info.bmiHeader;
  // Bitmap rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 *
  // 4 gives 32 bytes per row.
  const size_t length = static_cast<size_t>((h.biWidth * h.biBitCount + 31) / 32 * 4) * std::abs(h.biHeight);
  if (h.biWidth <= 0 || length == 0) return false;
  if (ppm >= 0) info.bmiHeader.biXPelsPerMeter = info.bmiHeader.biYPelsPerMeter = ppm;
  // The slot's former pointers are overwritten, not freed, so the caller must release them first.
  // After success the slot owns both blocks, and FreeCalibrationImages gives them back.
  slot.bmi = reinterpret_cast<BITMAPINFO*>(results::NewBytes(&info, sizeof info));
  slot.bits = results::NewBytes(held->bits, length);
  return slot.bmi && slot.bits;
}

// Whether the folder of a calibration path exists. The path is the reader's
// folder, followed on readers with two calibration sets by the set's file
// prefix ("0_", "1_"), so the folder is everything up to the last separator.
bool CalibrationFolderExists(const std::string& path) {
  // For "/data/model/sn/1_" the part tested is "/data/model/sn/". A path without a separator
  // counts as having no folder.
  const size_t end = path.find_last_of('/');
  if (path.empty() || end == std::string::npos) return false;
  std::error_code ec;
  return fs::is_directory(path.substr(0, end + 1), ec);
}

// An image from the record is taken when its light is in this list and at least one selector bit
// is set. Other words are skipped by the loader without failing the load.
bool AcceptedImageWord(uint32_t word) {
  const uint32_t light = word & kLightMask;
  const bool known = light == 2 || light == 4 || light == 6 || light == 8 || light == 16 || light == 24 ||
                     light == 128 || light == 0x800000 || light == 0x1000000;
  return known && (word & kSelectorMask) != 0;
}

// The inverse of kSelectors: 0x10000000 gives slot 1, 0x20000000 slot 2 and the remaining selector
// slot 0. The order here must match kSelectors and kSuffixes, or images land under the wrong
// suffix.
int32_t SelectorSlot(uint32_t word) {
  if (word & 0x10000000u) return 1;
  if (word & 0x20000000u) return 2;
  return 0;
}

}  // namespace

// The pointers are set to null after release, so a second call does no harm. The lights and the
// count stay, which lets LoadCalibrationData empty a set and fill it again. On entry each pointer
// must be null or come from results::NewBytes.
void FreeCalibrationImages(TRawCalibrationImageSet& set) {
  for (auto& entry : set.entries) {
    for (auto& image : entry.images) {
      results::DeleteBytes(reinterpret_cast<uint8_t*>(image.bmi));
      results::DeleteBytes(image.bits);
      image.bmi = nullptr;
      image.bits = nullptr;
    }
  }
}

// A steady clock in 100 ns units. It has no relation to calendar time, so its values are good for
// differences between each other but not for comparison with file or settings times.
int64_t TReaderDevice::TickCount() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         100;
}

// The folder is named after the model table's name of the device type, not
// after a family's own model name: those carry the device path, whose
// separators and characters do not make a folder name.
std::string TReaderDevice::GetDeviceDataFolder() {
  // Without a host or a calibration root the answer is empty, which callers treat as having no
  // folder. Otherwise the path ends in "/", because file names are appended to it directly.
  TReaderHost* host = reader_hooks::Host();
  const std::string root = host ? host->CalibrationRoot() : std::string();
  if (root.empty()) return {};
  return (fs::path(root) / WStrToUtf8(DeviceModelName(deviceType)) / Hex8(serialNumber)).string() + "/";
}

std::string TReaderDevice::GetDeviceCalibrationPath(int32_t kind, uint32_t index) {
  const std::string folder = GetDeviceDataFolder();
  std::error_code ec;
  // The folder is created on first use, also when merely loading. An empty result means that no
  // calibration file can be used.
  if (folder.empty() || (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec))) {
    common::log::get_logger()->log("TReaderDevice", lvl::Error, "Could not create calibration directory '{}'", folder);
    return {};
  }
  // On a reader with two sets, index 1 yields "<folder>1_", so "fd.dat" becomes "1_fd.dat". Kind
  // 1, the distortion data, gets no prefix and is shared by both sets.
  if (HasDoubleFrameLights() && kind != 1) return folder + std::to_string(index) + "_";
  return folder;
}

// If the command fails, version 4 is assumed. Callers compare the result with the version stored
// beside the data and do not accept data of another version.
int32_t TReaderDevice::ReaderCalibrationVersion() {
  uint32_t version = 0;
  return ExecuteControlCommand(rc::kGetCalibrationVersion, &version) != 0 ? 4 : static_cast<int32_t>(version);
}

int64_t TReaderDevice::GetDeviceSettingsTime(bool refresh) {
  if (g_settingsTimeCached && !refresh) return g_settingsTime;
  uint16_t date[8] = {};
  ExecuteControlCommand(rc::kReadSettingsStatus, date);
  // The words are year, month, one that is skipped, day, hour, minute and second. std::tm counts
  // years from 1900 and months from 0, hence the subtractions; timegm reads the fields as UTC,
  // matching the file times.
  std::tm tm{};
  tm.tm_year = date[0] - 1900;
  tm.tm_mon = date[1] - 1;
  tm.tm_mday = date[3];
  tm.tm_hour = date[4];
  tm.tm_min = date[5];
  tm.tm_sec = date[6];
  const int64_t seconds = static_cast<int64_t>(::timegm(&tm));
  // A date no 100 ns count can hold (an erased memory reads year 65535) is
  // no known time.
  const bool fits = seconds <= std::numeric_limits<int64_t>::max() / kTicksPerSecond &&
                    seconds >= std::numeric_limits<int64_t>::min() / kTicksPerSecond;
  // A time of 0 stands for unknown. Code that stamps files checks for it and then leaves the
  // file's own write time in place.
  g_settingsTime = fits ? seconds * kTicksPerSecond : 0;
  g_settingsTimeCached = true;
  return g_settingsTime;
}

// A missing file counts as obsolete too, so callers need no separate test for existence.
bool TReaderDevice::IsCalibrationFileObsolete(const std::string& path) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::IsCalibrationFileObsolete");
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    fs_.log(lvl::Warning, "Calibration data file '{}' doesn't exist", path);
    return true;
  }
  int64_t tolerance = 1;
  // Normally one second of difference is allowed. After a calibration in this session the
  // allowance is the time elapsed since then plus a minute: 300 seconds later it is 360. A file
  // may differ in either direction, as the distance is absolute.
  if (lastCalibrationTime != 0) tolerance = (TickCount() - lastCalibrationTime) / kTicksPerSecond + 60;
  const int64_t device = GetDeviceSettingsTime(false) / kTicksPerSecond;
  const int64_t file = FileSeconds(path);
  if (std::llabs(device - file) > tolerance) {
    fs_.log(lvl::Warning, "Calibration data file '{}' is too old (device timestamp {}, file timestamp {})", path,
            device, file);
    return true;
  }
  fs_.log("Calibration data file '{}' has been found and is ok (device timestamp {}, file timestamp {})", path, device,
          file);
  return false;
}

void TReaderDevice::WriteFile(const std::string& path, const uint8_t* data, size_t length, int64_t settingsTime) {
  {
    // The stream lives in its own block so that it is flushed and closed before the time is set. A
    // later flush would move the write time to now, and the file would no longer match the
    // settings time.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!out) {
      common::log::get_logger()->log("TReaderDevice", lvl::Error, "Can't create '{}'", path);
      return;
    }
  }
  if (settingsTime != 0) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = settingsTime / kTicksPerSecond;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

// fd.dat holds eight bytes: the frequency divider, then the calibration version. When the file is
// missing, obsolete or too short, the stored version stays 0 and the divider is left unchanged.
void TReaderDevice::ReadFdFile(const std::string& folder, bool& ok, bool& oldVersion) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::ReadFdFile");
  fs_.log("Read fd.dat");
  const std::string path = folder + "fd.dat";
  int32_t stored = 0;
  std::vector<uint8_t> bytes;
  if (!IsCalibrationFileObsolete(path) && ReadFile(path, bytes) && bytes.size() >= 8) {
    calibrationFrequencyDivider = static_cast<int32_t>(Get32(bytes, 0));
    stored = static_cast<int32_t>(Get32(bytes, 4));
  }
  const int32_t current = ReaderCalibrationVersion();
  ok = stored == current;
  oldVersion = !ok;
  if (!ok) fs_.log(lvl::Warning, "Old calibration version on disk: {} (current is {})", stored, current);
}

// Lists the deepest folders that are not empty, each with its creation time, and returns whether
// it listed one. A folder goes on the list itself when nothing below it did, so one holding only
// empty subfolders is listed in their place.
bool TReaderDevice::CollectCalibrationFiles(const std::string& folder,
                                            std::vector<std::pair<std::string, int64_t>>& list) {
  std::error_code ec;
  bool below = false;
  bool any = false;
  std::vector<std::string> subfolders;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    any = true;
    // Links to folders are not followed, which keeps the walk inside the tree and free of loops.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) subfolders.push_back(entry.path().string());
  }
  // The directory order is unspecified. Sorting it, together with the stable sort in
  // PruneCalibrationFolders, makes the choice repeatable when two folders have equal times.
  std::sort(subfolders.begin(), subfolders.end());
  for (const auto& sub : subfolders) below |= CollectCalibrationFiles(sub, list);
  if (!below && any) {
    list.emplace_back(folder, FolderCreation(folder));
    return true;
  }
  return below;
}

// Removes the files directly inside the folder and leaves subfolders in place.
bool DeleteFolderFiles(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (!entry.is_directory(ec)) fs::remove(entry.path(), ec);
  return false;
}

void TReaderDevice::PruneCalibrationFolders(const std::string& root) {
  std::vector<std::pair<std::string, int64_t>> folders;
  CollectCalibrationFiles(root, folders);
  // Newest first, so the loop below starts behind the four newest folders. With six folders the
  // two oldest go; with four or fewer none does.
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  auto logger = common::log::get_logger();
  for (size_t i = 4; i < folders.size(); ++i) {
    const std::string& path = folders[i].first;
    logger->log("TReaderDevice::StoreCalibrationData", lvl::Info, "Processing path: '{}'", path);
    DeleteFolderFiles(path);
    std::error_code ec;
    // This removes a folder only when it is empty. If something is left in it the call fails, the
    // reason is logged and the parent is not looked at.
    fs::remove(path, ec);
    if (ec) {
      logger->log("TReaderDevice::StoreCalibrationData", lvl::Error, "Could not delete calibration directory: {}",
                  ec.message());
      continue;
    }
    const fs::path parent = fs::path(path).parent_path();
    bool holdsFolders = false;
    for (const auto& entry : fs::directory_iterator(parent, ec)) holdsFolders |= entry.is_directory(ec);
    // The parent goes once its last subfolder is gone. The calibration root is exempt, and a
    // parent that still holds files survives because the removal fails.
    if (!holdsFolders && parent != fs::path(root)) fs::remove(parent, ec);
  }
}

void TReaderDevice::ClearCalibrationData(int32_t deleteFiles) {
  if (deleteFiles) {
    const std::string folder = GetDeviceDataFolder();
    if (!folder.empty()) DeleteFolderFiles(folder);
  }
  // Dropping the cached record makes the next load that needs it read the reader again.
  cachedRecord_.clear();
  recordCached_ = false;
}

// Kinds 2 and 3 belong together: kind 2 analyses the shots, writes the image files and fills
// calibrationTable; kind 3 packs that table into one record, writes it to the reader and empties
// it. With two sets, kind 2 runs for index 0 and then 1 before kind 3. The other kinds write one
// file each.
int32_t TReaderDevice::StoreCalibrationData(int32_t kind, const TScannedImagesList* shots, int32_t index,
                                            const uint8_t* bytes, size_t length) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::StoreCalibrationData");
  TReaderHost* host = reader_hooks::Host();
  // Pruning comes before this device's folder is created, so a new folder is not counted among the
  // four that are kept.
  if (host && !host->CalibrationRoot().empty()) PruneCalibrationFolders(host->CalibrationRoot());
  const std::string folder = GetDeviceCalibrationPath(kind, static_cast<uint32_t>(index));
  if (folder.empty()) {
    fs_.log(lvl::Error, "Could not create calibration directory");
    return kNotCalibrated;
  }
  const int64_t settingsTime = GetDeviceSettingsTime(false);
  switch (kind) {
    case 1:
    case 4:
    case 6: {
      if (kind == 4) fs_.log("TTavrinCypressDevice - Color Compensation Data storing");
      const std::string mode = LowerPrefix(static_cast<uint32_t>(acquisitionMode));
      const std::string name = kind == 1 ? KindFile(1) : kind == 4 ? "color_" + mode + ".dat" : mode + "_distor.dat";
      // Null bytes produce an empty file. The loaders treat an empty file as a failed read.
      WriteFile(folder + name, bytes, bytes ? length : 0, settingsTime);
      return 0;
    }
    case 2: {
      const bool twoFrame = HasDoubleFrameLights();
      // The second set of a two-set reader adds to the table left by the first; any other run
      // starts afresh.
      if (!(twoFrame && index != 0)) calibrationTable.clear();
      common::container::RclHolder analysis;
      if (!host || !shots || !host->AnalyseCalibrationFrames(shots, index, analysis)) {
        fs_.log(lvl::Error, "Could not Analyse RAW image.");
        return kNotCalibrated;
      }
      std::vector<const TRawCalibrationImageEntry*> entries;
      for (TResultContainer* c : analysis.findByType(kRawCalibrateImages))
        if (c->buffer) entries.push_back(reinterpret_cast<const TRawCalibrationImageEntry*>(c->buffer));
      size_t images = 0;
      // A light with colour planes has three images, any other light one.
      for (const auto* entry : entries) images += HasColourPlanes(entry->light) ? 3 : 1;
      uint32_t budget = 0;
      if (!entries.empty()) {
        const int64_t room = bytes && length ? static_cast<int64_t>(length) : 8192;
        // Divides the reader's memory among the images. With 65536 bytes, no distortion data and 4
        // images: (65536 - 8192 - 12) / 4 = 14333, and 95 percent of that is 13616. Two sets halve
        // the share first. Too little memory clamps to 0, which SaveCalibrationDataToFile refuses.
        double share = static_cast<double>(static_cast<int64_t>(memorySize) - room - 12) / static_cast<double>(images);
        if (twoFrame) share /= 2;
        budget = static_cast<uint32_t>(std::clamp(std::floor(share * 0.95), 0.0, static_cast<double>(kMaxImageBudget)));
      }
      const size_t n = entries.size();
      for (size_t k = 1; k <= n; ++k) {
        // Progress runs from 50 to 85. With two sets the first covers 50 to 67.5 and the second
        // the rest. For one set, the first of two entries gives 67.5, so 66 is sent before saving
        // and 67 after.
        const double progress = twoFrame ? 50 + 17.5 * static_cast<double>(k) / n + 17.5 * index
                                         : 50 + 35.0 * static_cast<double>(k) / n;
        const auto p = static_cast<int64_t>(progress);
        Notify(kCalibrationProgress, p - 1);
        if (!SaveCalibrationDataToFile(entries[k - 1], budget, folder, index)) {
          fs_.log(lvl::Error, "Could not save calibration data.");
          return kNotCalibrated;
        }
        Notify(kCalibrationProgress, p);
      }
      std::vector<uint8_t> fd(8);
      Put32(fd, 0, static_cast<uint32_t>(frequencyDivider));
      Put32(fd, 4, static_cast<uint32_t>(ReaderCalibrationVersion()));
      WriteFile(folder + "fd.dat", fd.data(), fd.size(), settingsTime);
      fs_.log("BRIGHTNESS/COLOR BALANCE Data stored");
      return 0;
    }
    case 3: {
      Notify(kCalibrationProgress, 90);
      // The record on the reader is about to be replaced, so the cached copy would be stale.
      cachedRecord_.clear();
      recordCached_ = false;
      const bool twoFrame = HasDoubleFrameLights();
      const uint32_t d = bytes ? static_cast<uint32_t>(length) : 0;
      size_t sum = 0;
      for (const auto& image : calibrationTable) sum += image.data.size();
      // The exact size: total and distortion length (8), the distortion bytes, marker, version and
      // count (12), a header and data for each image, and the divider (4). ParseCalibrationRecord
      // reads the same layout, so the two must change together.
      size_t real = 8 + d + 12;
      for (const auto& image : calibrationTable) real += (twoFrame ? 12 : 8) + image.data.size();
      real += 4;
      // The fixed allowance usually wins and leaves zero padding. With 100 distortion bytes and
      // two images of 1000, real is 2140 but the total is 2352. In the one-set layout, 252 covers
      // the headers of 28 images; from 29 on, real is larger and keeps the writes below within the
      // vector.
      const size_t total = std::max<size_t>((twoFrame ? 372 : 252) + d + sum, real);
      std::vector<uint8_t> record(total, 0);
      const int32_t version = ReaderCalibrationVersion();
      Put32(record, 0, static_cast<uint32_t>(total));
      Put32(record, 4, d);
      if (d) std::memcpy(record.data() + 8, bytes, d);
      size_t at = 8 + d;
      // A zero marker tells the parser that an image list follows.
      Put32(record, at, 0);
      Put32(record, at + 4, static_cast<uint32_t>(version));
      Put32(record, at + 8, static_cast<uint32_t>(calibrationTable.size()));
      at += 12;
      for (const auto& image : calibrationTable) {
        Put32(record, at, image.word);
        at += 4;
        // The set number sits between word and size, and exists only on readers with two sets.
        // This makes the header 12 bytes there and 8 elsewhere.
        if (twoFrame) {
          Put32(record, at, static_cast<uint32_t>(image.setIndex));
          at += 4;
        }
        Put32(record, at, static_cast<uint32_t>(image.data.size()));
        std::memcpy(record.data() + at + 4, image.data.data(), image.data.size());
        at += 4 + image.data.size();
      }
      Put32(record, at, static_cast<uint32_t>(frequencyDivider));
      struct {
        uint8_t* data;
        uint32_t length;
      } pair{record.data(), static_cast<uint32_t>(total)};
      const int32_t answer = ExecuteControlCommand(rc::kWriteSettings, &pair);
      fs_.log("Full Calibration Data ({} byte(s)) {} ({:#08X})", total, answer < 0 ? "NOT stored" : "stored",
              static_cast<uint32_t>(answer));
      calibrationTable.clear();
      // Read again, not taken from the cache, because the settings have just been written. fd.dat
      // is then stamped with the time the reader now reports.
      const int64_t newTime = GetDeviceSettingsTime(true);
      if (CalibrationFolderExists(folder)) {
        std::vector<uint8_t> fd(8);
        Put32(fd, 0, static_cast<uint32_t>(calibrationFrequencyDivider));
        Put32(fd, 4, static_cast<uint32_t>(version));
        WriteFile(folder + "fd.dat", fd.data(), fd.size(), newTime);
      }
      Notify(kCalibrationProgress, 95);
      return answer < 0 ? kNotCalibrated : 0;
    }
    case 5: {
      // One colour calibration container of a light: `bytes` is the container.
      const auto* container = reinterpret_cast<const TResultContainer*>(bytes);
      // An empty container writes no file, and the call still returns 0.
      if (container && container->buffer && container->buf_length != 0)
        WriteFile(folder + ColourInfoFile(static_cast<uint32_t>(acquisitionMode), container->light),
                  container->buffer, container->buf_length, settingsTime);
      return 0;
    }
    default:
      return 0;
  }
}

// Saves an entry's images as bitmaps and queues encoded copies for the reader's record. False
// means a null entry or a zero budget; an image that is absent or cannot be encoded is passed over
// and the answer stays true.
bool TReaderDevice::SaveCalibrationDataToFile(const TRawCalibrationImageEntry* entry, uint32_t budget,
                                               const std::string& folder, int32_t index) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::SaveCalibrationDataToFile");
  if (!entry || budget == 0) {
    fs_.log(lvl::Error, "Invalid parameter");
    return false;
  }
  const std::string prefix = LowerPrefix(entry->light);
  const int64_t settingsTime = GetDeviceSettingsTime(false);
  auto saveOne = [&](int slot) {
    // Copies the two pointers, not the pixels, so the resolution set below is written into the
    // entry's own header. It is set before saving so that the bitmap and the encoded stream both
    // carry it.
    TRawImageContainer image = entry->images[slot];
    if (!image.bmi || !image.bits) return;
    image.bmi->bmiHeader.biXPelsPerMeter = image.bmi->bmiHeader.biYPelsPerMeter = resolutionPpm;
    const std::string path = folder + prefix + kSuffixes[slot];
    if (SaveBmp(path, image) && settingsTime != 0) {
      struct timespec times[2];
      times[0].tv_sec = times[1].tv_sec = settingsTime / kTicksPerSecond;
      times[0].tv_nsec = times[1].tv_nsec = 0;
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    std::vector<uint8_t> data = EncodeForReader(image, budget);
    if (data.empty()) return;
    // The table is bounded. The image left out has its bitmap on disk already but does not reach
    // the reader's record.
    if (calibrationTable.size() >= kCalibrationTableSize) {
      fs_.log(lvl::Error, "calibration image table full: {:#08X} left out", entry->light | kSelectors[slot]);
      return;
    }
    calibrationTable.push_back(CalibrationImage{std::move(data), entry->light | kSelectors[slot], index});
  };
  if (HasColourPlanes(entry->light)) {
    saveOne(1);
    saveOne(2);
  }
  saveOne(0);
  return true;
}

// Splits a record into entries that give offsets into it, without copying data. False means that a
// length runs past the end. A nonzero marker is valid and yields no entries. The divider is -1
// unless the version is above 1.
bool TReaderDevice::ParseCalibrationRecord(const std::vector<uint8_t>& record, uint32_t& version,
                                           std::vector<RecordEntry>& entries, int32_t& divider) const {
  entries.clear();
  divider = -1;
  const size_t total = record.size();
  if (total < 8) return false;
  const uint32_t d = Get32(record, 4);
  // 20 is the 8 bytes in front of the distortion data plus the 12 behind it. Widening d first
  // keeps the sum from wrapping at 32 bits where size_t is 64 bits wide.
  if (static_cast<size_t>(d) + 20 > total) return false;
  size_t at = 8 + d;
  const uint32_t marker = Get32(record, at);
  version = Get32(record, at + 4);
  if (marker != 0) return true;
  const uint32_t n = Get32(record, at + 8);
  at += 12;
  const size_t header = HasDoubleFrameLights() ? 12 : 8;
  for (uint32_t i = 0; i < n; ++i) {
    if (at + header > total) return false;
    RecordEntry entry{Get32(record, at), 0, 0, 0};
    if (header == 12) entry.setIndex = static_cast<int32_t>(Get32(record, at + 4));
    entry.size = Get32(record, at + header - 4);
    entry.offset = at + header;
    // Compared by subtraction, which cannot wrap: the check above has shown that the offset is at
    // most total.
    if (entry.size > total - entry.offset) return false;
    at = entry.offset + entry.size;
    entries.push_back(entry);
  }
  if (version > 1) {
    if (at + 4 > total) return false;
    divider = static_cast<int32_t>(Get32(record, at));
  }
  return true;
}

// Reads in two steps: four bytes give the record's total length, then the whole record is fetched
// into the same buffer. The cache is filled only when both steps succeed.
bool TReaderDevice::ReadRecordFromReader() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::LoadCalibrationData");
  fs_.log("Read calibration data from EEPROM");
  Notify(kDownloadingCalibration, 0);
  const uint32_t capacity = std::max<uint32_t>(memorySize, 0xDF00);
  std::vector<uint8_t> buffer(capacity, 0);
  struct {
    uint8_t* data;
    uint32_t length;
  } pair{buffer.data(), 4};
  int32_t result = ExecuteControlCommand(rc::kReadSettings, &pair);
  if (result >= 0) {
    const uint32_t total = Get32(buffer, 0);
    // A length beyond the buffer would let the second read overrun it, and one below 4 could not
    // even hold the length field. Both are turned into an error.
    if (total > capacity || total < 4) {
      result = -55;
    } else {
      pair.length = total;
      result = ExecuteControlCommand(rc::kReadSettings, &pair);
      buffer.resize(total);
    }
  }
  fs_.log("Full Calibration Data {} ({:#08X})", result < 0 ? "NOT loaded" : "loaded", static_cast<uint32_t>(result));
  if (result >= 0) {
    cachedRecord_ = std::move(buffer);
    recordCached_ = true;
  }
  // Refreshed after a failed read as well, so later file checks use the reader's present time.
  GetDeviceSettingsTime(true);
  Notify(kDownloadingCalibration, 10);
  return recordCached_;
}

// Tries the files first. Kinds 1 and 2 fall back to the reader's record and write what they take
// from it back to disk, so the next load can use the files. Kinds 4, 5 and 6 have no such
// fallback.
bool TReaderDevice::LoadCalibrationData(int32_t kind, void* destination, int32_t* count, int32_t index) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::LoadCalibrationData");
  const std::string folder = GetDeviceCalibrationPath(kind, static_cast<uint32_t>(index));
  GetDeviceSettingsTime(false);
  fs_.log("Device ID = {:X}, SN = {:08X} from Path = {}", deviceType, serialNumber, folder);
  // empty becomes true when the file is current but could not be read or has no bytes; a missing
  // or obsolete file leaves it false. The caller must supply a destination large enough, or pass
  // null to learn the size through count.
  auto fromFile = [&](const std::string& path, bool& empty) {
    std::vector<uint8_t> bytes;
    empty = false;
    if (folder.empty() || IsCalibrationFileObsolete(path)) return false;
    if (!ReadFile(path, bytes) || bytes.empty()) {
      empty = true;
      return false;
    }
    if (count) *count = static_cast<int32_t>(bytes.size());
    if (destination) std::memcpy(destination, bytes.data(), bytes.size());
    return true;
  };
  const std::string mode = LowerPrefix(static_cast<uint32_t>(acquisitionMode));
  bool empty = false;
  switch (kind) {
    case 1:
      fs_.log("Load distortion file");
      if (fromFile(folder + "distor.dat", empty)) return true;
      if (empty) fs_.log(lvl::Error, "Load distortion file failed, unable to open file");
      break;
    case 6:
      fs_.log("Load single mode distortion file");
      if (fromFile(folder + mode + "_distor.dat", empty)) return true;
      if (empty) fs_.log(lvl::Error, "Load distortion file failed, unable to open file");
      return false;
    case 4: {
      fs_.log("Color Compensation Data loading");
      if (!fromFile(folder + "color_" + mode + ".dat", empty)) return false;
      bool ok = false, old = false;
      // The version is checked after the data has been copied, so destination must be used only
      // when the answer is true.
      ReadFdFile(folder, ok, old);
      return ok;
    }
    case 5: {
      auto* container = static_cast<TResultContainer*>(destination);
      // The caller fills in the type and the light beforehand; the light selects the file.
      if (!container || container->result_type != kColourCalibrationInfo) return false;
      const std::string path = folder + ColourInfoFile(static_cast<uint32_t>(acquisitionMode), container->light);
      std::vector<uint8_t> bytes;
      if (folder.empty() || IsCalibrationFileObsolete(path) || !ReadFile(path, bytes) || bytes.empty()) return false;
      bool ok = false, old = false;
      ReadFdFile(folder, ok, old);
      // A calibration of another version is refused with the container left
      // empty: the callers keep a container only when the answer is true.
      if (!ok) return false;
      // The new buffer comes from results::NewBytes and passes to the container's holder.
      container->buffer = results::NewBytes(bytes.data(), bytes.size());
      container->buf_length = static_cast<uint32_t>(bytes.size());
      return true;
    }
    case 2: {
      fs_.log("Load white object calibration files");
      auto* set = static_cast<TRawCalibrationImageSet*>(destination);
      if (!set) return false;
      // Must come before the decoding, because DecodeInto overwrites the slots without freeing
      // them.
      FreeCalibrationImages(*set);
      bool incomplete = folder.empty();
      bool tolerated = false;
      for (uint32_t i = 0; i < set->count && i < 7 && !incomplete; ++i) {
        TRawCalibrationImageEntry& entry = set->entries[i];
        auto open = [&](int slot, bool& obsolete) {
          const std::string path = folder + LowerPrefix(entry.light) + kSuffixes[slot];
          obsolete = IsCalibrationFileObsolete(path);
          fs_.log("Filename to open = {}", path);
          if (obsolete) return false;
          std::vector<uint8_t> file;
          if (!ReadFile(path, file) || file.empty() || !DecodeInto(file.data(), file.size(), -1, entry.images[slot])) {
            fs_.log(lvl::Error, "Could not open file");
            return false;
          }
          return true;
        };
        bool obsolete = false;
        // One missing colour plane is enough to give up on the files and turn to the record.
        if (HasColourPlanes(entry.light) && (!open(1, obsolete) || !open(2, obsolete))) {
          incomplete = true;
          break;
        }
        if (!open(0, obsolete)) {
          // For these three lights a missing or outdated file is tolerated: the remaining files
          // are still loaded and the call returns false without reading the record. A current file
          // that cannot be decoded still makes the set incomplete.
          if (obsolete && (entry.light == 8 || entry.light == 16 || entry.light == 128))
            tolerated = true;
          else
            incomplete = true;
        }
      }
      fs_.log("read fd.dat");
      int32_t stored = 0;
      std::vector<uint8_t> fd;
      if (!folder.empty() && !IsCalibrationFileObsolete(folder + "fd.dat") && ReadFile(folder + "fd.dat", fd) &&
          fd.size() >= 8) {
        calibrationFrequencyDivider = static_cast<int32_t>(Get32(fd, 0));
        stored = static_cast<int32_t>(Get32(fd, 4));
      }
      const int32_t current = ReaderCalibrationVersion();
      if (stored == current) {
        if (!incomplete && !tolerated) {
          fs_.log("Color calibration loaded, all files found");
          return true;
        }
        if (!incomplete) {
          fs_.log(lvl::Warning, "Color calibration loaded with errors");
          return false;
        }
      } else {
        fs_.log(lvl::Warning, "Old calibration version on disk: {} (current is {})", stored, current);
      }
      break;
    }
    default:
      break;
  }
  fs_.log(lvl::Warning, "not everything loaded from disk.");
  if (!recordCached_ && !ReadRecordFromReader()) return false;
  uint32_t version = 0;
  std::vector<RecordEntry> entries;
  int32_t divider = -1;
  // Guards the read of d, as a record under 8 bytes has no length field. The size test below comes
  // down to at least d + 168 bytes: with 100 distortion bytes the record needs 268.
  const uint32_t d = cachedRecord_.size() >= 8 ? Get32(cachedRecord_, 4) : 0;
  // Every entry must lie within the record before anything is taken from it.
  if (!ParseCalibrationRecord(cachedRecord_, version, entries, divider) ||
      static_cast<int64_t>(d) + 248 > static_cast<int64_t>(cachedRecord_.size()) + 80) {
    fs_.log(lvl::Error, "Corrupted EEPROM data detected.....");
    return false;
  }
  const bool haveFolder = CalibrationFolderExists(folder);
  if (kind == 1) {
    if (count) *count = static_cast<int32_t>(d);
    // A null destination is a request for the size, already stored in count.
    if (!destination) return true;
    if (d < 1) return false;
    std::memcpy(destination, cachedRecord_.data() + 8, d);
    if (haveFolder) WriteFile(folder + "distor.dat", cachedRecord_.data() + 8, d, GetDeviceSettingsTime(false));
    return true;
  }
  if (kind != 2) return true;
  auto* set = static_cast<TRawCalibrationImageSet*>(destination);
  if (!set) return false;
  // The files may have filled some slots before the fallback; those images are released before the
  // record's are taken.
  FreeCalibrationImages(*set);
  if (count) *count = 0;
  if (Get32(cachedRecord_, 8 + d) != 0) return false;  // the record holds no images
  const bool twoFrame = HasDoubleFrameLights();
  // The second set starts at 65. With nine entries the third accepted image of the first set
  // reports 30 + 3 * 50 / 10 = 45.
  const int64_t progressBase = twoFrame ? 30 + 35 * static_cast<int64_t>(index) : 30;
  const auto n = static_cast<int64_t>(entries.size());
  const int64_t settingsTime = GetDeviceSettingsTime(false);
  // Adds up what the record should hold, for the check at the end. A one-set record with the fixed
  // allowance comes out exact: d + 248, the image sizes and 4 for the divider equal 252 + d + sum.
  int64_t used = static_cast<int64_t>(d) + 248;
  int64_t accepted = 0;
  bool answer = false;
  for (const RecordEntry& e : entries) {
    if (count) ++*count;
    const int32_t entrySet = twoFrame ? e.setIndex : 0;
    // A set number of -1 matches on either side: such an entry belongs to both sets, and such an
    // index takes entries of any set.
    if (e.size < 1 || !AcceptedImageWord(e.word) || !(entrySet == index || entrySet == -1 || index == -1)) continue;
    ++accepted;
    Notify(kDownloadingCalibration, progressBase + accepted * 50 / (n + 1));
    fs_.log("Decrypting calibration image from EEPROM ({:#08X})", e.word);
    used += e.size;
    const uint32_t light = e.word & kLightMask;
    TRawCalibrationImageEntry* target = nullptr;
    for (uint32_t i = 0; i < set->count && i < 7; ++i)
      if (set->entries[i].light == light) target = &set->entries[i];
    const int32_t slot = SelectorSlot(e.word);
    answer = false;
    if (!target) continue;
    TRawImageContainer& image = target->images[slot];
    // Two entries of the record may name the same light and slot, so an image decoded earlier is
    // released before its pointers are replaced.
    results::DeleteBytes(reinterpret_cast<uint8_t*>(image.bmi));
    results::DeleteBytes(image.bits);
    image = TRawImageContainer{nullptr, nullptr};
    if (!DecodeInto(cachedRecord_.data() + e.offset, e.size, resolutionPpm, image)) continue;
    if (!haveFolder) continue;
    const std::string path = folder + LowerPrefix(light) + kSuffixes[slot];
    answer = SaveBmp(path, image);
    if (answer && settingsTime != 0) {
      struct timespec times[2];
      times[0].tv_sec = times[1].tv_sec = settingsTime / kTicksPerSecond;
      times[0].tv_nsec = times[1].tv_nsec = 0;
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
  if (version > 1) {
    used += 4;
    // Records up to version 1 carry no divider, so the present one is kept for them. The fd.dat
    // written here holds the record's version, and later loads from disk compare that with the
    // reader's.
    calibrationFrequencyDivider = divider;
    if (haveFolder) {
      std::vector<uint8_t> fd(8);
      Put32(fd, 0, static_cast<uint32_t>(divider));
      Put32(fd, 4, version);
      WriteFile(folder + "fd.dat", fd.data(), fd.size(), settingsTime);
    }
  }
  const int32_t current = ReaderCalibrationVersion();
  // Images of another version stay in the set, but the answer tells the caller not to accept them.
  if (static_cast<int32_t>(version) != current) {
    fs_.log(lvl::Warning, "Old calibration version in device: {} (current is {})", version, current);
    answer = false;
  }
  // This comes after the images were decoded, so the set may be filled although the answer is
  // false.
  if (used > static_cast<int64_t>(cachedRecord_.size()) + 80) {
    fs_.log(lvl::Error, "Corrupted EEPROM data detected.....");
    return false;
  }
  return answer;
}
