/*
 * Allocates page images as DIB records, wraps held ones as OpenCV matrices, and builds one stacked
 * picture from the two pages of a booklet. The lookup functions return a matrix laid over the
 * found record's pixels, so that record has to outlive the matrix. The booklet function splits the
 * holder by page, takes a white image from each half, resizes both into one matrix and hands the
 * result to the holder as an owned record.
 */
#include "procmgr/helpers/raw_image_helpers.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "procmgr/helpers/light_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenCandidate = 9;

// Gives the horizontal resolution of the first image whose header has a non-zero width and height,
// which need not be the first image of the vector; 0 when none qualifies. The pointers themselves
// must not be null.
int32_t sizedResolution(const std::vector<TResultContainer*>& images) {
  for (TResultContainer* c : images) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    if (raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0)
      return raw->bmi->bmiHeader.biXPelsPerMeter;
  }
  return 0;
}

}  // namespace

TRawImageContainer* createRawImage(int32_t width, int32_t height, int32_t channels) {
  auto* image = new TRawImageContainer{nullptr, nullptr};
  initRawImageGray8(*image);  // header size 40, one plane, grey-ramp palette
  BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<WORD>(8 * channels);
  h.biSizeImage = DibRowBytes(width, h.biBitCount) * static_cast<uint32_t>(height < 0 ? 0 : height);
  image->bits = AllocImageBits(h.biSizeImage);
  return image;
}

TRawImageContainer* createRawImageForOverwrite(int32_t width, int32_t height, int32_t channels) {
  auto* image = new TRawImageContainer{nullptr, nullptr};
  initRawImageGray8(*image);
  BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<WORD>(8 * channels);
  const uint32_t rowBytes = DibRowBytes(width, h.biBitCount);
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? 0 : height);
  h.biSizeImage = rowBytes * rows;
  image->bits = AllocImageBitsForOverwrite(h.biSizeImage);
  // Only the bytes past the last pixel of a row are cleared. A row of 5 pixels with 3 channels
  // uses 15 bytes; with rows rounded up to 4 bytes, as in a DIB, one byte per row is zeroed.
  const uint32_t used = static_cast<uint32_t>(width < 0 ? 0 : width) * static_cast<uint32_t>(channels < 0 ? 0 : channels);
  if (used < rowBytes)
    for (uint32_t y = 0; y < rows; ++y) std::memset(image->bits + size_t{y} * rowBytes + used, 0, rowBytes - used);
  return image;
}

cv::Mat getRawImageMat(const std::vector<TResultContainer*>& containers) {
  for (TResultContainer* c : containers) {
    if (c == nullptr || c->result_type != kRawImage) continue;
    // The first raw image decides: without a buffer it ends the search, even when a later one has
    // pixels.
    if (c->buffer == nullptr) return {};
    return matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
  }
  return {};
}

cv::Mat getRawImageMatByLights(const TResultContainerList* list, const std::vector<uint32_t>& lights) {
  RclHolder holder(list);
  const auto images = holder.findByTypeAndLights(kRawImage, lights);
  if (images.empty() || images.front()->buffer == nullptr) return {};
  return matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(images.front()->buffer));
}

int32_t addBookletSpreadImage(RclHolder& holder) {
  const auto chosen = holder.findByType(kChosenCandidate);
  if (chosen.empty() || chosen.front()->buffer == nullptr) return 1;
  const auto* candidate = reinterpret_cast<const TOneCandidate*>(chosen.front()->buffer);
  if (candidate->ZelmIDList == nullptr || candidate->ZelmIDList->dFormat != 2) return 1;
  const std::vector<uint32_t> pages = common::container::getPageIndices(chosen);
  if (pages.size() != 2) return 1;
  const auto split = common::container::splitRclByPages(holder, pages);
  if (split.size() != 2 || !split[0]->hasType(kChosenCandidate) || !split[1]->hasType(kChosenCandidate)) return 1;
  const auto first = split[0]->findByTypeAndLights(kRawImage, whiteLightFamily());
  const auto second = split[1]->findByTypeAndLights(kRawImage, whiteLightFamily());
  if (first.empty() || second.empty() || first.front()->buffer == nullptr || second.front()->buffer == nullptr)
    return 1;
  const cv::Mat a = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(first.front()->buffer));
  const cv::Mat b = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(second.front()->buffer));
  // Equal types are required because both pages go into one matrix of the first page's type.
  if (a.empty() || b.empty() || a.type() != b.type()) return 1;
  // Width alone picks the page that sets the size, and a tie keeps the first. Pages of 1000x700
  // and 1200x800 give w 1200 and h 800, so a spread 1200 wide and 1600 high.
  const bool secondWider = b.cols > a.cols;
  const int32_t w = secondWider ? b.cols : a.cols;
  const int32_t h = secondWider ? b.rows : a.rows;
  const int32_t r = sizedResolution(secondWider ? second : first);
  cv::Mat spread(2 * h, w, a.type());
  // Both halves are views into the spread. Their size and type already match what cv::resize
  // produces, so it writes in place instead of allocating, and the pixels end up in the spread.
  cv::Mat top = spread.rowRange(0, h), bottom = spread.rowRange(h, 2 * h);
  cv::resize(a, top, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  cv::resize(b, bottom, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  auto* image = new TRawImageContainer(rawImageFromMat(spread, r, r));
  TResultContainer record{};
  record.result_type = kRawImage;
  record.light = 6;
  record.buf_length = 8;
  record.page_idx = 2;
  record.buffer = reinterpret_cast<uint8_t*>(image);
  holder.addOwned(record);
  return 0;
}

}  // namespace rclhelp
