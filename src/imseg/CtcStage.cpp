/*
 * Turns normalised line images into symbol sequences. visit shapes the runner to one image,
 * forward converts the pixels and cuts the flat network output into frames x classes matrices, and
 * decodeLine reads a matrix under the line's mask. setParameters has to come first: without a
 * runner or a class count forward yields nothing. Lines share the runner, so its input shape is
 * set again before every run. Once the lines are through, computeNeighbourCounts compares the
 * frames inside each finished sequence.
 */
#include "imseg/CtcStage.h"

#include <cmath>
#include <exception>
#include <set>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "imseg/CtcDecoding.h"
#include "imseg/TuningParameters.h"

namespace imseg {
namespace {

namespace lg = common::log;

// An 8-bit image in the network's planar order (channels, rows, columns).
// Float images hold grey levels 0..1.
std::vector<uint8_t> planarBytes(const cv::Mat& image) {
  // The copy shares the image's pixels; converting to another depth gives it a buffer of its own,
  // so the caller's image stays as it was. A float grey of 0.5 becomes 128, and values beyond 0..1
  // saturate at 0 or 255.
  cv::Mat bytes = image;
  if (image.depth() != CV_8U) image.convertTo(bytes, CV_8U, image.depth() == CV_32F ? 255.0 : 1.0);
  std::vector<cv::Mat> planes;
  cv::split(bytes, planes);
  std::vector<uint8_t> out;
  out.reserve(bytes.total() * bytes.channels());
  for (const cv::Mat& plane : planes) {
    // Planes are appended whole, one after another: two pixels (1,2,3) and (4,5,6) come out as
    // 1,4,2,5,3,6.
    for (int r = 0; r < plane.rows; ++r) out.insert(out.end(), plane.ptr<uint8_t>(r), plane.ptr<uint8_t>(r) + plane.cols);
  }
  return out;
}

}  // namespace

// The divisor is read once, at construction. One arbitrary-symbols mask serves all lines that have
// no mask of their own.
CTCDNN::CTCDNN()
    : secondHypProbDivisor(getTuningParameter("m_secondHypProbDivisor", -1)),
      m_defaultMask(std::make_shared<FieldMaskArbitrarySymbols>()) {}

void CTCDNN::setParameters(const std::vector<int32_t>& alphabet_, std::shared_ptr<inference::InferenceRunnerORT> runner,
                           const std::map<int32_t, int32_t>& charsetMap, std::pair<int32_t, int32_t> inputSize,
                           int32_t classCount_, const std::string& networkName, std::pair<int32_t, int32_t> version) {
  alphabet = alphabet_;
  m_runner = std::move(runner);
  m_charsetMap = charsetMap;
  inputWidth = inputSize.first;
  inputHeight = inputSize.second;
  classCount = classCount_;
  m_networkName = networkName;
  m_networkVersion = version;
}

// Clears the result first, so every early return leaves it empty and the caller can take an empty
// list as failure.
void CTCDNN::forward(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& logits) {
  lg::function_scope scope("CTCDNN::forward", lg::level::Debug);
  logits.clear();
  if (!m_runner || images.empty() || classCount <= 0) return;
  // Each run takes the size of its images: lines of any width.
  std::vector<inference::TensorDescription> shapes = m_runner->inputs();
  // The size comes from the first image alone, so images passed together must share rows, columns
  // and channels. Index 2 of the shape is the height, index 3 the width.
  if (!shapes.empty() && shapes[0].shape.size() >= 4) {
    shapes[0].shape[2] = images.front().rows;
    shapes[0].shape[3] = images.front().cols;
    m_runner->setInputs(shapes);
  }
  scope.log("inference::convert start");
  std::vector<uint8_t> batch;
  std::vector<float> floats;
  for (const cv::Mat& image : images) {
    if (floatInput) {
      cv::Mat f = image;
      if (image.depth() != CV_32F) image.convertTo(f, CV_32F);
      nuvex::matsToTensorData({f}, floats, false);
      continue;
    }
    std::vector<uint8_t> bytes = planarBytes(image);
    batch.insert(batch.end(), bytes.begin(), bytes.end());
  }
  scope.log("inference::convert finish");
  scope.log("net running start");
  std::vector<std::vector<float>> outputs;
  const bool ran = floatInput ? m_runner->run(static_cast<int32_t>(images.size()), {floats}, {}, outputs)
                              : m_runner->run(static_cast<int32_t>(images.size()), {batch}, outputs);
  scope.log("net running finish");
  if (!ran || outputs.empty()) return;
  const int w = classCount;
  // The frame count is not reported by the runner but derived: 10000 floats for 2 images and 100
  // classes give 10000 / 2 / 100 = 50 frames.
  const int h = static_cast<int>(outputs[0].size() / images.size() / static_cast<size_t>(w));
  scope.log("outputs dims h={}, w={}", h, w);
  for (size_t k = 0; k < images.size(); ++k) {
    // The block only points into `outputs`, which dies with this call; without the clone the
    // caller would hold a dangling matrix.
    cv::Mat block(h, w, CV_32FC1, outputs[0].data() + k * static_cast<size_t>(h) * w);
    logits.push_back(block.clone());
  }
}

void CTCDNN::visit(RichTextLines& lines) {
  if (lines.lineRects.empty() || !m_runner) return;
  const std::set<int64_t> allowed(lines.alphabet.begin(), lines.alphabet.end());
  DecodingParameters parameters{secondHypProbDivisor, alphabet};
  // Scales and steps are stored by line number, sequences are appended. After a skipped line, a
  // sequence's position is therefore lower than the number of its line.
  for (size_t i = 0; i < lines.normalizedImages.size(); ++i) {
    const cv::Mat& image = lines.normalizedImages[i];
    if (image.empty()) continue;
    lg::function_scope scope("imseg::CTCDNN::visit", lg::level::Info);
    scope.log("topPriorityLcid: {}", lines.topPriorityLcid);
    std::vector<inference::TensorDescription> inputs = m_runner->inputs();
    std::vector<inference::TensorDescription> outputs = m_runner->outputs();
    if (inputs.empty() || inputs[0].shape.size() < 4) {
      scope.log(lg::level::Error, "OCR model input dimensions were read incorrectly");
      continue;
    }
    // The channel count is fixed by the network, unlike the width, so a mismatch skips the line
    // before anything runs.
    if (inputs[0].shape[1] != image.channels()) {
      scope.log(lg::level::Warning, "Support for {} version {} is removed. Please update resources.", m_networkName,
                m_networkVersion.first);
      continue;
    }
    inputs[0].shape[3] = image.cols;
    scope.log(lg::level::Debug, "Input dims: {}, {}, {}, {}", inputs[0].shape[0], inputs[0].shape[1],
              inputs[0].shape[2], inputs[0].shape[3]);
    scope.log("Start OCR model inference.");
    m_runner->setInputs(inputs);
    m_runner->setOutputs(outputs);
    std::vector<cv::Mat> results;
    // Catching inside the loop confines a failing run to its own line; the next image is still
    // tried.
    try {
      forward({image}, results);
    } catch (const std::exception& e) {
      scope.log(lg::level::Error, "Exception during ocr model inference: {}!", e.what());
      continue;
    } catch (...) {
      scope.log(lg::level::Error, "Error: Something went wrong during ocr model inference!");
      continue;
    }
    scope.log("Finish OCR model inference.");
    if (results.empty() || results[0].empty()) {
      scope.log("Error: logits Mat is empty!");
      continue;
    }
    cv::Mat logits = results[0].clone();
    scope.log("Logits: alphabet size = {}, image length = {}", logits.cols, logits.rows);
    // The decoder takes the last column for the blank. Here column 0 moves to the end and the
    // others shift down by one, so scores (a, b, c) become (b, c, a).
    if (lines.topPriorityLcid == 1056 && logits.cols > 1) {
      scope.log("Urdu lcid has been detected. Start logits preprocessing process.");
      cv::Mat moved;
      cv::hconcat(logits.colRange(1, logits.cols), logits.col(0), moved);
      logits = moved;
      scope.log("Finish logits preprocessing process.");
    }
    scope.log("Start logits parsing process.");
    CTCSequence sequence;
    const std::shared_ptr<IFieldMask> mask =
        i < lineMasks.size() && lineMasks[i] ? lineMasks[i] : std::shared_ptr<IFieldMask>(m_defaultMask);
    decodeLine(parameters, sequence, allowed, mask, logits);
    scope.log("Finish logits parsing process.");
    if (i < lines.lineContexts.size() && lines.lineContexts[i].m_level == 2) {
      const DumpContext& writer = lines.lineContexts[i];
      writer.writeCharset(alphabet);
      writer.writeScoreMap(logits, sequence);
      writer.writeSequence("seq_beforeLogicalCorrection.txt", sequence);
    }
    if (sequence.empty()) {
      scope.log("An empty sequence has been obtained.");
      continue;
    }
    if (lines.lineScales.size() <= i) lines.lineScales.resize(i + 1, 1.0f);
    if (lines.lineSteps.size() <= i) lines.lineSteps.resize(i + 1, 0);
    // The factor equals inputWidth / classCount: 400 over 100 multiplies the scale by 4. The casts
    // keep the fraction that integer division would drop.
    if (classCount > 0 && inputWidth > 0)
      lines.lineScales[i] *= 1.0f / (static_cast<float>(classCount) / static_cast<float>(inputWidth));
    // Has to precede the move below, which takes the symbols away and with them the length used
    // here.
    lines.lineSteps[i] = lineFrameWidth(image.cols, image.rows, sequence.size(), lines.topPriorityLcid);
    lines.lineSequences.push_back(std::move(sequence));
  }
  computeNeighbourCounts(lines);
}

// Width 100 in 30 frames gives a ratio of 3.33 and a step of 3, leaving 10 pixels over. With
// height 32 the step stays 3; with height 8 the rest is larger than the height and it becomes 4.
int32_t lineFrameWidth(int32_t width, int32_t height, size_t length, int64_t topPriorityLcid) {
  if (length == 0) return 0;
  const auto frames = static_cast<float>(length);
  const float ratio = static_cast<float>(width) / frames;
  float q = topPriorityLcid != 0 ? std::round(ratio) : std::floor(ratio);
  if (static_cast<float>(width) - frames * q > static_cast<float>(height)) q += 1.0f;
  return static_cast<int32_t>(q);
}

void computeNeighbourCounts(RichTextLines& lines) {
  for (CTCSequence& sequence : lines.lineSequences) {
    const int64_t n = static_cast<int64_t>(sequence.size());
    for (int64_t j = 0; j < n; ++j) {
      CTCHypoth& s = sequence[static_cast<size_t>(j)];
      // Blanks are passed over and keep the counts they had.
      if (s.symbol == kNullSymbol) continue;
      int64_t before = 0, after = 0;
      for (int64_t k = std::max<int64_t>(j - 3, 0); k < std::min<int64_t>(j + 3, n - 1); ++k) {
        if (k == j) continue;
        for (const CTCHypoth& alternative : sequence[static_cast<size_t>(k)].secondaryHypoth) {
          // The first alternative of the same class decides for its frame, so a neighbour adds at
          // most 1. A probability of exactly 0.1 adds nothing.
          if (alternative.label != s.label) continue;
          if (alternative.probability > 0.1f) (k < j ? before : after) += 1;
          break;
        }
      }
      s.extentBefore = before;
      s.extentAfter = after;
    }
  }
}

}  // namespace imseg
