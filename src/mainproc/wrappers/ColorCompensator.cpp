// The colour compensation wrapper: which frames, calibration containers and
// device record go into each command of the colour compensation module.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "devices/CalibrationImages.h"
#include "devices/ReaderDevice.h"
#include "devices/ScannedImages.h"
#include "imaging/ImageHelper.h"
#include "mainproc/FunctionalLibraries.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/device_type_records.h"

namespace {

namespace lvl = common::log::level;
using common::container::RclHolder;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kBayer = 24;
constexpr uint32_t kRawCalibrateImages = 65;
constexpr uint32_t kDeviceType = 82;
constexpr uint32_t kColorCalibrationInfo = 91;
// Set on the light code of a raw frame, so that it differs from the picture of the same light in
// one command list: light 4 goes in as 0x80000004.
constexpr uint32_t kRawMark = 0x80000000u;
constexpr uint32_t kJpeg = 4;  // BI_JPEG
// A mask, not a light code: one common bit is enough for a match. kIrFront (0x1000000) is among
// its bits.
constexpr uint32_t kInfraredLike = 0x1300A158u;
constexpr uint32_t kOvd = 0x4000000u;
constexpr uint32_t kIrFront = 0x1000000u;
// A command of the reader, sent through ExecuteControlCommand; the numbers below go to the colour
// module through Process.
constexpr int32_t kReadColorCorrectionMat = 86;

namespace cmd {
constexpr int kFreeMaps = 1900;
constexpr int kDemosaic = 1901;
constexpr int kGlareCompensation = 1902;
constexpr int kOvdImage = 1903;
constexpr int kAmbientRemoval = 1904;
constexpr int kBuildMaps = 1910;
constexpr int kCreateCalibrationImages = 1911;
}  // namespace cmd

// The parameter of reader command 86.
#pragma pack(push, 4)
struct ColorCorrectionRequest {
  // With 4-byte packing and 8-byte pointers the structure takes 12 bytes instead of 16. The
  // receiver has to see the same layout.
  TDeviceTypeInfo* record;
  uint8_t flag;
};
#pragma pack(pop)

bool IsJpegDib(const TDib* dib) { return dib && dib->header && dib->Header().biCompression == kJpeg; }
bool IsJpegRecord(const TScannedImage* record) {
  // The mark on either bitmap is enough. DecodeJpegFrame later moves it to image8, where the
  // stream lies, so a decoded record still counts as JPEG.
  return record && (IsJpegDib(&record->image) || IsJpegDib(&record->image8));
}
bool HasBits(const TDib* dib) { return dib && dib->header && dib->bits; }
bool SameSize(const TDib& a, const TDib& b) {
  return a.header && b.header && a.Width() == b.Width() && a.Height() == b.Height();
}
// A frame is demosaiced from its raw frame into its picture only when the
// two are of one size.
bool CanDemosaic(const TScannedImage& record) { return SameSize(record.image, record.image8); }

// One module command's input: containers by reference, the bitmap pairs
// they point at and the device record, alive until the command returns.
class ModuleInput {
 public:
  TResultContainer* AddImage(uint32_t type, uint32_t light, TDib& dib, uint32_t length, int32_t page) {
    // A deque does not move its elements on push_back, so the address stored in the container
    // below stays valid as more images are added. The pair shares the bitmap's header and bits, so
    // what the module writes lands in the caller's bitmap.
    images_.push_back(TRawImageContainer{dib.header, dib.bits});
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buf_length = length;
    c.buffer = reinterpret_cast<uint8_t*>(&images_.back());
    c.page_idx = static_cast<uint32_t>(page);
    return holder_.add(c);
  }
  void AddReference(const TResultContainer& c) { holder_.add(c); }
  // Takes the record by address, without a copy: it has to outlive the command, and changes made
  // to it after this call are still seen by the module.
  void AddDeviceRecord(TDeviceTypeInfo& record) {
    TResultContainer c{};
    c.result_type = kDeviceType;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&record);
    holder_.add(c);
  }
  const TResultContainerList* List() { return &holder_.list(); }

 private:
  // Declared before the holder and so destroyed after it: the pairs outlive the containers that
  // point at them.
  std::deque<TRawImageContainer> images_;
  RclHolder holder_;
};

// The reader library may have attached a correction block to the record.
// The matrix block command 86 hangs on the record comes from the reader
// library's allocator: the caller frees it with free().
void FreeCorrection(TDeviceTypeInfo& record) {
  // FillDeviceRecord zeroes the record, so without an attached block this is free(nullptr), which
  // does nothing. Setting the pointer to null keeps a second call harmless.
  std::free(record.extension);
  record.extension = nullptr;
}

// The byte count of the JPEG stream an 8-bit bitmap carries (a 32-bit count,
// then the data); 0 when the bitmap has none or the count runs past its
// pixel buffer.
uint32_t JpegStreamLength(const BITMAPINFO* header, const uint8_t* bits) {
  if (!header || !bits) return 0;
  const BITMAPINFOHEADER& h = header->bmiHeader;
  // Rows are padded to 4 bytes. A bitmap 10 wide and 4 high at 8 bits has (80 + 31) / 32 * 4 = 12
  // bytes a row and 48 in all, which leaves room for a stream of at most 44 bytes after the count.
  const size_t capacity = (static_cast<size_t>(std::abs(h.biWidth)) * h.biBitCount + 31) / 32 * 4 *
                          static_cast<size_t>(std::abs(h.biHeight));
  uint32_t length = 0;
  // Has to come before the count is read, and also keeps capacity - 4 below from wrapping around.
  if (capacity < 4) return 0;
  std::memcpy(&length, bits, 4);
  return length <= capacity - 4 ? length : 0;
}

// Writes a decoded image into a bitmap (its header and bits): as it is when
// size and depth agree, otherwise resized to the bitmap's size and, for an
// 8-bit bitmap, turned grey. False when it cannot be written.
bool WriteDecodedInto(const TRawImageContainer& held, const BITMAPINFO* header, uint8_t* bits) {
  if (!held.bmi || !held.bits || !header || !bits) return false;
  const BITMAPINFOHEADER& h = held.bmi->bmiHeader;
  const int32_t width = header->bmiHeader.biWidth;
  const int32_t height = std::abs(header->bmiHeader.biHeight);
  const int32_t depth = header->bmiHeader.biBitCount;
  TDib decoded;
  // Resizing and grey conversion work on a copy, so the decoder's held image stays as it was. The
  // target is written at the very end, so a failure on the way leaves its pixels untouched.
  if (decoded.Create(h.biWidth, std::abs(h.biHeight), h.biBitCount) != S_OK || !decoded.bits) return false;
  std::memcpy(decoded.bits, held.bits, static_cast<size_t>(decoded.stride) * std::abs(h.biHeight));
  if ((decoded.Width() != width || std::abs(decoded.Height()) != height) && !ResizeImage(&decoded, width, height))
    return false;
  if (decoded.BitCount() != depth) {
    TDib converted;
    // Conversion goes one way, down to 8-bit grey. An 8-bit source for a 24-bit target ends here
    // with false.
    if (depth != 8 || converted.Create(width, height, 8) != S_OK ||
        !ConvertDibToGray(decoded.header, decoded.bits, converted.header, converted.bits))
      return false;
    decoded.Assign(&converted);
  }
  // The row length comes from the target header, for example width 5 at 24 bits: (120 + 31) / 32 *
  // 4 = 16 bytes. The target's buffer has to hold that many bytes for each row.
  const size_t stride = (static_cast<size_t>(width) * depth + 31) / 32 * 4;
  std::memcpy(bits, decoded.bits, stride * height);
  return true;
}

TReaderDevice* MainObjectReader() {
  Lumtar40* object = lumtar40::MainObject();
  return object ? object->CurrentReader() : nullptr;
}

// Without a main object the list is empty, and a calibration load then has no light to fail on.
std::vector<uint32_t> MainObjectCalibrationLights() {
  Lumtar40* object = lumtar40::MainObject();
  return object ? object->GetCalibrationLights() : std::vector<uint32_t>{};
}

}  // namespace

TColorCompensator::TColorCompensator() : calibration_(std::make_unique<RclHolder>()) {}
TColorCompensator::~TColorCompensator() = default;

// Looked up anew on each call, so it follows a change of the selected reader. The result can be
// null, and callers test for it.
TReaderDevice* TColorCompensator::Reader() const { return readerSource_ ? readerSource_() : MainObjectReader(); }

// Drops the containers and both state flags, but leaves the library active. ClearContainers does
// the same and leaves ready_ as it was.
void TColorCompensator::ForgetState() {
  dataLoaded_ = false;
  ready_ = false;
  calibration_->clear();
}

void TColorCompensator::ClearContainers() {
  calibration_->clear();
  dataLoaded_ = false;
}

const TResultContainerList& TColorCompensator::Calibration() const { return calibration_->list(); }

void TColorCompensator::AddCalibration(const TResultContainer& container) {
  TResultContainer copy = container;
  // The buffer is duplicated byte by byte because the holder takes ownership, while the caller
  // keeps its own block. The text pointer is cleared so that the two containers do not share one
  // text.
  copy.buffer = results::NewBytes(container.buffer, container.buf_length);
  copy.XML_buffer = nullptr;
  copy.XML_length = 0;
  calibration_->addOwned(copy);
}

// Activation, a reset of the maps, then a calibration load for each known reader. The return value
// tells whether the data was loaded, so false can also come back while the library is active.
bool TColorCompensator::Init() {
  if (active_) return true;
  if (!TSDKProcessingClass::Init()) return false;
  // The reset has to answer 0 before calibration is loaded; otherwise the activation is undone.
  if (!processFunction_ || Process(cmd::kFreeMaps, nullptr, nullptr, nullptr, nullptr) != 0) {
    Free(true);
    return false;
  }
  dataLoaded_ = false;
  Lumtar40* object = lumtar40::MainObject();
  auto loadFor = [this](TReaderDevice* reader) {
    // The handle is noted before loading, so that the next CheckReaderIdentity does not take this
    // reader for a new one and load again.
    readerIdentity_ = static_cast<uint64_t>(reader->deviceHandle);
    return SwitchVideoSize() && active_;
  };
  if (readerSource_) {
    // No reader at all counts as loaded, since there is nothing to load. The same holds below for
    // a main object without connected readers.
    dataLoaded_ = true;
    if (TReaderDevice* reader = Reader()) dataLoaded_ = loadFor(reader);
  } else if (object) {
    dataLoaded_ = true;
    const std::vector<TReaderDevice*> readers = object->ConnectedReaders();
    for (TReaderDevice* reader : readers) {
      // SwitchVideoSize asks Reader() for its reader, so the one to be loaded has to be selected
      // first.
      for (size_t i = 0; i < object->Readers().size(); ++i)
        if (object->Readers()[i].get() == reader) object->SelectReader(static_cast<int32_t>(i));
      // The load stands on the left of the && so that it runs even after an earlier reader failed.
      // With answers false and then true the result stays false. Each load clears the holder
      // first, so after the loop it holds at most the last reader's containers.
      dataLoaded_ = loadFor(reader) && dataLoaded_;
    }
  }
  fullCalibration_ = dataLoaded_;
  // Ready for the readers' colour frames once every reader's calibration is
  // held.
  ready_ = dataLoaded_;
  return dataLoaded_;
}

void TColorCompensator::Free(bool unload) {
  if (active_) {
    // The containers go whether or not the library is unloaded; dataLoaded_ is reset only with an
    // unload.
    calibration_->clear();
    if (unload) dataLoaded_ = false;
  }
  TSDKProcessingClass::Free(unload);
}

// Fills gaps without clearing what is held. A light that cannot be loaded is passed over and the
// answer is still true, unlike LoadCalibrationInternal, which drops everything on a failure.
bool TColorCompensator::AddMissingCalibration() {
  TReaderDevice* reader = Reader();
  if (!active_ || !reader) return true;
  const std::vector<uint32_t> lights = lightsSource_ ? lightsSource_() : MainObjectCalibrationLights();
  const int32_t sets = reader->HasDoubleFrameLights() ? 2 : 1;
  for (uint32_t light : lights) {
    for (int32_t set = 0; set < sets; ++set) {
      bool held = false;
      const TResultContainerList& list = calibration_->list();
      for (uint32_t i = 0; i < list.Count; ++i)
        held |= list.List[i].light == light && (sets == 1 || static_cast<int32_t>(list.List[i].page_idx) == set);
      if (held) continue;
      TResultContainer c{};
      c.result_type = kColorCalibrationInfo;
      c.light = light;
      c.page_idx = static_cast<uint32_t>(set);
      if (reader->LoadCalibrationData(5, &c, nullptr, set)) {
        calibration_->addOwned(c);  // the holder takes the loaded buffer
      }
    }
  }
  return true;
}

// Activates the module without reading any reader calibration. Frames can then be processed, but
// the holder has no containers from this call.
void TColorCompensator::InitLightVersion() {
  if (active_) return;
  ready_ = false;
  // The activation's initialisation command is the reset of the maps (1900):
  // an activation that succeeded had it answered 0.
  dataLoaded_ = false;
  if (!TSDKProcessingClass::Init()) {
    Free(true);
    return;
  }
  // Set although no container was loaded, so Demosaic may still be asked to compensate. For raw
  // frames it then finds the holder empty and switches compensation off.
  dataLoaded_ = true;
  fullCalibration_ = false;
  ready_ = true;
}

// Returns the first match, as a pointer into the holder that holds good until the holder changes.
// A page of -1 on either side fits any page: a container stored with 0xFFFFFFFF casts to -1 and
// serves pages 0 and 1 alike.
const TResultContainer* TColorCompensator::FindCalibration(uint32_t light, int32_t page) const {
  const TResultContainerList& list = calibration_->list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    const TResultContainer& c = list.List[i];
    const auto cPage = static_cast<int32_t>(c.page_idx);
    if (c.result_type == kColorCalibrationInfo && c.light == light && (page == -1 || cPage == -1 || cPage == page))
      return &c;
  }
  return nullptr;
}

void TColorCompensator::FillDeviceRecord(TDeviceTypeInfo& record) const {
  // Zeroing comes first: without a reader the module gets an all-zero record, and the extension
  // pointer starts as null, which FreeCorrection relies on.
  std::memset(&record, 0, sizeof record);
  if (TReaderDevice* reader = Reader()) {
    record.devType = reader->deviceType;
    record.bayerMatrix = static_cast<uint32_t>(reader->bayerPattern);
    record.calibrationVersion = reader->calibrationVersion;
    // Callers that want no gamma correction set this field back to 0 afterwards, so this method
    // has to run before their own settings.
    record.execGammaCorrection = reader->calibrationFormat ? 1 : 0;  // the calibration-format word
  }
}

// Lets the reader hang its correction block on the record. Callers run the module command next and
// then FreeCorrection, in that order, because the module reads the block through the record. The
// flag is 1 for the join of two raw frames and 0 for the other commands here.
void TColorCompensator::CompleteDeviceRecord(TDeviceTypeInfo& record, uint8_t flag) const {
  TReaderDevice* reader = Reader();
  if (!reader) return;
  ColorCorrectionRequest request{&record, flag};
  reader->ExecuteControlCommand(kReadColorCorrectionMat, &request);
}

int TColorCompensator::SendSafely(int command, const TResultContainerList* input, TResultContainerList** output,
                                  const char* where) {
  try {
    // An exception becomes -1, which callers treat like any other nonzero answer. They can then
    // still run their clean-up after the command, such as FreeCorrection in MakeRGBFrom2RAW.
    return Process(command, input, nullptr, output, nullptr);
  } catch (const std::exception& e) {
    common::log::get_logger()->log(where, lvl::Error, "EXCEPTION CAUGHT: Error occurred: {}", e.what());
  } catch (...) {
    common::log::get_logger()->log(where, lvl::Error, "EXCEPTION CAUGHT: Error occurred: {}", "unknown");
  }
  return -1;
}

// True means that another reader was found and its calibration loaded; an unchanged reader gives
// false, as a failed load does. A reload clears the holder, so this has to run before a
// calibration pointer is taken from it.
bool TColorCompensator::CheckReaderIdentity() {
  TReaderDevice* reader = Reader();
  if (!reader || !active_) return false;
  const auto handle = static_cast<uint64_t>(reader->deviceHandle);
  if (handle == readerIdentity_) return false;
  // Stored before the load, so a reader whose load fails is not loaded again for each following
  // frame.
  readerIdentity_ = handle;
  return SwitchVideoSize();
}

// All or nothing: the holder ends up with the wanted containers for every light and set, or empty.
// Success with an empty holder is possible when there are no lights to load.
bool TColorCompensator::LoadCalibrationInternal() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::LoadCalibrationInternal");
  fs_.log("~~~~~ Loading calibration data...");
  calibration_->clear();
  bool result = false;
  TReaderDevice* reader = Reader();
  if (active_ && reader) {
    result = true;
    const std::vector<uint32_t> lights = lightsSource_ ? lightsSource_() : MainObjectCalibrationLights();
    const int32_t sets = reader->HasDoubleFrameLights() ? 2 : 1;
    for (uint32_t light : lights) {
      for (int32_t set = 0; set < sets && result; ++set) {
        TResultContainer c{};
        c.result_type = kColorCalibrationInfo;
        c.light = light;
        c.page_idx = static_cast<uint32_t>(set);
        // Selector 5 fills one finished calibration container. LoadCalibrationAndSavePacked uses
        // selector 2 for the raw calibration images and stores its results under 5, which is where
        // this call finds them.
        if (reader->LoadCalibrationData(5, &c, nullptr, set)) {
          calibration_->addOwned(c);  // the holder takes the loaded buffer
        } else if (!(reader->IsModelGroupB() && light == kIrFront)) {
          // One missing container discards those already loaded. The exception is kIrFront on a
          // group B model, whose absence is accepted.
          calibration_->clear();
          result = false;
        }
      }
      if (!result) break;
    }
  }
  fs_.log("~~~~~ Loading calibration data: {}", result);
  return result;
}

// Tries the stored calibration first. If that fails, it builds the maps for each resolution mode
// of the reader from the raw calibration images, stores them, and loads again.
bool TColorCompensator::SwitchVideoSize() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::SwitchVideoSize");
  if (LoadCalibrationInternal()) {
    fs_.log("~~~~~ Loading calibration data end.");
    return true;
  }
  TReaderDevice* reader = Reader();
  if (!reader) return false;
  static constexpr uint32_t kModeOrder[] = {0x1,        0x2,        0x4,        0x10,  0x20,  0x40,   0x80,
                                            0x10000000, 0x20000000, 0x40000000, 0x100, 0x200, 0x400,  0x800,
                                            0x8000,     0x20000,    0x10000,    0x1000, 0x2000, 0x4000};
  std::vector<uint32_t> modes;
  for (uint32_t mode : kModeOrder)
    if (reader->videoModeMask & mode) modes.push_back(mode);
  const bool twoSets = reader->HasDoubleFrameLights();
  // Splits the last part of the progress range among the modes. Three modes and one set give 20 /
  // 3 = 6, so the bases are 80, 86 and 92 and the last mode ends at 98; the 100 is sent
  // separately. With two sets the span is halved to 3 and the base starts at 55, since the second
  // set adds 35.
  int32_t span = modes.empty() ? 20 : 20 / static_cast<int32_t>(modes.size());
  if (twoSets) span /= 2;
  int32_t base = twoSets ? 55 : 80;
  // The loop changes the reader's mode, which the steps inside depend on, for example when they
  // ask for the resolution. It is put back after the loop, also when a mode fails.
  const int32_t saved = reader->acquisitionMode;
  const uint32_t maxMode = reader->GetMaxResolutionMode();
  bool all = true;
  for (uint32_t mode : modes) {
    reader->acquisitionMode = static_cast<int32_t>(mode);
    const int32_t width = ResolutionModeWidth(mode, maxMode, reader->deviceType);
    const int32_t height = ResolutionModeHeight(mode, maxMode, reader->deviceType);
    // The position check is asked for at the largest mode only. The first mode that fails ends the
    // loop.
    if (!LoadCalibrationAndSavePacked(width, height, mode == maxMode, base, span)) {
      all = false;
      break;
    }
    base += span;
  }
  reader->acquisitionMode = saved;
  if (Lumtar40* object = lumtar40::MainObject()) object->Notification(17, 100);
  // Runs before the result is tested, so the image files are also removed after a failed build.
  if (!lumtar40::State().readerLogFlag) {
    fs_.log("~~~~~ Loading calibration data: delete BMP color calibration files");
    // The files carry the lower-case light prefix they were written with,
    // and on readers with two calibration sets the set's prefix as well.
    const std::string folder = reader->GetDeviceDataFolder();
    char prefix[16];
    // An empty folder gives an empty light list; otherwise the bare names would be removed from
    // the working directory.
    for (int32_t light : folder.empty() ? std::vector<int32_t>{} : reader->supportedLights) {
      // Ten characters and the terminator fit the 16 bytes. Light 6 gives 0x00000006, and so names
      // such as 0x00000006_L.bmp, 0_0x00000006_L.bmp and 1_0x00000006_L.bmp.
      std::snprintf(prefix, sizeof prefix, "0x%08x", static_cast<uint32_t>(light));
      std::vector<std::string> names;
      if (HasColourPlanes(static_cast<uint32_t>(light))) {
        names.push_back(std::string(prefix) + "_R.bmp");
        names.push_back(std::string(prefix) + "_B.bmp");
      }
      names.push_back(std::string(prefix) + "_L.bmp");
      for (const std::string& name : names)
        for (const char* set : {"", "0_", "1_"}) std::remove((folder + set + name).c_str());
    }
    fs_.log("~~~~~ Loading calibration data: BMP files deleted");
  }
  if (!all) return false;
  // What was just stored is read back, so success means that the finished containers can be
  // loaded, not merely that they were built.
  const bool loaded = LoadCalibrationInternal();
  fs_.log("~~~~~ Loading calibration data end.");
  return loaded;
}

namespace {

// Resizes one calibration image in place (its blocks are results::NewBytes
// blocks); only when both its width and its height differ.
void ResizeCalibrationImage(TRawImageContainer& image, int32_t width, int32_t height) {
  if (!image.bmi || !image.bits || width <= 0 || height <= 0) return;
  const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  if (h.biWidth == width || std::abs(h.biHeight) == height) return;
  TDib dib;
  if (dib.Create(h.biWidth, std::abs(h.biHeight), h.biBitCount) != S_OK || !dib.bits) return;
  std::memcpy(dib.header, image.bmi, sizeof(BITMAPINFO));
  // The copied header may carry a negative height, while the bitmap was created with a positive
  // one; this brings the two into line before the resize.
  dib.Header().biHeight = std::abs(h.biHeight);
  std::memcpy(dib.bits, image.bits, static_cast<size_t>(dib.stride) * dib.Height());
  // A failed resize leaves the caller's image as it was, since only the copy was worked on. The
  // old blocks are freed after this point.
  if (!ResizeImage(&dib, width, height)) return;
  results::DeleteBytes(reinterpret_cast<uint8_t*>(image.bmi));
  results::DeleteBytes(image.bits);
  image.bmi = reinterpret_cast<BITMAPINFO*>(results::NewBytes(dib.header, sizeof(BITMAPINFO)));
  image.bits = results::NewBytes(dib.bits, static_cast<size_t>(dib.stride) * dib.Height());
}

}  // namespace

// For each calibration set: loads the raw images, brings them to the mode's size, has the module
// build a map container from each, stores it with the reader and, if asked, checks the image
// positions. The loaded images are freed on each way out of a set.
bool TColorCompensator::LoadCalibrationAndSavePacked(int32_t width, int32_t height, bool check, int32_t progressBase,
                                                     int32_t progressSpan) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::LoadCalibrationAndSavePacked");
  TReaderDevice* reader = Reader();
  if (!reader) return false;
  Lumtar40* object = lumtar40::MainObject();
  auto notify = [object](int64_t value) {
    if (object) object->Notification(17, value);
  };
  const int32_t sets = reader->HasDoubleFrameLights() ? 2 : 1;
  // The top bit of the version says that planes 1 and 2 have the full size. Without it they are
  // half as wide and high: 2048 x 1536 for plane 0 means 1024 x 768 for them.
  const bool fullPlanes = (reader->calibrationVersion & 0x80000000u) != 0;
  bool result = false;
  for (int32_t set = 0; set < sets; ++set) {
    TRawCalibrationImageSet images{};
    auto addEntry = [&images](uint32_t light) {
      // The set has room for 7 entries; lights beyond that are dropped.
      if (images.count < 7) images.entries[images.count++].light = light;
    };
    for (int32_t code : reader->supportedLights) {
      const auto light = static_cast<uint32_t>(code);
      if (light == 24 || light == 0x1000000 || light == 6 || light == 0x800000 || light == 128) addEntry(light);
      if (sideLights_ && (light == 2 || light == 4)) addEntry(light);
      // With side lights, light 24 also brings in its two halves. Supported lights 6 and 24 give
      // the entries 6, 24, 16 and 8, and without side lights just 6 and 24.
      if (sideLights_ && light == 24) {
        addEntry(16);
        addEntry(8);
      }
    }
    int32_t walked = 0;
    if (!reader->LoadCalibrationData(2, &images, &walked, set)) {
      result = false;
      FreeCalibrationImages(images);
      continue;
    }
    fs_.log("~~~~~ Loading calibration data: files loaded");
    // A width or height of 0 means that the images keep the size they were loaded with.
    if (width != 0 && height != 0) {
      for (uint32_t i = 0; i < images.count; ++i) {
        ResizeCalibrationImage(images.entries[i].images[0], width, height);
        for (int plane = 1; plane <= 2; ++plane)
          ResizeCalibrationImage(images.entries[i].images[plane], fullPlanes ? width : width / 2,
                                 fullPlanes ? height : height / 2);
      }
      fs_.log("~~~~~ Loading calibration data: images resized");
    }
    result = active_;
    for (uint32_t i = 0; active_ && i < images.count; ++i) {
      // Dividing by count + 1 leaves one step for the end of the set. Base 80, span 20 and 4
      // images report 84, 88, 92 and 96, and the notification after the loop reports 100.
      notify(progressBase + 35 * set + static_cast<int32_t>((i + 1) * progressSpan / (images.count + 1)));
      ModuleInput input;
      TResultContainer entry{};
      entry.result_type = kRawCalibrateImages;
      entry.light = images.entries[i].light;
      entry.buf_length = 8;
      entry.buffer = reinterpret_cast<uint8_t*>(&images.entries[i]);
      input.AddReference(entry);
      TDeviceTypeInfo device;
      FillDeviceRecord(device);
      // Overrides the value FillDeviceRecord took from the reader: maps are built without gamma
      // correction.
      device.execGammaCorrection = 0;
      input.AddDeviceRecord(device);
      TResultContainerList* output = nullptr;
      const int code = Process(cmd::kBuildMaps, input.List(), nullptr, &output, nullptr);
      const TResultContainer* info = TResultContainerList::Find(output, kColorCalibrationInfo);
      // No container at all ends the build for every model. An empty container or an error code is
      // let through in one case, kIrFront on a group B model, where nothing is stored.
      if (!info) {
        fs_.log("~~~~~ Loading calibration data: colorCalibrationContainer in empty! (imageIndex={})", i);
        FreeCalibrationImages(images);
        return false;
      }
      if (code == 0 && info->buffer && info->buf_length != 0) {
        reader->StoreCalibrationData(5, nullptr, set, reinterpret_cast<const uint8_t*>(info), info->buf_length);
      } else if (!(reader->IsModelGroupB() && images.entries[i].light == kIrFront)) {
        FreeCalibrationImages(images);
        return false;
      }
    }
    if (active_) {
      // The maps of this set are dropped from the module before the next set or size is built.
      Process(cmd::kFreeMaps, nullptr, nullptr, nullptr, nullptr);
      notify(progressBase + progressSpan);
    }
    if (result && check && (reader->calibrationFlag || lumtar40::State().readerLogFlag)) {
      TScannedImagesList list;
      for (uint32_t i = 0; i < images.count; ++i) {
        const TRawImageContainer& image = images.entries[i].images[0];
        if (!image.bmi || !image.bits) continue;
        // The check works on copies, because flipping and distortion correction change the images
        // they are given.
        auto record = std::make_unique<TScannedImage>();
        record->light = images.entries[i].light;
        record->flags = 0;
        record->page = -1;
        record->listIndex = 0;
        const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
        if (record->image.Create(h.biWidth, std::abs(h.biHeight), h.biBitCount) != S_OK || !record->image.bits) continue;
        // An 8-bit image needs its colour table as well; the other depths carry their colours in
        // the pixels.
        if (h.biBitCount == 8)
          std::memcpy(record->image.header->bmiColors, image.bmi->bmiColors, sizeof image.bmi->bmiColors);
        std::memcpy(record->image.bits, image.bits, static_cast<size_t>(record->image.stride) * record->image.Height());
        const int32_t dpi = reader->GetDPI(reader->acquisitionMode);
        record->image.SetResolution(dpi, dpi);
        list.items.push_back(std::move(record));
      }
      fs_.log("~~~~~ Loading calibration data: images converted()");
      fs_.log("~~~~~ Loading calibration data: preparing for CheckPosition()");
      list.Flip(reader->flipMode);
      fs_.log("~~~~~ Loading calibration data: flipped images");
      bool passed = true;
      // A failed distortion correction skips the position check and fails the set. Without an
      // active corrector the images are checked uncorrected.
      if (distortion_ && distortion_->IsActive()) {
        passed = distortion_->Process(&list) == 0;
        if (passed) fs_.log("~~~~~ Loading calibration data: DistCompensator.Process() finished");
      }
      if (passed) {
        if (!active_) {
          passed = false;
        } else if (reader->Kind() == reader_kind::kOwn) {
          // Only readers of kind kOwn go through the checker; for other kinds the position counts
          // as passed.
          TCalibrationDataChecker checker;
          checker.SetName("Veltrox");
          checker.Init();
          passed = checker.CheckData(&list) == 0;
          checker.Free(true);
        }
        fs_.log("~~~~~ Loading calibration data: CheckPosition() finished");
      }
      if (!passed) result = false;
    }
    FreeCalibrationImages(images);
  }
  return result;
}

// Decodes the stream held in image8 into the picture and, if asked, lets the module compensate
// that picture in place. The return value covers the decoding alone.
bool TColorCompensator::DecodeJpegFrame(TScannedImage* record, bool compensation) {
  // Apart from the excluded mark, the flags have to be exactly 1. The addition below turns 1 into
  // 11, so a second call for the same record returns false and leaves the picture alone.
  if (!record || (record->flags & ~scanned::kExcluded) != 1) return false;
  if (!IsJpegDib(&record->image) && !IsJpegDib(&record->image8)) return false;
  TDib& image = record->image;
  TDib& stream = record->image8;
  // Whichever bitmap had the mark, it ends on image8, which holds the stream, and goes from the
  // picture, which is to receive plain pixels.
  if (image.header) image.Header().biCompression = 0;
  if (stream.header) stream.Header().biCompression = kJpeg;
  const uint32_t length = JpegStreamLength(stream.header, stream.bits);
  imaging::CImageHelperLib helper;
  bool decoded = false;
  if (length > 0 && HasBits(&image) &&
      helper.DecodeMemory(stream.bits + 4, length) == 0 && helper.heldImage() && helper.heldImage()->buffer) {
    // Converted into the image's size and depth when they differ.
    decoded = WriteDecodedInto(*reinterpret_cast<const TRawImageContainer*>(helper.heldImage()->buffer), image.header,
                               image.bits);
  }
  helper.ResetImage();
  // Advanced even when the decoding failed, so the frame is not tried again; callers learn of the
  // failure from the return value.
  record->flags += 10;
  if (compensation && active_ && calibration_->list().Count != 0) {
    ModuleInput input;
    input.AddImage(kRawImage, record->light, image, 8, record->listIndex);
    if (const TResultContainer* c = FindCalibration(record->light, record->listIndex)) input.AddReference(*c);
    TDeviceTypeInfo device;
    FillDeviceRecord(device);
    device.cameraIndex = static_cast<uint32_t>(record->listIndex);
    device.resultLightType = record->light;
    device.execLightCompensation = device.execColorCompensation = compensation ? 1 : 0;
    input.AddDeviceRecord(device);
    Process(cmd::kDemosaic, input.List(), nullptr, nullptr, nullptr);
  }
  return decoded;
}

// Subtracts the background frame from the image. True means that the frames were handled, not that
// a picture exists: whether one was made is told through pictureWritten.
bool TColorCompensator::ImgSubtraction(TScannedImage* image, TScannedImage* background, bool compensation,
                                       bool* pictureWritten) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::ImgSubtraction()");
  if (pictureWritten) *pictureWritten = false;
  const bool reloaded = CheckReaderIdentity();
  fs_.log("calibration loaded: {}", reloaded);
  const bool emptyHolder = calibration_->list().Count == 0;
  if (!image || !background || !(active_ || emptyHolder)) return false;
  const TResultContainer* calibration = FindCalibration(image->light, image->listIndex);
  TDeviceTypeInfo device;
  FillDeviceRecord(device);
  device.resultLightType = image->light;
  if (!IsJpegRecord(image) && !IsJpegRecord(background)) {
    // Containers are held but none fits this light: the module is not called, and the answer is
    // true with pictureWritten still false.
    if (!(emptyHolder || (active_ && calibration))) return true;
    ModuleInput input;
    input.AddImage(kBayer, image->light | kRawMark, image->image8, 16, image->listIndex);
    // The background goes in with the bare raw mark, 0x80000000, instead of its own light. That
    // tells it from the image, whose light code is added to the mark.
    input.AddImage(kBayer, kRawMark, background->image8, 16, background->listIndex);
    input.AddImage(kRawImage, image->light, image->image, 16, image->listIndex);
    if (calibration) input.AddReference(*calibration);
    device.cameraIndex = static_cast<uint32_t>(image->listIndex);
    device.execLightCompensation = device.execColorCompensation = compensation ? 1 : 0;
    CompleteDeviceRecord(device, 0);
    input.AddDeviceRecord(device);
    const int code = Process(cmd::kAmbientRemoval, input.List(), nullptr, nullptr, nullptr);
    if (code != 0) fs_.log("AmbientRemovalRAW error {}", code);
    // The module wrote the image's picture only when it answered 0; the
    // answer stays true either way.
    if (pictureWritten) *pictureWritten = code == 0;
    // Only after the command, since the module reaches the block through the record in the input
    // list.
    FreeCorrection(device);
    return true;
  }
  fs_.log("is JPEG");
  // Both frames are decoded without compensation; the subtraction command below carries the
  // compensation flag instead.
  const bool decoded = DecodeJpegFrame(image, false);
  fs_.log("img 1 demosaic complete");
  DecodeJpegFrame(background, false);
  fs_.log("img 2 demosaic complete");
  // kIrFront is subtracted even without a calibration container. Any other light without one stops
  // here, with the frames decoded but not subtracted.
  if (!active_ || !(image->light == kIrFront || calibration)) return true;
  ModuleInput input;
  input.AddImage(kRawImage, image->light, image->image, 16, image->listIndex);
  input.AddImage(kRawImage, background->light, background->image, 16, background->listIndex);
  if (calibration) input.AddReference(*calibration);
  device.execLightCompensation = compensation ? 1 : 0;
  input.AddDeviceRecord(device);
  const int code = Process(cmd::kAmbientRemoval, input.List(), nullptr, nullptr, nullptr);
  // Needs the image's decoding and the module's answer. A failed decoding of the background does
  // not show here.
  if (pictureWritten) *pictureWritten = decoded && code == 0;
  return true;
}

// Joins two frames of different lights into one colour picture. Raw frames go through
// MakeRGBFrom2RAW, while JPEG frames and frames with a finished picture go through
// MakeRGBFrom2RGB.
void TColorCompensator::MakeRGBFrom2Images(TScannedImage* first, TScannedImage* second, TScannedImage* out,
                                           bool compensation, uint32_t light, int32_t page) {
  CheckReaderIdentity();
  if (!IsJpegRecord(first) && !IsJpegRecord(second)) {
    // A raw frame whose picture is made (ready: its OFF frame was subtracted
    // into it) holds the frame without its ambient light, which a join of
    // the two raw frames would bring back. Such a join is made of the two
    // pictures instead, as for JPEG frames; a frame still raw is demosaiced
    // into its picture first.
    const auto made = [](const TScannedImage* r) { return r && (r->flags & scanned::kCanCrop) != 0; };
    // When that demosaic fails, the picture was never made: the join is
    // made of the two raw frames, as for frames both still raw.
    const auto ready = [&](TScannedImage* r) { return made(r) || DemosaicRecord(r, compensation); };
    // One finished picture is enough to choose this path: with the first made and the second raw,
    // only the second is demosaiced. With neither made, the || fails before any demosaicing
    // starts.
    if (first && second && out && (made(first) || made(second)) && ready(first) && ready(second)) {
      MakeRGBFrom2RGB(&first->image, &second->image, &out->image, light, page);
      return;
    }
    MakeRGBFrom2RAW(first ? &first->image8 : nullptr, second ? &second->image8 : nullptr, out ? &out->image : nullptr,
                    compensation, light, page);
    return;
  }
  // A frame decoded earlier is left as it is by this call, and its existing picture goes into the
  // join.
  DecodeJpegFrame(first, compensation);
  DecodeJpegFrame(second, compensation);
  MakeRGBFrom2RGB(first ? &first->image : nullptr, second ? &second->image : nullptr, out ? &out->image : nullptr,
                  light, page);
}

namespace {
// The lights the two frames of a join go in with.
bool JoinLights(uint32_t light, uint32_t& first, uint32_t& second) {
  // Each joint light is the sum of its halves: 6 = 4 + 2, 24 = 16 + 8, 3072 = 2048 + 1024. The
  // larger half belongs to the first frame, so callers have to pass the frames in that order.
  switch (light) {
    case 6:
      first = 4, second = 2;
      return true;
    case 24:
      first = 16, second = 8;
      return true;
    case 3072:
      first = 2048, second = 1024;
      return true;
    default:
      return false;
  }
}
}  // namespace

bool TColorCompensator::MakeRGBFrom2RAW(TDib* first, TDib* second, TDib* out, bool compensation, uint32_t light,
                                        int32_t page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::MakeRGBFrom2RAW");
  if (!HasBits(first) || !HasBits(second) || !HasBits(out) || !active_) return false;
  ModuleInput input;
  // The output bitmap goes in under the joint light and is written in place. The two frames follow
  // under their half lights, each with its calibration container when one is held.
  input.AddImage(kRawImage, light, *out, 16, page);
  uint32_t firstLight = 0, secondLight = 0;
  if (JoinLights(light, firstLight, secondLight)) {
    // The join for 3072 runs without compensation, whatever the caller asked for.
    if (light == 3072) compensation = false;
    input.AddImage(kBayer, firstLight | kRawMark, *first, 16, page);
    if (const TResultContainer* c = FindCalibration(firstLight, page)) input.AddReference(*c);
    input.AddImage(kBayer, secondLight | kRawMark, *second, 16, page);
    if (const TResultContainer* c = FindCalibration(secondLight, page)) input.AddReference(*c);
  }
  TDeviceTypeInfo device;
  FillDeviceRecord(device);
  device.cameraIndex = static_cast<uint32_t>(page);
  device.resultLightType = light;
  device.execLightCompensation = device.execColorCompensation = compensation ? 1 : 0;
  CompleteDeviceRecord(device, 1);
  input.AddDeviceRecord(device);
  fs_.log("ExecuteCommand(_cc_Command_GlareCompensation)");
  // Goes through SendSafely so that an exception from the module does not skip the FreeCorrection
  // below.
  const int code = SendSafely(cmd::kGlareCompensation, input.List(), nullptr, "TColorCompensator::MakeRGBFrom2RAW");
  fs_.log("ExecuteCommand(_cc_Command_GlareCompensation) result: {}", code);
  FreeCorrection(device);
  return code == 0;
}

// Same command as for raw frames, but the frames go in as pictures, without the raw mark. The
// compensation flags stay 0 from the zeroed record: MakeRGBFrom2Images passes its compensation
// request on when the pictures are made.
bool TColorCompensator::MakeRGBFrom2RGB(TDib* first, TDib* second, TDib* out, uint32_t light, int32_t page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::MakeRGBFrom2RGB");
  if (!HasBits(first) || !HasBits(second) || !HasBits(out) || !active_) return false;
  ModuleInput input;
  input.AddImage(kRawImage, light, *out, 16, page);
  uint32_t firstLight = 0, secondLight = 0;
  if (JoinLights(light, firstLight, secondLight)) {
    input.AddImage(kRawImage, firstLight, *first, 16, page);
    if (const TResultContainer* c = FindCalibration(firstLight, page)) input.AddReference(*c);
    input.AddImage(kRawImage, secondLight, *second, 16, page);
    if (const TResultContainer* c = FindCalibration(secondLight, page)) input.AddReference(*c);
  }
  TDeviceTypeInfo device;
  FillDeviceRecord(device);
  device.cameraIndex = static_cast<uint32_t>(page);
  device.resultLightType = light;
  device.execGammaCorrection = 0;
  input.AddDeviceRecord(device);
  const int code = SendSafely(cmd::kGlareCompensation, input.List(), nullptr, "TColorCompensator::MakeRGBFrom2RGB");
  fs_.log("result: {}", code);
  return code == 0;
}

// Builds the kOvd picture from two frames of equal size. Unlike the joins, it refuses to run when
// no calibration container is held at all.
bool TColorCompensator::MakeOVDImage(TScannedImage* first, TScannedImage* second, TScannedImage* out, int32_t page) {
  if (!first || !second || !out) return false;
  const bool jpeg = IsJpegRecord(first) || IsJpegRecord(second);
  if (jpeg) {
    DecodeJpegFrame(first, false);
    DecodeJpegFrame(second, false);
  }
  // Raw frames whose picture is made (their OFF frame subtracted into it)
  // go in by their pictures, as JPEG frames do, so the ambient light the
  // subtraction removed does not come back; a frame still raw beside one is
  // demosaiced first.
  const auto made = [](const TScannedImage* r) { return (r->flags & scanned::kCanCrop) != 0; };
  const bool pictures = jpeg || made(first) || made(second);
  // One choice covers both frames, so a picture is not mixed with a raw frame in one command.
  // These are references: what the demosaic below writes into the records is seen through them.
  TDib& a = pictures ? first->image : first->image8;
  TDib& b = pictures ? second->image : second->image8;
  if (!HasBits(&a) || !HasBits(&b) || !SameSize(a, b) || !HasBits(&out->image) || !active_) return false;
  if (calibration_->list().Count == 0) return false;
  if (!jpeg && pictures) {
    // A picture that cannot be made leaves nothing to take.
    if (!made(first) && !DemosaicRecord(first, false)) return false;
    if (!made(second) && !DemosaicRecord(second, false)) return false;
  }
  // An output of another size is made anew with the frames' size at 24 bits and takes the kOvd
  // light; one that fits keeps its bitmap and its light code.
  if (out->image.Width() != a.Width() || out->image.Height() != a.Height()) {
    out->light = kOvd;
    out->image.Create(a.Width(), a.Height(), 24);
  }
  ModuleInput input;
  input.AddImage(kRawImage, out->light, out->image, 16, page);
  input.AddImage(pictures ? kRawImage : kBayer, pictures ? first->light : first->light | kRawMark, a, 16, page);
  if (const TResultContainer* c = FindCalibration(first->light, page)) input.AddReference(*c);
  input.AddImage(pictures ? kRawImage : kBayer, pictures ? second->light : second->light | kRawMark, b, 16, page);
  if (const TResultContainer* c = FindCalibration(second->light, page)) input.AddReference(*c);
  TDeviceTypeInfo device;
  FillDeviceRecord(device);
  device.resultLightType = kOvd;
  device.lightOVDLevel = 85;
  device.execGammaCorrection = 0;
  input.AddDeviceRecord(device);
  return Process(cmd::kOvdImage, input.List(), nullptr, nullptr, nullptr) == 0;
}

// Works through the two lists in step: frame i of the input is written into the bitmap of output
// i. The first frame that fails ends the run with false, and outputs written before it stay
// written.
bool TColorCompensator::Demosaic(const TResultContainerList* input, TResultContainerList* output, bool compensation,
                                 int32_t page) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::Demosaic");
  if (!active_) {
    fs_.log(lvl::Error, "Error: Library is not active");
    return false;
  }
  if (!input) {
    fs_.log(lvl::Error, "Error: Image list is empty");
    return false;
  }
  const bool compensate = dataLoaded_ && compensation;
  // An empty input succeeds only with an empty or absent output, as there would be nothing to fill
  // the output from.
  if (input->Count == 0) return !output || output->Count == 0;
  if (!output || output->Count < input->Count) return false;
  bool ok = false;
  for (uint32_t i = 0; i < input->Count; ++i) {
    const TResultContainer& in = input->List[i];
    TResultContainer& out = output->List[i];
    const auto* inImage = reinterpret_cast<const TRawImageContainer*>(in.buffer);
    const auto* outImage = reinterpret_cast<const TRawImageContainer*>(out.buffer);
    const bool jpeg = in.result_type == kRawImage && inImage && inImage->bmi && outImage && outImage->bmi &&
                      (inImage->bmi->bmiHeader.biCompression == kJpeg ||
                       outImage->bmi->bmiHeader.biCompression == kJpeg);
    TDeviceTypeInfo device;
    FillDeviceRecord(device);
    device.cameraIndex = static_cast<uint32_t>(page);
    device.resultLightType = in.light;
    device.execLightCompensation = device.execColorCompensation = compensate ? 1 : 0;
    if (jpeg) {
      fs_.log("Processing JPEG");
      // The JPEG stream of the input is decoded into the output bitmap.
      outImage->bmi->bmiHeader.biCompression = 0;
      // The marks are set to their final roles before decoding: the input holds the stream, the
      // output plain pixels. The cleared mark on the output also matters to the module, which gets
      // that same header below.
      inImage->bmi->bmiHeader.biCompression = kJpeg;
      const uint32_t length = JpegStreamLength(inImage->bmi, inImage->bits);
      imaging::CImageHelperLib helper;
      ok = outImage->bits && length > 0 && helper.DecodeMemory(inImage->bits + 4, length) == 0 &&
           helper.heldImage() && helper.heldImage()->buffer;
      fs_.log("InitFromBuffer done.");
      // Resized to the output's size when it differs; an 8-bit output of a
      // colour stream takes its grey (no other depth is converted).
      if (ok)
        ok = WriteDecodedInto(*reinterpret_cast<const TRawImageContainer*>(helper.heldImage()->buffer), outImage->bmi,
                              outImage->bits);
      helper.ResetImage();
      // The module then works on the decoded picture in place, so no raw frame goes in. Its answer
      // is just logged; ok keeps the result of the decoding.
      if (active_ && calibration_->list().Count != 0) {
        ModuleInput request;
        request.AddReference(out);
        if (const TResultContainer* c = FindCalibration(out.light, static_cast<int32_t>(out.page_idx)))
          request.AddReference(*c);
        CompleteDeviceRecord(device, 0);
        request.AddDeviceRecord(device);
        fs_.log("result: {}", Process(cmd::kDemosaic, request.List(), nullptr, nullptr, nullptr));
        FreeCorrection(device);
      }
    } else {
      fs_.log("Processing bayer");
      // Cleared for each frame, so that the success of the frame before cannot carry over when the
      // library is no longer active.
      ok = false;
      // Compensation asked for while no calibration is held: the frame is
      // demosaiced without it rather than left unwritten in a page that is
      // reported done.
      if (compensate && calibration_->list().Count == 0) {
        fs_.log(lvl::Warning, "no colour calibration held: light {:#x} is demosaiced without compensation", in.light);
        device.execLightCompensation = device.execColorCompensation = 0;
      }
      if (active_) {
        ModuleInput request;
        // A shallow copy: type, light and length change for the module without touching the
        // caller's container, while the pixels stay shared.
        TResultContainer bayer = in;
        bayer.result_type = kBayer;
        bayer.light = in.light | kRawMark;
        bayer.buf_length = 8;
        request.AddReference(bayer);
        request.AddReference(out);
        if (const TResultContainer* c = FindCalibration(in.light, static_cast<int32_t>(in.page_idx)))
          request.AddReference(*c);
        TReaderDevice* reader = Reader();
        device.execGrayFromColor = reader && reader->IsModelGroupM() ? 1 : 0;
        CompleteDeviceRecord(device, 0);
        request.AddDeviceRecord(device);
        const int code = Process(cmd::kDemosaic, request.List(), nullptr, nullptr, nullptr);
        FreeCorrection(device);
        // A frame with light 0 counts as done whatever the module answers; for other lights the
        // code has to be 0.
        ok = code == 0 || in.light == 0;
      }
    }
    if (!ok) return false;
  }
  return ok;
}

// Wraps one record in two one-element lists so that it can go through Demosaic. Everything lives
// on the stack, which is enough because the lists are used only during the call.
bool TColorCompensator::DemosaicRecord(TScannedImage* record, bool compensation) {
  if (!record || !HasBits(&record->image8) || !HasBits(&record->image) || !CanDemosaic(*record)) return false;
  TRawImageContainer raw{record->image8.header, record->image8.bits};
  TRawImageContainer picture{record->image.header, record->image.bits};
  TResultContainer in{};
  in.result_type = kRawImage;
  in.light = record->light;
  in.buf_length = 16;
  in.buffer = reinterpret_cast<uint8_t*>(&raw);
  in.page_idx = static_cast<uint32_t>(record->listIndex);
  // Copied so that light and page agree on both sides; only the buffer is pointed at the picture
  // instead of the raw frame.
  TResultContainer out = in;
  out.buffer = reinterpret_cast<uint8_t*>(&picture);
  TResultContainerList input{1, &in};
  TResultContainerList output{1, &out};
  return Demosaic(&input, &output, compensation, record->listIndex);
}

// Demosaics the untouched raw frames of one list index, marks their records as made and finishes
// their pictures. Having no such frame counts as success.
bool TColorCompensator::DemosaicPage(TScannedImagesList* list, bool compensation, int32_t listIndex) {
  CheckReaderIdentity();
  if (!list) return false;
  const bool keepFiltered = lumtar40::LibOptions().noImageFilters;
  std::vector<TScannedImage*> records;
  RclHolder inputs, outputs;
  for (const auto& record : list->items) {
    // The flags have to be exactly 1, so records that already carry a further mark are passed
    // over, among them those marked by an earlier call.
    if (!record || record->flags != 1 || record->listIndex != listIndex) continue;
    // Lights with one of the bits 0x200, 0x400 or 0x800 are left raw unless the noImageFilters
    // option is set.
    if ((record->light & 0xE00u) != 0 && !keepFiltered) continue;
    if (!CanDemosaic(*record)) continue;
    records.push_back(record.get());
  }
  if (records.empty()) return true;
  std::deque<TRawImageContainer> images;
  for (TScannedImage* record : records) {
    // Both containers of a record are added in the same turn, which gives them the same index in
    // the two lists. Demosaic pairs frames by that index.
    for (auto* pair : {&inputs, &outputs}) {
      TDib& dib = pair == &inputs ? record->image8 : record->image;
      images.push_back(TRawImageContainer{dib.header, dib.bits});
      TResultContainer c{};
      c.result_type = kRawImage;
      c.light = record->light;
      c.buf_length = 16;
      c.buffer = reinterpret_cast<uint8_t*>(&images.back());
      c.page_idx = static_cast<uint32_t>(record->listIndex);
      pair->add(c);
    }
  }
  // Ends as the list index when one of the records has that page, otherwise as -1. Demosaic uses
  // it just for the camera index of the device record.
  int32_t page = -1;
  for (TScannedImage* record : records)
    if (record->page == listIndex) {
      page = record->listIndex;
      break;
    }
  Demosaic(&inputs.list(), &outputs.list(), compensation, page);
  TReaderDevice* reader = Reader();
  const TResultContainerList& done = outputs.list();
  for (TScannedImage* record : records) {
    for (uint32_t i = 0; i < done.Count; ++i) {
      if (done.List[i].light != record->light || static_cast<int32_t>(done.List[i].page_idx) != record->listIndex)
        continue;
      // These marks make MakeRGBFrom2Images and MakeOVDImage take the picture instead of the raw
      // frame, and they keep the next call of this method from picking the record again.
      record->flags |= scanned::kCanCrop | scanned::kDerived;
      if ((record->light & kInfraredLike) != 0 && reader) reader->ZoomImage(&record->image, record->listIndex);
      const BITMAPINFOHEADER& h = record->image.Header();
      // One missing axis is enough to take both from the raw frame; without a raw header both
      // become 0.
      if (h.biXPelsPerMeter == 0 || h.biYPelsPerMeter == 0) {
        const bool source = record->image8.header != nullptr;
        record->image.SetResolution(source ? record->image8.Header().biXPelsPerMeter : 0,
                                    source ? record->image8.Header().biYPelsPerMeter : 0);
      }
      break;
    }
  }
  return true;
}

// Sends the records of one page to the module for analysis and puts the containers it returns into
// the caller's holder. On an error code the holder is left unchanged.
bool TColorCompensator::ConvertAndAnalyseRaw(const std::vector<TScannedImage*>& records, RclHolder& output,
                                             int32_t page, bool imageBitmaps) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TColorCompensator::ConvertAndAnalyseRaw");
  ModuleInput input;
  for (TScannedImage* record : records) {
    // A record with page -1 belongs to no single page and goes in with each of them.
    if (!record || !(record->page == page || record->page == -1)) continue;
    // The flag chooses between the finished pictures and the raw frames. Either way they go in as
    // kRawImage without the raw mark, and with the record's page instead of its list index.
    input.AddImage(kRawImage, record->light, imageBitmaps ? record->image : record->image8, 16, record->page);
  }
  TDeviceTypeInfo device;
  FillDeviceRecord(device);
  device.execGammaCorrection = 0;
  input.AddDeviceRecord(device);
  TResultContainerList* result = nullptr;
  const int code = Process(cmd::kCreateCalibrationImages, input.List(), nullptr, &result, nullptr);
  if (code != 0) {
    fs_.log(lvl::Error, "Could not Analyse RAW image, error {0} ({0:#X}).", code);
    return false;
  }
  // Records of a type without a known payload stay the module's, valid until
  // its next command; the others are copied.
  for (uint32_t i = 0; result && result->List && i < result->Count; ++i) {
    // A one-element list around the container lets the list copy function handle a single result,
    // so copied and referenced containers keep the module's order in the output.
    TResultContainerList one{1, &result->List[i]};
    if (IsCopyableResultType(result->List[i].result_type))
      output.addCopiesFromList(&one);
    else
      output.add(result->List[i]);
  }
  return true;
}
