// The document images of a located position: perspective or rotated crops
// of the page images, written over the input or into new containers, and
// grey images rebuilt from the cropped white ones.
#include "docloc/byrecognition/PageLocation.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "common/images/perspective_warp.h"
#include "common/log/function_scope.h"
#include "docloc/pipeline/LineGeometry.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/helpers/result_building.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace docloc {

using common::container::RclHolder;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kFlaggedImage = 23;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kPoint = 60;
constexpr uint32_t kProcessParams = 51;
constexpr int32_t kNoImage = -20601;
constexpr uint32_t kLightMask = 0x0FFFFFFF;
constexpr uint32_t kWhiteGray = 0x2000000;
const std::vector<uint32_t> kWhiteGroup = {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006};

const TRawImageContainer* rawOf(const TResultContainer* c) {
  return c == nullptr ? nullptr : reinterpret_cast<const TRawImageContainer*>(c->buffer);
}

bool hasPixels(const TRawImageContainer* raw) {
  return raw != nullptr && raw->bmi != nullptr && raw->bits != nullptr && raw->bmi->bmiHeader.biWidth != 0 &&
         raw->bmi->bmiHeader.biHeight != 0;
}

// The size of the first image of the type with both sides non-zero.
bool firstImageSize(RclHolder& holder, uint32_t type, int32_t& w, int32_t& h) {
  for (TResultContainer* c : holder.findByType(type)) {
    const TRawImageContainer* raw = rawOf(c);
    if (!hasPixels(raw)) continue;
    w = raw->bmi->bmiHeader.biWidth;
    h = std::abs(raw->bmi->bmiHeader.biHeight);
    return true;
  }
  return false;
}

// Every raw image with a header and pixels has the size of the first.
bool equalImageSizes(RclHolder& holder) {
  int32_t w = -1, h = -1;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    const TRawImageContainer* raw = rawOf(c);
    if (raw == nullptr || raw->bmi == nullptr || raw->bits == nullptr) continue;
    const int32_t cw = raw->bmi->bmiHeader.biWidth, ch = std::abs(raw->bmi->bmiHeader.biHeight);
    if (w < 0) {
      w = cw, h = ch;
    } else if (cw != w || ch != h) {
      return false;
    }
  }
  return true;
}

bool readPosition(const TResultContainer* c, TBoundsResult& out) {
  if (c == nullptr || c->buffer == nullptr) return false;
  out = readDocumentPosition(c->buffer, c->buf_length == 0 ? sizeof(TBoundsResult) : c->buf_length);
  return true;
}

uint32_t rowBytes(int32_t width, int32_t channels) {
  return (static_cast<uint32_t>(width) * static_cast<uint32_t>(channels) + 3u) & ~3u;
}

std::vector<cv::Point2f> sourceQuad(const TBoundsResult& p) {
  return {cv::Point2f(static_cast<float>(p.LeftBottom.x), static_cast<float>(p.LeftBottom.y)),
          cv::Point2f(static_cast<float>(p.RightBottom.x), static_cast<float>(p.RightBottom.y)),
          cv::Point2f(static_cast<float>(p.RightTop.x), static_cast<float>(p.RightTop.y)),
          cv::Point2f(static_cast<float>(p.LeftTop.x), static_cast<float>(p.LeftTop.y))};
}

std::vector<cv::Point2f> targetQuad(const TBoundsResult& p) {
  const float w = static_cast<float>(p.Width), h = static_cast<float>(p.Height);
  return {cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h)};
}

// Grey images of the type and whether they are rebuilt from a white one;
// `white` gets the white images in the order of the white group.
bool greyFromWhite(RclHolder& holder, uint32_t type, std::vector<TResultContainer*>& grey,
                   std::vector<TResultContainer*>& white) {
  grey = holder.findByTypeAndLight(type, kWhiteGray);
  white.clear();
  if (grey.empty()) return false;
  white = holder.findByTypeAndLights(type, kWhiteGroup);
  return !white.empty();
}

bool isGrey(const TResultContainer* c) { return (c->light & kLightMask) == kWhiteGray; }

cv::Mat toGrey(const cv::Mat& source) {
  cv::Mat grey;
  if (source.channels() == 3)
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
  else if (source.channels() == 4)
    cv::cvtColor(source, grey, cv::COLOR_BGRA2GRAY);
  else
    grey = source.clone();
  return grey;
}

// Writes the matrix into the image's own rows, growing the pixel block
// when it cannot hold them.
void storeInto(TRawImageContainer& raw, const cv::Mat& m) {
  BITMAPINFOHEADER& h = raw.bmi->bmiHeader;
  const uint32_t stride = rowBytes(m.cols, m.channels());
  const uint32_t size = stride * static_cast<uint32_t>(m.rows);
  if (size > h.biSizeImage) {
    FreeImageBits(raw.bits);
    raw.bits = AllocImageBits(size);
  }
  h.biWidth = m.cols;
  h.biHeight = m.rows;
  h.biBitCount = static_cast<WORD>(8 * m.channels());
  h.biSizeImage = size;
  const size_t line = static_cast<size_t>(m.cols) * m.channels();
  for (int y = 0; y < m.rows; ++y) std::memcpy(raw.bits + static_cast<size_t>(y) * stride, m.ptr(y), line);
}

cv::Mat affineMatrix(const TBoundsResult& p, bool realHalves) {
  cv::Mat a = cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(p.Center.x), static_cast<float>(p.Center.y)),
                                      p.Angle, 1.0);
  if (realHalves) {
    a.at<double>(0, 2) -= p.Center.x - p.Width * 0.5;
    a.at<double>(1, 2) -= p.Center.y - p.Height * 0.5;
  } else {
    a.at<double>(0, 2) -= p.Center.x - p.Width / 2;
    a.at<double>(1, 2) -= p.Center.y - p.Height / 2;
  }
  return a;
}

// A quadrangle wholly beside the image leaves nothing to crop.
bool outsideImage(const TBoundsResult& p, const cv::Mat& image) {
  const POINT c[4] = {p.LeftTop, p.RightTop, p.RightBottom, p.LeftBottom};
  int32_t minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
  for (const POINT& q : c) {
    minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
  }
  return maxX < 0 || maxY < 0 || minX >= image.cols || minY >= image.rows;
}

}  // namespace

TBoundsResult scalePositionToImage(const TBoundsResult& position, int32_t w, int32_t h, int32_t fw, int32_t fh) {
  TBoundsResult scaled = position;
  if (w == 0 || h == 0) return scaled;
  scaleBoundsResult(position, scaled, static_cast<float>(fw) / static_cast<float>(w),
                    static_cast<float>(fh) / static_cast<float>(h));
  return scaled;
}

int32_t locateInSamePlace(const PageLocationSettings& module, RclHolder& input) {
  common::log::function_scope fs_("Bounds: locateInSamePlace");
  RclHolder h(input);
  if (h.list().Count == 0) return kNoImage;
  if (!equalImageSizes(h)) {
    fs_.log(common::log::level::Error, "the page images differ in size");
    return kNoImage;
  }
  const auto positions = h.findByType(kDocumentPosition);
  TBoundsResult p{};
  if (positions.empty() || !readPosition(positions.front(), p) || p.Width == 0 || p.Height == 0) return kNoImage;
  int32_t w = 0, hh = 0;
  firstImageSize(h, kRawImage, w, hh);
  if (p.Angle == 0 && p.Width == w && p.Height == hh) {
    fs_.log("Full image Mode");
    return 0;
  }
  const int32_t r = warpImagesInPlace(module, h, kRawImage, p);
  if (r != 0) return r;
  int32_t fw = 0, fh = 0;
  if (!h.findByType(kFlaggedImage).empty() && firstImageSize(h, kFlaggedImage, fw, fh))
    return warpImagesInPlace(module, h, kFlaggedImage, scalePositionToImage(p, w, hh, fw, fh));
  return 0;
}

int32_t warpImagesInPlace(const PageLocationSettings& module, RclHolder& holder, uint32_t resultType,
                          const TBoundsResult& p) {
  common::log::function_scope fs_("Bounds: locateInSamePlace");
  if (p.Width < 1 || p.Height < 1) {
    fs_.log(common::log::level::Error, "Error: Invalid bounds result");
    return kNoImage;
  }
  std::vector<TResultContainer*> grey, white;
  const bool fromWhite = greyFromWhite(holder, resultType, grey, white);
  const bool device = rclhelp::hasValidDeviceType(holder);
  for (TResultContainer* c : holder.findByType(resultType)) {
    if (fromWhite && isGrey(c)) continue;
    auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) return kNoImage;
    const cv::Mat source = matFromRawImage(*raw);
    if (source.empty()) return kNoImage;
    if (outsideImage(p, source)) {
      fs_.log(common::log::level::Error, "Error: the position lies outside the image");
      return kNoImage;
    }
    const uint32_t stride = rowBytes(p.Width, source.channels());
    if (raw->bmi->bmiHeader.biSizeImage / stride < static_cast<uint32_t>(p.Height)) return 0;
    cv::Mat target;
    fs_.log("Start transformation");
    if (p.PerspectiveTr != 0) {
      common::log::function_scope inner_("Bounds: locateInSamePlace PerspectiveTr");
      const cv::Mat t = cv::getPerspectiveTransform(sourceQuad(p), targetQuad(p));
      common::images::WarpPerspectiveLinear(source, target, t, cv::Size(p.Width, p.Height), cv::Scalar::all(0));
    } else {
      common::log::function_scope inner_("Bounds: locateInSamePlace cvWarpAffine");
      cv::warpAffine(source, target, affineMatrix(p, true), cv::Size(p.Width, p.Height), cv::INTER_LINEAR,
                     cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    fs_.log("copying to pRawImCur...");
    storeInto(*raw, target);
    fs_.log("copying to pRawImCur done.");
    BITMAPINFOHEADER& header = raw->bmi->bmiHeader;
    if (!module.isNeedUpdateDPI || device) {
      fs_.log("image dpi exist = {}", header.biXPelsPerMeter);
    } else {
      header.biXPelsPerMeter = header.biYPelsPerMeter = p.Dpi;
      fs_.log("Update image dpi = {}, docformat = {}, W = {}", p.Dpi, p.docFormat, p.Width);
    }
  }
  if (fromWhite) {
    fs_.log("grayFromWhite...");
    const auto* first = rawOf(white.front());
    const cv::Mat source = first == nullptr ? cv::Mat() : matFromRawImage(*first);
    for (TResultContainer* c : grey) {
      common::log::function_scope inner_("Bounds: locateInSamePlace ColorToGray process");
      auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
      if (raw == nullptr || raw->bmi == nullptr || source.empty()) continue;
      storeInto(*raw, toGrey(source));
      raw->bmi->bmiHeader.biXPelsPerMeter = raw->bmi->bmiHeader.biYPelsPerMeter =
          first->bmi->bmiHeader.biXPelsPerMeter;
    }
    fs_.log("grayFromWhite done.");
  }
  return 0;
}

int32_t locatePagesInNewPlace(const PageLocationSettings& module, RclHolder& input, RclHolder& output) {
  common::log::function_scope fs_("Bounds: locatePagesInNewPlace");
  std::vector<TResultContainer*> pageImages, pageParams;
  for (TResultContainer* c : input.findByType(kRawImage))
    if (c->page_idx == 0) pageImages.push_back(c);
  for (TResultContainer* c : input.findByType(kProcessParams))
    if (c->page_idx == 0) pageParams.push_back(c);
  for (const auto& part : common::container::splitRclByListIndex(input)) {
    if (part->findByType(kRawImage).empty()) part->addReferences(pageImages);
    if (part->findByType(kProcessParams).empty()) part->addReferences(pageParams);
    const int32_t r = locatePageInNewPlace(module, *part, output);
    // The command answers 0 whatever a part gave; a failed part adds fewer
    // images and is named here.
    if (r != 0) {
      const uint32_t listIndex = part->list().Count > 0 ? part->list().List[0].list_idx : 0;
      fs_.log(common::log::level::Warning, "the page of list index {} was not located: {}", listIndex, r);
    }
  }
  return 0;
}

int32_t locatePageInNewPlace(const PageLocationSettings& module, RclHolder& page, RclHolder& output) {
  common::log::function_scope fs_("Bounds: locatePageInNewPlace");
  if (!equalImageSizes(page)) return kNoImage;
  int32_t w = 0, h = 0;
  firstImageSize(page, kRawImage, w, h);
  const auto positions = page.findByType(kDocumentPosition);
  if (positions.empty()) return kNoImage;
  // The containers are copied first: adding to the output may move them
  // when the output is the page's own holder.
  std::vector<TResultContainer> records;
  for (TResultContainer* c : positions) records.push_back(*c);
  int32_t r = 0;
  for (const TResultContainer& record : records) {
    TBoundsResult p{};
    if (!readPosition(&record, p) || p.Width == 0 || p.Height == 0) continue;
    const uint32_t pageIndex = record.page_idx;
    TResultContainer copy{};
    copyResultContainer(&record, pageIndex, &copy);
    copy.page_idx = pageIndex;
    output.addOwned(copy);
    if (p.Angle == 0 && p.Width == w && p.Height == h) {
      fs_.log("Full image Mode");
      for (TResultContainer* c : page.findByType(kRawImage)) {
        TResultContainer image{};
        copyResultContainer(c, pageIndex, &image);
        image.page_idx = pageIndex;
        output.addOwned(image);
      }
      return 0;
    }
    r = locateInNewPlace(module, page, output, kRawImage, p, pageIndex);
    if (r != 0) return r;
    int32_t fw = 0, fh = 0;
    if (!page.findByType(kFlaggedImage).empty() && firstImageSize(page, kFlaggedImage, fw, fh))
      r = locateInNewPlace(module, page, output, kFlaggedImage, scalePositionToImage(p, w, h, fw, fh), pageIndex);
  }
  return r;
}

int32_t locateInNewPlace(const PageLocationSettings& module, RclHolder& page, RclHolder& output, uint32_t resultType,
                         const TBoundsResult& p, uint32_t pageIndex) {
  common::log::function_scope fs_("Bounds: locateInNewPlace");
  if (p.Width < 1 || p.Height < 1) {
    fs_.log(common::log::level::Error, "Error: Invalid bounds result");
    return kNoImage;
  }
  std::vector<TResultContainer*> grey, white;
  const bool fromWhite = greyFromWhite(page, resultType, grey, white);
  const bool device = rclhelp::hasValidDeviceType(page);
  const int32_t strips = std::max(1, module.pageGenerationMode);
  std::vector<TResultContainer> sources;
  for (TResultContainer* c : page.findByType(resultType)) sources.push_back(*c);
  RclHolder added;
  for (const TResultContainer& c : sources) {
    if (fromWhite && isGrey(&c)) continue;
    const TRawImageContainer* raw = rawOf(&c);
    if (raw == nullptr || raw->bmi == nullptr) return kNoImage;
    const cv::Mat source = matFromRawImage(*raw);
    if (source.empty()) return kNoImage;
    if (outsideImage(p, source)) {
      fs_.log(common::log::level::Error, "Error: the position lies outside the image");
      return kNoImage;
    }
    TRawImageContainer* made = rclhelp::createRawImage(p.Width, p.Height, source.channels());
    cv::Mat target = matFromRawImage(*made);
    fs_.log("Start transformation");
    if (p.PerspectiveTr != 0) {
      common::log::function_scope inner_("Bounds: locateInNewPlace PerspectiveTr");
      const auto from = splitQuadIntoStrips(sourceQuad(p), strips);
      const auto to = splitQuadIntoStrips(targetQuad(p), strips);
      for (size_t i = 0; i < from.size(); ++i) {
        const cv::Mat t = cv::getPerspectiveTransform(from[i], to[i]);
        const int32_t x0 = static_cast<int32_t>(to[i][0].x), y0 = static_cast<int32_t>(to[i][0].y);
        const int32_t w = static_cast<int32_t>(to[i][1].x - to[i][0].x + 1);
        const int32_t h = static_cast<int32_t>(to[i][2].y - to[i][1].y + 1);
        const int32_t left = std::max(0, x0), top = std::max(0, y0);
        const int32_t right = std::min(target.cols, x0 + w), bottom = std::min(target.rows, y0 + h);
        if (right <= left || bottom <= top) continue;
        cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -left, 0, 1, -top, 0, 0, 1);
        cv::Mat part = target(cv::Rect(left, top, right - left, bottom - top));
        cv::warpPerspective(source, part, shift * t, part.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar::all(0));
      }
    } else {
      common::log::function_scope inner_("Bounds: locateInNewPlace cvWarpAffine");
      cv::warpAffine(source, target, affineMatrix(p, false), target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                     cv::Scalar::all(0));
    }
    int32_t resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
    if (module.isNeedUpdateDPI && !device) resolution = p.Dpi;
    made->bmi->bmiHeader.biXPelsPerMeter = made->bmi->bmiHeader.biYPelsPerMeter = resolution;
    TResultContainer out{};
    out.result_type = resultType;
    out.light = c.light;
    out.buf_length = 8;
    out.buffer = reinterpret_cast<uint8_t*>(made);
    out.list_idx = c.list_idx;
    out.page_idx = pageIndex;
    output.addOwned(out);
    fs_.log("docformat = {}", p.docFormat);
    fs_.log("dpi = {}", resolution);
  }
  if (fromWhite) rclhelp::addWhiteGrayImages(output);
  return 0;
}

std::vector<std::vector<cv::Point2f>> splitQuadIntoStrips(const std::vector<cv::Point2f>& c, int32_t count) {
  std::vector<std::vector<cv::Point2f>> strips;
  if (c.size() != 4 || count < 1) return strips;
  const cv::Point2f u = (c[1] - c[0]) / static_cast<float>(count);
  const cv::Point2f v = (c[2] - c[3]) / static_cast<float>(count);
  for (int32_t i = 0; i < count; ++i) {
    const float a = static_cast<float>(i), b = static_cast<float>(i + 1);
    strips.push_back({c[0] + a * u, c[0] + b * u, c[3] + b * v, c[3] + a * v});
  }
  return strips;
}

int32_t mapPointsIntoDocument(RclHolder& input) {
  common::log::function_scope fs_("Bounds: mapPointsIntoDocument");
  RclHolder h(input);
  if (h.list().Count == 0) return kNoImage;
  if (!equalImageSizes(h)) return kNoImage;
  const auto positions = h.findByType(kDocumentPosition);
  TBoundsResult p{};
  if (positions.empty() || !readPosition(positions.front(), p) || p.Width == 0 || p.Height == 0) return kNoImage;
  std::vector<int32_t*> points;
  for (TResultContainer* c : h.findByType(kPoint))
    if (c->buffer != nullptr) points.push_back(reinterpret_cast<int32_t*>(c->buffer));
  if (points.empty()) return 0;
  const cv::Mat t = cv::getPerspectiveTransform(sourceQuad(p), targetQuad(p));
  std::vector<cv::Point2f> from, to;
  for (int32_t* xy : points) {
    int32_t v[2];
    std::memcpy(v, xy, sizeof(v));
    from.emplace_back(static_cast<float>(v[0]), static_cast<float>(v[1]));
  }
  cv::perspectiveTransform(from, to, t);
  for (size_t i = 0; i < points.size(); ++i) {
    const int32_t v[2] = {static_cast<int32_t>(to[i].x), static_cast<int32_t>(to[i].y)};
    std::memcpy(points[i], v, sizeof(v));
  }
  return 0;
}

}  // namespace docloc
