#include "korvane/videodetect/VideoDetection.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "korvane/KorvaneLog.h"

namespace fullvideosensor {
namespace {

// Half size and back: the detector's noise filter. `down` and `up` are
// kept by the caller so that frames of one size reuse their memory.
void Blur(const cv::Mat& image, cv::Mat& down, cv::Mat& up) {
  cv::pyrDown(image, down);
  cv::pyrUp(down, up, image.size());
}

DocumentPosition WholeFrame(cv::Point2f c0, cv::Point2f c1, cv::Point2f c2, cv::Point2f c3, int32_t docType) {
  DocumentPosition p;
  p.corners[0] = c0;
  p.corners[1] = c1;
  p.corners[2] = c2;
  p.corners[3] = c3;
  p.angle = 0;
  p.area = 1.0f;
  p.docType = docType;
  return p;
}

}  // namespace

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string_view DocumentStatusIntName(int32_t value) {
  switch (value) {
    case eDS_BadImage: return "eDS_BadImage";
    case eDS_DocumentAbsent: return "eDS_DocumentAbsent";
    case eDS_DocumentMoving: return "eDS_DocumentMoving";
    case eDS_DocumentFix: return "eDS_DocumentFix";
    case eDS_DocumentFixWait: return "eDS_DocumentFixWait";
    case eDS_DocumentPresent: return "eDS_DocumentPresent";
    default: return "<unknown>";
  }
}

std::string_view DocumentStatusName(int32_t value) {
  switch (value) {
    case eDocSt_NotReady: return "eDocSt_NotReady";
    case eDocSt_Ready: return "eDocSt_Ready";
    case eDocSt_MovingReady: return "eDocSt_MovingReady";
    case eDocSt_UnknownDocPresent: return "eDocSt_UnknownDocPresent";
    default: return "<unknown>";
  }
}

std::string_view VideoImageTypeName(int32_t value) {
  switch (value) {
    case eIM_ImageOriginalIR: return "eIM_ImageOriginalIR";
    case eIM_ImageOriginalWHITE: return "eIM_ImageOriginalWHITE";
    case eIM_ImageDiffIR: return "eIM_ImageDiffIR";
    case eIM_ImageOriginalTR: return "eIM_ImageOriginalTR";
    default: return "<unknown>";
  }
}

void VideoDetectionParameter::resetVideoParameters() {
  readerOpenThreshold = 20;
  readerOpenPercent = 5;
  stillChangeLimit = 0.02;
  presentChangeLimit = 0.06;
  presentChangeLimitAlt = 0.06;
  waitingTimeMs = 250;
  binarizationThreshold = 15;
  cropCheckThreshold = 30;
  cropCheckMinFraction = 0.15f;
  changeThreshold = 40;
  darkFrameFraction = 0.03f;
  presenceFraction = 0.09f;
  stillCountdown = 3;
  stillFramesWide = 3;
  stillFramesNarrow = 1;
}

int32_t RotatedCrop(const cv::Mat& image, cv::Point2f centre, cv::Size size, float angle, cv::Mat& out) {
  if (image.empty() || size.width <= 0 || size.height <= 0) return 1;
  cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
  const cv::Rect box = cv::RotatedRect(centre, cv::Size2f(image.size()), angle).boundingRect();
  const cv::Rect cut(box.width / 2 - size.width / 2, box.height / 2 - size.height / 2, size.width, size.height);
  if (cut.x < 0 || cut.y < 0 || cut.x + cut.width > box.width || cut.y + cut.height > box.height) return 1;
  // Only the cut is warped: the turned image's pixels inside it are the
  // same as those of the whole turned image.
  m.at<double>(0, 2) += box.width / 2.0 - centre.x - cut.x;
  m.at<double>(1, 2) += box.height / 2.0 - centre.y - cut.y;
  cv::warpAffine(image, out, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return 0;
}

VideoDetection::VideoDetection(float kResolution) : m_kResolution(kResolution) {}

void VideoDetection::setMode(cv::Size size) {
  if (size == m_frameSize) return;
  m_frameSize = size;
  m_docStatus = eDocSt_NotReady;
  m_docStatusInt = eDS_DocumentFix;
  m_savedRect = cv::RotatedRect(cv::Point2f(0, 0), cv::Size2f(0, 0), 0);
  m_savedResult = DocumentPosition{};
  m_result = DocumentPosition{};
  m_published = DocumentPosition{};
  if (m_ppm.load() == 0) {
    // Without a reader's field of view the common one stands; a zero width
    // would make the resolution infinite.
    const float k = m_kResolution > 0 ? m_kResolution : kDefaultKResolution;
    m_ppm = static_cast<int32_t>(static_cast<float>(size.width) / k);
  }
  updatePixelTwins(m_ppm.load());
  m_current = cv::Mat::zeros(size, CV_32FC1);
  m_background = cv::Mat::zeros(size, CV_32FC1);
  m_previous = cv::Mat::zeros(size, CV_8UC1);
  m_reference = cv::Mat::zeros(size, CV_8UC1);
}

int32_t VideoDetection::analyzeFrame(const cv::Mat& image, const cv::Mat& secondImage, int32_t imageType) {
  korvane::Log("document status internal: {}", DocumentStatusIntName(m_docStatusInt));
  if (image.empty() || image.type() != CV_8UC1 || image.cols < 2 || image.rows < 2) {
    korvane::LogAt(common::log::level::Error, "VideoDetection::analyzeFrame: not an 8-bit grey frame");
    return 1;
  }
  setMode(image.size());
  Blur(image, m_scratchDown, m_blurred);
  const cv::Mat& blurred = m_blurred;
  blurred.convertTo(m_current, CV_32F);

  if (m_docStatusInt == eDS_DocumentFix && imageType == eIM_ImageDiffIR) {
    checkObjectPresenceFast();
    blurred.copyTo(m_reference);
    detectDocument(m_reference);
  } else if (imageType != m_lastImageType) {
    korvane::Log("init first state");
    blurred.copyTo(m_previous);
    m_lastImageType = imageType;
    if (m_docStatusInt == eDS_DocumentPresent) {
      const int32_t hr = checkMoving();
      if (hr != 0) {
        m_docStatusInt = eDS_DocumentMoving;
        korvane::Log("checkMoving hr!=0");
        return hr;
      }
      blurred.copyTo(m_reference);
    }
    m_sameLight = true;
    return 0;
  } else {
    m_sameLight = true;
    const int32_t hr = checkMoving();
    if (hr != 0) {
      m_docStatusInt = eDS_DocumentMoving;
      korvane::Log("checkMoving hr!=0");
      return hr;
    }
    cv::Mat& bright = m_scratchF;
    cv::threshold(m_current, bright, changeThreshold, 1.0, cv::THRESH_BINARY);
    if (cv::sum(bright)[0] / static_cast<double>(m_current.total()) < darkFrameFraction)
      cv::accumulateWeighted(m_current, m_background, 0.5);
    blurred.copyTo(m_previous);
    m_lastImageType = imageType;
  }

  switch (m_docStatusInt) {
    case eDS_DocumentAbsent: m_docStatus = eDocSt_NotReady; break;
    case eDS_DocumentMoving:
      m_stateTimeMs = SteadyNowMs();
      m_docStatus = eDocSt_MovingReady;
      break;
    case eDS_DocumentFix: m_docStatus = eDocSt_MovingReady; break;
    case eDS_DocumentFixWait:
      if (SteadyNowMs() - m_stateTimeMs.load() < waitingTimeMs) {
        m_docStatus = eDocSt_MovingReady;
        korvane::Log("waiting time: {}ms", waitingTimeMs);
      } else {
        m_docStatusInt = eDS_DocumentPresent;
        const int32_t t = m_result.docType;
        m_docStatus = (t == 0 || t == 1 || t == 2 || t == kDocTypeUnlisted) ? eDocSt_Ready : eDocSt_UnknownDocPresent;
        const cv::Mat& second = (secondImage.size() == image.size() && secondImage.type() == CV_8UC1) ? secondImage
                                                                                                       : image;
        Blur(second, m_scratchDown, m_scratch8);
        m_scratch8.copyTo(m_reference);
      }
      break;
    case eDS_DocumentPresent: break;
    default: m_docStatus = eDocSt_NotReady; break;
  }
  korvane::Log("document status: {}", DocumentStatusName(m_docStatus));
  korvane::Log("document status internal: {}", DocumentStatusIntName(m_docStatusInt));
  return 0;
}

int32_t VideoDetection::checkMoving() {
  const bool confirmed = m_docStatusInt == eDS_DocumentPresent && m_rect.size.width != 0;
  const cv::Mat& ref = confirmed ? m_reference : m_previous;
  if (ref.rows != m_current.rows || ref.cols != m_current.cols || ref.channels() != m_current.channels()) return 0;
  cv::Mat& refF = m_scratchF;
  cv::Mat& work = m_scratchF2;
  ref.convertTo(refF, CV_32F);
  cv::subtract(m_current, refF, work);
  const double pixelThreshold = m_sameLight ? 25 : 50;
  if (confirmed) {
    cv::Mat crop;
    const int32_t r = RotatedCrop(work, m_rect.center,
                                  cv::Size(static_cast<int32_t>(m_rect.size.width),
                                           static_cast<int32_t>(m_rect.size.height)),
                                  m_rect.angle, crop);
    if (r != 0) return r;
    crop.copyTo(work);
  }
  const double m = std::clamp(cv::mean(work)[0], -50.0, 50.0);
  work -= m;
  cv::Mat& mask = m_scratch8;
  cv::convertScaleAbs(work, mask);
  cv::threshold(mask, mask, pixelThreshold, 255, cv::THRESH_BINARY);
  if (confirmed && m_result.docType == kDocTypeId3) {
    // Only the top strip and the upper parts of the side strips count: the
    // document's lower part is where a hand holds a booklet open.
    const int32_t cols = mask.cols, rows = mask.rows;
    const int32_t y = static_cast<int32_t>(0.07 * rows);
    // The inner rectangle reaches down to the mask's last row: its height is
    // cut there, one row short of rows - 0.07 rows + 1, which would pass the
    // mask's end on every document and make every ID-3 read as moving.
    const cv::Rect inner(static_cast<int32_t>(0.07 * cols), y, static_cast<int32_t>(0.86 * cols),
                         std::min(static_cast<int32_t>(rows - 0.07 * rows + 1), rows - y));
    const cv::Rect lower(0, rows / 2, cols, rows / 2);
    for (const cv::Rect& r : {inner, lower}) {
      if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > cols || r.y + r.height > rows) {
        korvane::Log("ID3 doc cropping failed - crop area incorrect (mat [{}x{}], rect [{}:{} {}:{}])", cols, rows,
                     r.x, r.y, r.width, r.height);
        return 12;
      }
      mask(r).setTo(0);
    }
  }
  const double k = mask.total() > 0 ? cv::countNonZero(mask) / static_cast<double>(mask.total()) : 0.0;
  korvane::Log("kChange Full - {}", k);
  if (!confirmed) {
    if (k > stillChangeLimit) {
      m_docStatusInt = eDS_DocumentMoving;
      if (detectMode.load() == 8) checkObjectPresenceFast();
      stillCountdown = m_current.cols < 1501 ? stillFramesNarrow : stillFramesWide;
    } else {
      bool toFix = false;
      if (m_docStatusInt == eDS_DocumentMoving) {
        if (stillCountdown == 0)
          toFix = true;
        else
          --stillCountdown;
      } else if (m_docStatusInt != eDS_DocumentAbsent) {
        toFix = true;
      }
      if (toFix) {
        m_docStatusInt = eDS_DocumentFix;
        m_previous.copyTo(m_reference);
        korvane::Log("m_docStatusInt = eDS_DocumentFix");
      }
    }
  } else {
    double limit = presentChangeLimit;
    if (m_sameLight) limit /= 2;
    if (k > limit) {
      m_docStatusInt = eDS_DocumentMoving;
      m_rect = cv::RotatedRect(cv::Point2f(0, 0), cv::Size2f(0, 0), 0);
      korvane::Log("m_docStatusInt = eDS_DocumentMoving");
    }
  }
  return 0;
}

void VideoDetection::checkObjectPresenceFast() {
  cv::Mat& work = m_scratchF;
  cv::Mat& mask = m_scratchF2;
  cv::subtract(m_current, m_background, work);
  cv::threshold(work, mask, changeThreshold, 1.0, cv::THRESH_BINARY);
  if (cv::sum(mask)[0] / static_cast<double>(mask.total()) < presenceFraction) {
    m_rect = cv::RotatedRect(cv::Point2f(0, 0), cv::Size2f(0, 0), 0);
    m_docStatusInt = eDS_DocumentAbsent;
    korvane::Log("m_docStatusInt = eDS_DocumentAbsent");
  }
}

void VideoDetection::detectDocument(const cv::Mat& image) {
  if (m_docStatus == eDocSt_Ready) return;
  cv::Mat& diff = m_scratchF;
  cv::Mat& work = m_scratch8;
  cv::subtract(m_current, m_background, diff);
  cv::threshold(diff, diff, binarizationThreshold, 255, cv::THRESH_BINARY);
  diff.convertTo(work, CV_8U);
  bool matched = false;
  if (analyzeContour(work, m_ppm.load(), m_rect, m_result, matched) != 0) return;
  m_published = m_result;
  cv::Mat crop;
  if (RotatedCrop(image, m_rect.center,
                  cv::Size(static_cast<int32_t>(m_rect.size.width), static_cast<int32_t>(m_rect.size.height)),
                  m_rect.angle, crop) != 0 ||
      crop.empty())
    return;
  cv::Mat bright;
  cv::threshold(crop, bright, cropCheckThreshold, 1, cv::THRESH_BINARY);
  if (cv::sum(bright)[0] / static_cast<double>(crop.rows * crop.cols) < cropCheckMinFraction) {
    const auto w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
    m_published = WholeFrame({0, h}, {0, 0}, {w, 0}, {w, h}, kDocTypeUnknown);
  }
  m_savedRect = m_rect;
  m_savedResult = m_result;
  m_docStatusInt = eDS_DocumentFixWait;
  korvane::Log("m_docStatusInt = eDS_DocumentFixWait");
}

int32_t VideoDetection::getState(VideoDetectionState& out) const {
  out.statusInt = m_docStatusInt;
  out.status = m_docStatus;
  out.position = WholeFrame({0, 1}, {0, 0}, {1, 0}, {1, 1}, 0);
  const int32_t mode = detectMode.load();
  if ((m_docStatus == eDocSt_Ready || m_docStatus == eDocSt_UnknownDocPresent) && (mode == 0 || mode == 1 || mode == 8) &&
      m_frameSize.width > 0 && m_frameSize.height > 0) {
    DocumentPosition p = m_published;
    bool inRange = true;
    for (auto& c : p.corners) {
      c.x /= static_cast<float>(m_frameSize.width);
      c.y /= static_cast<float>(m_frameSize.height);
      if (c.x < -3 || c.x > 3 || c.y < -3 || c.y > 3) inRange = false;
    }
    out.position = inRange ? p : WholeFrame({0, 0}, {1, 0}, {1, 1}, {0, 1}, 0);
  }
  const auto& c = out.position.corners;
  korvane::Log("DocType = {}, Corners - ({};{}) ({};{}) ({};{}) ({};{}) Angle - {} DocState - {}",
               out.position.docType, static_cast<int32_t>(c[0].x * 100), static_cast<int32_t>(c[0].y * 100),
               static_cast<int32_t>(c[1].x * 100), static_cast<int32_t>(c[1].y * 100),
               static_cast<int32_t>(c[2].x * 100), static_cast<int32_t>(c[2].y * 100),
               static_cast<int32_t>(c[3].x * 100), static_cast<int32_t>(c[3].y * 100), out.position.angle,
               DocumentStatusName(out.status));
  return 0;
}

}  // namespace fullvideosensor
