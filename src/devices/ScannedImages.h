// The images a reader took: one record per frame of a shot, with the state
// bits processing sets on it, kept in two lists per reader (the current scan
// and the pages already taken).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/images/dib.h"

struct TResultContainerPointersList;

// State bits of a scanned image record.
namespace scanned {
inline constexpr uint32_t kCaptured = 0x1;
inline constexpr uint32_t kCanCrop = 0x2;  // ready: a usable result image
inline constexpr uint32_t kFlipped = 0x4;
inline constexpr uint32_t kDerived = 0x8;
inline constexpr uint32_t kCanTurn = 0x40;
inline constexpr uint32_t kCropped = 0x80;
inline constexpr uint32_t kCroppedVisa = 0x100;
inline constexpr uint32_t kTransferred = 0x200000;
inline constexpr uint32_t kExcluded = 0x10000000;  // hidden
}  // namespace scanned

struct TShotRequest;

// One frame of a shot: one image of a page under one light.
struct TScannedImage {
  uint32_t light = 0;
  int32_t page = -1;        // -1: not yet assigned
  int32_t listIndex = 0;    // tags the frame in the shot request
  uint32_t flags = 0;       // the state word
  uint32_t word = 0x80000000u;
  int32_t gain = 1;
  int32_t orientation = 1;  // 2: turned by 180 degrees
  TDib image;               // the processed bitmap
  // The raw frame, of the same size: the sensor's 8-bit mosaic (or its JPEG
  // stream) as a shot delivers it, and the frame as it came for the video
  // frame record. Demosaicing, ambient removal, saving and the Bayer
  // results all take the raw frame from here.
  TDib image8;
  // Set where a shot's frame or the video frame is written into image8. The
  // records the library makes itself (joins, axial and OVD images, host
  // images) keep a blank or grey 8-bit bitmap there, which is no raw frame.
  bool rawFrame = false;

  bool HasPixels() const { return image.header != nullptr && image.bits != nullptr; }
  bool Hidden() const { return (flags & scanned::kExcluded) != 0; }
  // Sizes both bitmaps (the image at `bits`, the second at 8 bits); false
  // when they cannot be made.
  bool Init(int32_t width, int32_t height, int32_t bits);
};

class TScannedImagesList {
 public:
  TScannedImagesList();
  ~TScannedImagesList();
  TScannedImagesList(const TScannedImagesList&) = delete;
  TScannedImagesList& operator=(const TScannedImagesList&) = delete;

  std::vector<std::unique_ptr<TScannedImage>> items;
  // The list's own mutex (state bits and the derived-image pass).
  std::recursive_mutex mutex;

  void Clear();
  bool Empty() const { return items.empty(); }
  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  // The record at an index, null when out of range.
  TScannedImage* GetAt(int32_t index) const;
  // Deletes the record; an unknown record changes nothing.
  void Remove(const TScannedImage* record);
  // Deletes the record at a position.
  void Truncate(int32_t position);
  // Inserts before `before` (appends when it is null or absent); the new count.
  int32_t InsertBefore(std::unique_ptr<TScannedImage> record, const TScannedImage* before);
  // Width and height of the first image of the page that holds pixels;
  // false when there is none. Every frame of a page is shot and converted at
  // one size, so the first one with pixels serves without looking for the
  // cropped or ready one; the caller tries the page-less records next.
  bool FindImage(int32_t page, int32_t& width, int32_t& height) const;
  // The first image of that page and light, or null.
  TScannedImage* Find(int32_t page, uint32_t light) const;
  // Moves every record to `target`, giving `page` to those without one.
  void MoveTo(TScannedImagesList& target, int32_t page);
  // ORs the bits into the state of every visible record.
  void SetStateBits(uint32_t mask);
  void ClearBit21();
  // Appends copies (light, state, word, gain, list index, image) of the
  // page's records with the new page index.
  void ClonePage(int32_t page, int32_t newPage);
  // Empties the result list, then adds every visible record as a raw image
  // container viewing the record's image.
  void AddToResults(TResultContainerPointersList& results) const;
  // Adds the visible ready records of the page (or of no page yet) whose
  // state is below the limit.
  void AddReadyPageImages(TResultContainerPointersList& results, uint32_t stateLimit, int32_t page) const;
  // Converts the infrared-like images (and the OFF frames after them) of
  // the visible records to 8-bit grey.
  void Grayscale();
  // Mirrors the ready images once (1 left-right, 2 top-bottom, 3 both).
  void Flip(uint32_t mode);
  // The request block of the frames command for the records not yet shot,
  // or null when every record was shot; owned by the list.
  TShotRequest* BuildShotRequest(uint32_t mode, uint32_t maxMode, uint32_t deviceType, bool alternateUv,
                                 bool calibrationFlag);
  TShotRequest* Request() const;

 private:
  struct RequestStore;
  std::unique_ptr<RequestStore> request_;
};
