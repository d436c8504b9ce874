// The transformation corrector: model fits with the choice of the base
// channel, preparation of a correction mode, corrections and its record.
#include "calibration/geometry/RTransCorrector.h"

#include <algorithm>
#include <limits>

#include <opencv2/core.hpp>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/QuadWarp.h"
#include "dochelpers/imageops/RawImages.h"

namespace calibration {

const char* correctionModeName(int32_t mode) {
  switch (mode) {
    case kResolution: return "Resolution";
    case kDistortion: return "Distortion";
    case kChromatic: return "Chromatic";
    case kDistortionAndChromatic: return "DistortionAndChromatic";
    default: return "";
  }
}

const char* channelName(int32_t channel) {
  switch (channel) {
    case kBlue: return "Blue";
    case kGreen: return "Green";
    case kRed: return "Red";
    default: return "Ideal";
  }
}

RTransModel& RTransCorrector::distortionModelOf(int32_t channel) {
  return channel == kBlue ? blueModel : channel == kRed ? redModel : greenModel;
}
const RTransModel& RTransCorrector::distortionModelOf(int32_t channel) const {
  return channel == kBlue ? blueModel : channel == kRed ? redModel : greenModel;
}

void RTransCorrector::setImage(int32_t channel, const cv::Mat& image) {
  if (image.empty()) return;
  cv::Mat* target = channel == kBlue ? &blueImage : channel == kGreen ? &greenImage : channel == kRed ? &redImage
                                                                                                      : &greyImage;
  *target = image.clone();
  imageWidth = image.cols;
  imageHeight = image.rows;
}

void RTransCorrector::releaseImages() {
  greenImage.release();
  redImage.release();
  blueImage.release();
  greyImage.release();
}


std::vector<int32_t> RTransCorrector::chooseBaseChannelOrder() const {
  struct Entry {
    float sum;
    int32_t channel;
    int32_t tie;
  };
  auto sum = [this](const NodeGrid& g) {
    return g.minX() + g.minY() + (static_cast<float>(imageWidth) - g.maxX()) +
           (static_cast<float>(imageHeight) - g.maxY());
  };
  std::vector<Entry> e = {{sum(greenGrid), kGreen, 0}, {sum(redGrid), kRed, 1}, {sum(blueGrid), kBlue, 2}};
  std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) {
    return a.sum < b.sum || (a.sum == b.sum && a.tie < b.tie);
  });
  return {e[0].channel, e[1].channel, e[2].channel};
}

int32_t RTransCorrector::calibrateModels(const std::vector<cv::Point2f>& G, const std::vector<cv::Point2f>& R,
                                         const std::vector<cv::Point2f>& B, int32_t w, int32_t h) {
  logInfo("RTransCorrector::calibrateModels: Calibrate CHROM Models process...");
  modelA.cellCheck = modelB.cellCheck = true;
  const cv::Size size(w, h);
  int32_t base = kGreen;
  if (noChessMode) {
    logInfo("Red -> Green ...initCalibrateData process, glShift_RG({}, {})", shiftRG.x, shiftRG.y);
    double gain = 0.0;
    modelA.channel = kRed;
    modelA.globalShift = shiftRG;
    initCalibrateData(modelA, G, R, size, 1e-12, gain);
    logInfo("Blue -> Green ...initCalibrateData process, glShift_BG({}, {})", shiftBG.x, shiftBG.y);
    modelB.channel = kBlue;
    modelB.globalShift = shiftBG;
    initCalibrateData(modelB, G, B, size, 1e-12, gain);
    dataVersion = kNoChessDataVersion;
  } else {
    const std::vector<int32_t> order = chooseBaseChannelOrder();
    int64_t bestCount = static_cast<int64_t>(B.size());
    size_t bestPosition = 0;
    RTransModel savedA, savedB;
    for (size_t i = 0; i < order.size(); ++i) {
      const int32_t f = order[i];
      logInfo("Try calibrate by BaseChannel = {}", channelName(f));
      if (f == kBlue) {
        logInfo("Red -> Blue ...initCalibrateData process");
        modelA.channel = kRed;
        initCalibrateData(modelA, B, R, size, 0.25);
        logInfo("Green -> Blue ...initCalibrateData process");
        modelB.channel = kGreen;
        initCalibrateData(modelB, B, G, size, 0.25);
      } else if (f == kGreen) {
        logInfo("Red -> Green ...initCalibrateData process");
        modelA.channel = kRed;
        initCalibrateData(modelA, G, R, size, 0.25);
        logInfo("Blue -> Green ...initCalibrateData process");
        modelB.channel = kBlue;
        initCalibrateData(modelB, G, B, size, 0.25);
      } else {
        logInfo("Green -> Red ...initCalibrateData process");
        modelA.channel = kGreen;
        initCalibrateData(modelA, R, G, size, 0.25);
        logInfo("Blue -> Red ...initCalibrateData process");
        modelB.channel = kBlue;
        initCalibrateData(modelB, R, B, size, 0.25);
      }
      clearMaps(modelA);
      clearMaps(modelB);
      int32_t errorsA = 0, errorsB = 0;
      if (prepareMaps(modelA, w, h, &errorsA) != 0 || prepareMaps(modelB, w, h, &errorsB) != 0) continue;
      const int64_t n = static_cast<int64_t>(errorsA) + errorsB;
      logInfo("Check quality {} BaseChannel... ErrorsCount = {}", channelName(f), static_cast<long long>(n));
      if (n == 0) {
        logInfo("Choose {} channel as BaseChannel", channelName(f));
        clearMaps(modelA);
        clearMaps(modelB);
        chromaticBase = static_cast<int16_t>(f);
        return f;
      }
      if (n < bestCount) {
        bestCount = n;
        bestPosition = i;
        copyParameters(savedA, modelA);
        copyParameters(savedB, modelB);
      }
    }
    base = order[bestPosition];
    copyParameters(modelA, savedA);
    copyParameters(modelB, savedB);
    clearMaps(modelA);
    clearMaps(modelB);
  }
  logInfo("Choose {} channel as BaseChannel", channelName(base));
  return base;
}

int32_t RTransCorrector::calibrateModels(const std::vector<cv::Point2f>& ideal, const std::vector<cv::Point2f>& base,
                                         int32_t w, int32_t h) {
  if (ideal.empty() || base.empty()) return 2;
  logInfo("RTransCorrector::calibrateModels: Calibrate DIST MODEL process...");
  distortionBase = chromaticBase;
  greenModel.channel = chromaticBase;
  const int32_t fit = initCalibrateData(greenModel, ideal, base, cv::Size(w, h), 1.0);
  if (fit != 0) return fit;
  if (nodeMode == 3) {
    if (const int32_t c = copyParameters(redModel, greenModel); c != 0) return c;
    if (const int32_t c = copyParameters(blueModel, greenModel); c != 0) return c;
  }
  imageWidth = w;
  imageHeight = h;
  return 0;
}

namespace {

struct Margins {
  int32_t left, top, right, bottom;
};
Margins marginsOf(const RTransModel& m) { return {m.cropLeft, m.cropTop, m.cropRight, m.cropBottom}; }
void setMargins(RTransModel& m, const Margins& g) {
  m.cropLeft = g.left;
  m.cropTop = g.top;
  m.cropRight = g.right;
  m.cropBottom = g.bottom;
}
Margins largest(const Margins& a, const Margins& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
double cropScaleOf(Margins m, int32_t w, int32_t h) {
  fitCropToAspect(w, h, m.left, m.top, m.right, m.bottom);
  const int32_t inner = w - m.left - m.right;
  return inner > 0 ? static_cast<double>(w) / inner : 1.0;
}

}  // namespace

int32_t RTransCorrector::setCorrectionMode(int32_t mode, int32_t w, int32_t h) {
  std::lock_guard<std::mutex> guard(lock_);
  int32_t errors = 0;
  // A single-grid calibration holds only the distortion model of its base
  // channel, which serves every mode (hasModelsFor, and one-channel images
  // whatever the mode): the chromatic modes prepare that model instead of
  // failing on the chromatic models it never fitted and leaving it without
  // maps.
  if (nodeMode != 3 && (mode == kChromatic || mode == kDistortionAndChromatic)) mode = kDistortion;
  switch (mode) {
    case kDistortion: {
      clearMaps(modelA);
      clearMaps(modelB);
      const int32_t result = prepareMaps(distortionModelOf(distortionBase), w, h, &errors);
      for (RTransModel* m : {&greenModel, &redModel, &blueModel})
        if (m != &distortionModelOf(distortionBase)) clearMaps(*m);
      return result;
    }
    case kChromatic: {
      modelA.cellCheck = modelB.cellCheck = true;
      if (const int32_t c = prepareMaps(modelA, w, h, &errors); c != 0) return c;
      if (const int32_t c = prepareMaps(modelB, w, h, &errors); c != 0) return c;
      recomputeCrop(modelA);
      recomputeCrop(modelB);
      const Margins m = largest(marginsOf(modelA), marginsOf(modelB));
      setMargins(modelA, m);
      setMargins(modelB, m);
      cropScale = cropScaleOf(m, w, h);
      clearMaps(greenModel);
      clearMaps(redModel);
      clearMaps(blueModel);
      return 0;
    }
    case kDistortionAndChromatic: {
      if (const int32_t c = prepareMaps(modelA, w, h, &errors); c != 0) return c;
      if (const int32_t c = prepareMaps(modelB, w, h, &errors); c != 0) return c;
      RTransModel& base = distortionModelOf(chromaticBase);
      if (const int32_t c = prepareMaps(base, w, h, &errors); c != 0) return c;
      for (RTransModel* m : {&greenModel, &redModel, &blueModel}) {
        if (m == &base) continue;
        // Each distortion model keeps its own channel code: the copy brings
        // the base's fit and maps, not the code of the channel it stands for.
        const int16_t channel = m->channel;
        if (const int32_t c = copyParameters(*m, base); c != 0) return c;
        if (const int32_t c = copyMaps(*m, base); c != 0) return c;
        m->channel = channel;
      }
      if (const int32_t c = composeMaps(distortionModelOf(modelA.channel), modelA); c != 0) return c;
      if (const int32_t c = composeMaps(distortionModelOf(modelB.channel), modelB); c != 0) return c;
      recomputeCrop(greenModel);
      recomputeCrop(redModel);
      recomputeCrop(blueModel);
      const Margins m = largest(largest(marginsOf(greenModel), marginsOf(redModel)), marginsOf(blueModel));
      setMargins(greenModel, m);
      setMargins(redModel, m);
      setMargins(blueModel, m);
      cropScale = cropScaleOf(m, w, h);
      // A raw frame of a chromatic-then-distortion calibration goes through
      // A and B before the distortion (correctRawImage), and hasMapsFor asks
      // for their maps: they are kept then, instead of being dropped so that
      // every such frame failed and every call prepared the mode again. They
      // get the common margins that Chromatic gives them, so that a later
      // Chromatic correction of that size, which finds them prepared, trims
      // as after its own preparation.
      if (chromaticThenDistortion) {
        recomputeCrop(modelA);
        recomputeCrop(modelB);
        const Margins chromatic = largest(marginsOf(modelA), marginsOf(modelB));
        setMargins(modelA, chromatic);
        setMargins(modelB, chromatic);
      } else {
        clearMaps(modelA);
        clearMaps(modelB);
      }
      return 0;
    }
    default: return 0;
  }
}

bool RTransCorrector::hasModelsFor(int32_t mode) const {
  if (nodeMode != 3) return distortionModelOf(distortionBase).fitted();
  switch (mode) {
    case kDistortion: return distortionModelOf(distortionBase).fitted();
    case kChromatic: return modelA.fitted() && modelB.fitted();
    case kDistortionAndChromatic:
      return greenModel.fitted() && redModel.fitted() && blueModel.fitted() &&
             (!chromaticThenDistortion || (modelA.fitted() && modelB.fitted()));
    default: return true;
  }
}

bool RTransCorrector::hasMapsFor(int32_t mode) const {
  auto ok = [](const RTransModel& m) { return m.fitted() && m.mapsPresent(); };
  if (nodeMode != 3) return ok(distortionModelOf(distortionBase));
  switch (mode) {
    case kDistortion: return ok(distortionModelOf(distortionBase));
    case kChromatic: return ok(modelA) && ok(modelB);
    case kDistortionAndChromatic:
      return ok(greenModel) && ok(redModel) && ok(blueModel) &&
             (!chromaticThenDistortion || (ok(modelA) && ok(modelB)));
    default: return true;
  }
}

int32_t RTransCorrector::correctImage(int32_t mode, cv::Mat& image) const {
  if (image.empty()) return 2;
  if (image.channels() == 1) {
    // A grey image takes the green distortion model, which holds the base
    // channel's fit. Distortion mode prepares only the model of the
    // distortion base channel (the same fit in a colour calibration) and
    // drops the others' maps: there the grey image takes that model, as
    // every plane of a colour image does, instead of failing on green's
    // missing maps when the base is blue or red. Chromatic mode of a colour
    // calibration prepares no distortion map at all: a grey image, which has
    // no channels to align, answers the warp's 4 there.
    const RTransModel& m = mode == kDistortion ? distortionModelOf(distortionBase) : greenModel;
    cv::Mat out;
    const int32_t c = warpQuadsThreaded(image, m, out);
    if (c == 0) out.copyTo(image);
    return c;
  }
  if (image.channels() != 3) return 2;
  if (mode != kDistortion && mode != kChromatic && mode != kDistortionAndChromatic) return 0;
  // A single-grid calibration corrects the planes of a colour image with its
  // one distortion model in every mode, as setCorrectionMode prepares it.
  if (nodeMode != 3) mode = kDistortion;
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  if (mode == kChromatic) {
    // The channel codes come with the loaded record: a pair that does not
    // name the two planes besides the base's has no plane to correct.
    if (!chromaticPairValid() || chromaticBase < 0 || chromaticBase > 2) return 2;
    cv::Mat a;
    const int32_t ca = warpQuadsThreaded(planes[modelA.channel], modelA, a);
    if (ca != 0) return ca;
    cv::Mat b;
    const int32_t cb = warpQuadsThreaded(planes[modelB.channel], modelB, b);
    planes[modelA.channel] = a;
    if (cb == 0) planes[modelB.channel] = b;
    cv::Mat trimmed;
    trimEdges(modelA, planes[chromaticBase], trimmed);
    planes[chromaticBase] = trimmed;
    cv::merge(planes, image);
    return cb;
  }
  std::vector<cv::Mat> out(3);
  for (int32_t p = 0; p < 3; ++p) {
    const RTransModel& m = mode == kDistortion ? distortionModelOf(distortionBase) : distortionModelOf(p);
    const int32_t c = warpQuadsThreaded(planes[p], m, out[p]);
    if (c != 0) return c;
  }
  cv::merge(out, image);
  return 0;
}

bool RTransCorrector::chromaticPairValid() const {
  const int32_t a = modelA.channel, b = modelB.channel, base = chromaticBase;
  return a != b && a != base && b != base && a >= 0 && a <= 2 && b >= 0 && b <= 2;
}

namespace {
// Plane order of a raw frame and the channel each carries.
constexpr int32_t kPlaneChannel[4] = {kRed, kGreen, kGreen, kBlue};
}  // namespace

int32_t RTransCorrector::correctRawDistortion(const std::vector<cv::Mat>& planes, int32_t channel,
                                              RawPlanes& frame) const {
  for (const cv::Mat& p : planes)
    if (p.empty()) return 2;
  const RTransModel& m = distortionModelOf(channel);
  for (int32_t i = 0; i < 4; ++i) {
    cv::Mat out;
    const int32_t c = warpQuadsThreaded(planes[i], m, out);
    if (c != 0) return c;
    copyMatToRawImage(out, &frame.planes[i]);
  }
  return 0;
}

int32_t RTransCorrector::correctRawChromatic(const std::vector<cv::Mat>& planes, RawPlanes& frame) const {
  if (!chromaticPairValid()) return 0;
  auto modelFor = [this](int32_t channel) -> const RTransModel& {
    return modelA.channel == channel ? modelA : modelB;
  };
  static const int32_t kOrder[3][4] = {{1, 2, 0, -1}, {3, 0, -1, -1}, {1, 2, 3, -1}};
  // Base blue: greens, red, then the blue plane trimmed; base green: blue,
  // red, then both greens trimmed; base red: greens, blue, then red trimmed.
  const int32_t* order = kOrder[chromaticBase == kBlue ? 0 : chromaticBase == kGreen ? 1 : 2];
  for (int32_t k = 0; k < 4 && order[k] >= 0; ++k) {
    const int32_t i = order[k];
    cv::Mat out;
    const int32_t c = warpQuadsThreaded(planes[i], modelFor(kPlaneChannel[i]), out);
    if (c != 0) return c;
    copyMatToRawImage(out, &frame.planes[i]);
  }
  if (modelA.cropLeft > 0 || modelA.cropTop > 0 || modelA.cropRight > 0 || modelA.cropBottom > 0) {
    for (int32_t i = 0; i < 4; ++i) {
      if (kPlaneChannel[i] != chromaticBase) continue;
      cv::Mat out;
      trimEdges(modelA, planes[i], out);
      copyMatToRawImage(out, &frame.planes[i]);
    }
  }
  return 0;
}

int32_t RTransCorrector::correctRawChromaticUntrimmed(const std::vector<cv::Mat>& planes,
                                                      std::vector<cv::Mat>& out) const {
  out.assign(4, cv::Mat());
  if (!chromaticPairValid()) return 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (kPlaneChannel[i] == chromaticBase) {
      out[i] = planes[i].clone();
      continue;
    }
    const RTransModel& m = modelA.channel == kPlaneChannel[i] ? modelA : modelB;
    const int32_t c = warpQuadsThreaded(planes[i], m, out[i]);
    if (c != 0) return c;
  }
  return 0;
}

int32_t RTransCorrector::correctRawImage(int32_t mode, RawPlanes* frame) const {
  if (frame == nullptr || !hasModelsFor(mode)) return 2;
  std::vector<cv::Mat> planes(4);
  for (int32_t i = 0; i < 4; ++i) {
    planes[i] = matViewOfRawImage(&frame->planes[i]);
    if (planes[i].empty()) return 2;
  }
  // A single-grid calibration: its one distortion model for every mode.
  if (nodeMode != 3 && (mode == kChromatic || mode == kDistortionAndChromatic)) mode = kDistortion;
  switch (mode) {
    case kDistortion: return correctRawDistortion(planes, distortionBase, *frame);
    case kChromatic: return correctRawChromatic(planes, *frame);
    case kDistortionAndChromatic: {
      if (chromaticThenDistortion) {
        std::vector<cv::Mat> middle;
        if (const int32_t c = correctRawChromaticUntrimmed(planes, middle); c != 0) return c;
        // A pair of chromatic models that names no two planes corrects none:
        // the frame still gets the distortion correction of its planes
        // rather than an error for the empty set.
        if (!chromaticPairValid()) middle = planes;
        return correctRawDistortion(middle, distortionBase, *frame);
      }
      for (int32_t i = 0; i < 4; ++i) {
        cv::Mat out;
        const int32_t c = warpQuadsThreaded(planes[i], distortionModelOf(kPlaneChannel[i]), out);
        if (c != 0) return c;
        copyMatToRawImage(out, &frame->planes[i]);
      }
      return 0;
    }
    default: return 0;
  }
}

namespace {
int16_t saturate16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}
}  // namespace

int32_t serializeMatrix(IBaseStream& stream, cv::Mat& matrix, int32_t rows, int32_t cols, int32_t channels) {
  int16_t r = saturate16(matrix.rows), c = saturate16(matrix.cols), ch = saturate16(matrix.channels());
  if (matrix.empty()) r = c = ch = 0;
  stream.value(r);
  stream.value(c);
  stream.value(ch);
  if (stream.failed() || r != rows || c != cols || ch != channels) return 1;
  if (matrix.rows != rows || matrix.cols != cols || matrix.type() != CV_64FC(channels))
    matrix = cv::Mat::zeros(rows, cols, CV_64FC(channels));
  for (int32_t y = 0; y < rows; ++y) {
    double* row = matrix.ptr<double>(y);
    for (int32_t k = 0; k < cols * channels; ++k) {
      float v = static_cast<float>(row[k]);
      stream.value(v);
      row[k] = v;
    }
  }
  return stream.failed() ? 1 : 0;
}

int32_t serializeModel(IBaseStream& stream, RTransModel& model) {
  if (const int32_t c = serializeMatrix(stream, model.cameraMatrix, 3, 3, 1); c != 0) return c;
  if (const int32_t c = serializeMatrix(stream, model.distCoeffs, 1, 14, 1); c != 0) return c;
  if (const int32_t c = serializeMatrix(stream, model.rvec, 1, 1, 3); c != 0) return c;
  if (const int32_t c = serializeMatrix(stream, model.tvec, 1, 1, 3); c != 0) return c;
  int16_t h = saturate16(model.calibrationHeight), w = saturate16(model.calibrationWidth);
  int16_t channel = model.channel;
  stream.value(h);
  stream.value(w);
  stream.value(channel);
  if (stream.failed()) return 1;
  if (stream.reading()) {
    model.calibrationHeight = h;
    model.calibrationWidth = w;
    model.channel = channel;
  }
  return 0;
}

int32_t RTransCorrector::serializeCorrector(IBaseStream& stream) {
  int16_t version = dataVersion, mode = nodeMode, base = chromaticBase;
  stream.value(version);
  stream.value(mode);
  stream.value(base);
  if (version > 1) {
    stream.value(chromaticThenDistortion);
    stream.value(distortionBase);
  }
  if (stream.failed()) return 1;
  const bool reading = stream.reading();
  auto working = [reading](const RTransModel& m) { return reading ? RTransModel{} : m; };
  if (mode == 1) {
    RTransModel m = working(distortionModelOf(distortionBase));
    if (const int32_t c = serializeModel(stream, m); c != 0) return c;
    if (reading) {
      clearMaps(m);
      distortionModelOf(distortionBase) = m;
    }
  } else if (mode == 3) {
    RTransModel models[5] = {working(greenModel), working(redModel), working(blueModel), working(modelA),
                             working(modelB)};
    for (RTransModel& m : models)
      if (const int32_t c = serializeModel(stream, m); c != 0) return c;
    if (reading) {
      for (RTransModel& m : models) clearMaps(m);
      greenModel = models[0];
      redModel = models[1];
      blueModel = models[2];
      modelA = models[3];
      modelB = models[4];
    }
  }
  if (reading) {
    dataVersion = version;
    nodeMode = mode;
    chromaticBase = base;
  }
  modelA.cellCheck = modelB.cellCheck = true;
  return 0;
}

}  // namespace calibration
