/*
 * Answers module commands with two neural networks: one turns the page image into a text map, the
 * other names the font of a text image. process() takes the first image container of the input,
 * hands it to the network the command asks for and returns a list held in output_, which the next
 * such command clears. Each network is loaded on its first use and, once released by command,
 * stays unloaded. After that the binarisation adds no text and the classification reports an error
 * code.
 */
#include "mrz/NNModule.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace {

// The flag is set before the attempt, so a failed load is not repeated on every call. Callers must
// therefore check ready and runner afterwards.
void loadOnce(nuvex::DnnHolder& holder) {
  if (holder.loadedOnce) return;
  holder.loadedOnce = true;
  nuvex::initDnnHolderSync(holder);
}

// Copies row by row because the rows of a cv::Mat view need not be contiguous. An empty image
// gives an empty vector, which callers take as no input.
std::vector<uint8_t> interleavedBytes(const cv::Mat& image) {
  std::vector<uint8_t> bytes;
  bytes.reserve(image.total() * image.elemSize());
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    bytes.insert(bytes.end(), row, row + image.cols * image.elemSize());
  }
  return bytes;
}

}  // namespace

namespace nn::image {

TextBinarizerNN::TextBinarizerNN() : DnnHolder("auth/TextSegm.dat", "binarization", "TextSegmentation", 1, 2, -1) {}

// Leaves map untouched on failure, which binarize() detects by its being empty. The image must be
// 64 rows high, since the output is read as planes of 64 rows.
void TextBinarizerNN::run(const cv::Mat& image, cv::Mat& map) {
  cv::Mat three = image;
  if (image.type() == CV_8UC1) cv::merge(std::vector<cv::Mat>{image, image, image}, three);
  runner->setInputs({{"input", {1, three.rows, three.cols, 3}}});
  runner->setOutputs({{"output", {1, 2, three.rows, three.cols}}});
  // Without clearing, a failed run could leave the previous image's output to be read.
  outputs.clear();
  if (three.type() != CV_8UC3 || !runner->run(batchSize, {interleavedBytes(three)}, outputs)) return;
  const size_t plane = static_cast<size_t>(64) * three.cols;
  if (outputs.empty() || outputs[0].size() < 2 * plane) return;
  // The second of the two planes is the text probability. The matrix only wraps the output buffer;
  // convertTo makes the lasting copy, with 0.2 becoming 51.
  cv::Mat probability(64, three.cols, CV_32F, outputs[0].data() + plane);
  probability.convertTo(map, CV_8U, 255.0);
}

// Returns 0 with a map of the image's size, or -1 with an empty map.
int TextBinarizerNN::binarize(const cv::Mat& image, cv::Mat& map) {
  loadOnce(*this);
  map.release();
  if (!ready || !runner || image.empty()) return -1;
  // The factor is 1/64, so ratio is the width at a height of 64. The width then goes to the next
  // higher multiple of 64, even from an exact one: 1000x100 gives 640 and becomes 704. This
  // stretches the image slightly, which the final resize undoes.
  const float ratio = static_cast<float>(image.cols) / (static_cast<float>(image.rows) * 0.015625f);
  const int width = 64 * static_cast<int>(ratio * 0.015625f + 1.0f);
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(width, inputHeight), 0, 0, cv::INTER_LINEAR);
  cv::Mat small;
  run(resized, small);
  if (small.empty()) return -1;
  cv::resize(small, map, image.size(), 0, 0, cv::INTER_LINEAR);
  return 0;
}

// Tall images are read in bands of about 64 rows, so that lines are not shrunk together into one
// strip. A band that fails stays 0, and a non-empty image always yields a map.
void TextBinarizerNN::binarizeInBands(const cv::Mat& image, cv::Mat& map) {
  map = cv::Mat::zeros(image.size(), CV_8U);
  if (image.empty()) return;
  // 200 rows give 3 bands of 66, the last taking the remaining 68; fewer than 96 rows are one
  // band.
  const int bands = std::max(1, static_cast<int>(std::lround(image.rows / 64.0)));
  const int height = image.rows / bands;
  for (int i = 0; i < bands; ++i) {
    const int top = i * height;
    const int rows = i + 1 == bands ? image.rows - top : height;
    cv::Mat band;
    if (binarize(image.rowRange(top, top + rows), band) == 0) band.copyTo(map.rowRange(top, top + rows));
  }
}

}  // namespace nn::image

namespace nuvex::font_classifier {

OcrBClassifier::OcrBClassifier() : DnnHolder("auth/DNNFont.dat", "FontClassifier", "ocrbClassifier", -1, -1, -1) {
  inputChannels = 3;
}

// Returns 0 with a font, 4 when the network is not available (fontId is then left as it was) and 2
// for bad input or a failed run, with fontId 0.
int OcrBClassifier::process(const cv::Mat& image, int32_t& fontId) {
  loadOnce(*this);
  if (!ready || !runner) return 4;
  fontId = 0;
  common::log::function_scope fs("nuvex::font_classifier::OcrBClassifier::process");
  common::log::function_scope_guard guard(fs);
  if (image.empty() || image.rows == 0 || image.cols == 0) {
    fs.log(common::log::level::Error, "Empty inputs.");
    return 2;
  }
  try {
    std::vector<uint8_t> blob;
    {
      common::log::function_scope pre("nuvex::font_classifier::OcrBClassifier::preprocess");
      common::log::function_scope_guard preGuard(pre);
      // Height becomes 64 with the proportions kept: 1000x100 turns into 640x64. An image so
      // narrow that the width rounds to 0 is not scaled and ends as an empty blob.
      const int w = static_cast<int>(std::lround(image.cols * 64.0 / image.rows));
      const std::vector<cv::Point2f> from = {{0, 0}, {static_cast<float>(image.cols), 0},
                                             {static_cast<float>(image.cols), static_cast<float>(image.rows)},
                                             {0, static_cast<float>(image.rows)}};
      const std::vector<cv::Point2f> to = {{0, 0}, {static_cast<float>(w), 0}, {static_cast<float>(w), 64}, {0, 64}};
      const cv::Mat h = cv::findHomography(from, to, 0, 3.0, cv::noArray(), 2000, 0.995);
      cv::Mat scaled;
      if (!h.empty() && w > 0)
        cv::warpPerspective(image, scaled, h, cv::Size(w, 64), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
      runner->setInputs({{"input", {1, 64, w, 3}}});
      // Just three-channel images are accepted; a grey one leaves the blob empty and is answered
      // with 2.
      if (scaled.channels() == 3) blob = interleavedBytes(scaled);
    }
    if (blob.empty()) {
      fs.log(common::log::level::Error, "Empty input blob has been received.");
      return 2;
    }
    fs.log("OcrBClassifier runner: start.");
    outputs.clear();
    // The return value is not looked at; because outputs was cleared, a run that produced nothing
    // shows as an empty list.
    runner->run(batchSize, {blob}, outputs);
    fs.log("OcrBClassifier runner: finish.");
    if (outputs.empty()) {
      fs.log(common::log::level::Error, "Network output is empty.");
      return 2;
    }
    common::log::function_scope post("nuvex::font_classifier::OcrBClassifier::postprocess");
    common::log::function_scope_guard postGuard(post);
    if (outputs[0].empty()) {
      post.log(common::log::level::Error, "Empty output blob.");
      return 2;
    }
    const auto best = std::max_element(outputs[0].begin(), outputs[0].end()) - outputs[0].begin();
    // Class 0 is reported as 2, the same as class 2, so that a fontId of 0 remains free to mean
    // that no font was determined.
    fontId = best == 0 ? 2 : static_cast<int32_t>(best);
    return 0;
  } catch (const std::exception&) {
    fs.log(common::log::level::Error, "Caught exception while running OcrBClassifier NN.");
    fontId = 0;
    return 2;
  }
}

}  // namespace nuvex::font_classifier

NN::NN()
    : IProcessFunction({205, 206, 14600, 14601, 14602, 14603, 14604}),
      output_(std::make_unique<common::container::RclHolder>()) {
  // Callable with data read from a JSON text: 14602-14604 read the first
  // page image (1) and answer a list of their own; 14600 reads nothing.
  // 14601, the release under the module's own code, is refused: the
  // networks it lets go are never loaded again.
  DeclareCallable({14600, 14602, 14603, 14604});
  // The binarisations answer 1 whether or not they made their text map (no
  // image, an image the network maps to nothing): the map in the output is
  // the work done.
  DeclareSuccessWithOutput({14602, 14603}, {1});
}

NN::~NN() = default;

// Commands that need no image return before the input is looked at. An unknown command or an empty
// input gives 1 and leaves output and the previous answer unchanged.
int NN::process(int command, const TResultContainerList* input, const char* /*json*/, TResultContainerList** output,
                char** /*outputText*/) {
  switch (command) {
    case 205:
    case 14600:
      return 0;
    case 206:
    case 14601:
      nuvex::DnnHolderOps::release(binarizer_);
      nuvex::DnnHolderOps::release(classifier_);
      // This module's networks are not loaded again once released: their
      // load attempt stays recorded, which a release alone would forget.
      binarizer_.loadedOnce = true;
      classifier_.loadedOnce = true;
      return 0;
    case 14602:
    case 14603:
    case 14604:
      break;
    default:
      return 1;
  }
  if (input == nullptr || input->Count == 0) return 1;
  common::container::RclHolder in;
  in.addReferencesFromList(input);
  cv::Mat image;
  // Without an image container the matrix stays empty and is still passed on; the networks' own
  // methods handle that case.
  auto raws = in.findByType(1);
  if (!raws.empty() && raws[0]->buffer != nullptr)
    image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(raws[0]->buffer));
  output_->clear();
  if (command == 14604) {
    int32_t fontId = 0;
    // The answer is added even when classification fails; the caller tells by the return value and
    // a fontId of 0.
    const int result = classifier_.process(image, fontId);
    json_ = Json::Value(Json::objectValue);
    json_["fontId"] = fontId;
    TResultContainer c{};
    c.result_type = 45;
    c.buf_length = 8;
    // The buffer holds the address of the Json::Value itself, not a text, so a reader has to cast
    // it back to that type.
    c.buffer = reinterpret_cast<uint8_t*>(&json_);
    output_->add(c);
    if (output != nullptr) *output = &output_->list();
    return result;
  }
  cv::Mat map;
  if (command == 14602)
    binarizer_.binarizeInBands(image, map);
  else
    binarizer_.binarize(image, map);
  TRawImageContainer raw = rawImageFromMat(map, 0, 0);
  if (raw.bmi != nullptr) {
    TResultContainer c{};
    c.result_type = 1;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    // raw is a local whose blocks are freed below, so the output gets a copy, and it has to be
    // made before the release.
    TResultContainer copy{};
    copyResultContainer(&c, 0, &copy);
    output_->addOwned(copy);
    FreeRawImageBlocks(raw);
  }
  if (output != nullptr) *output = &output_->list();
  return 1;
}
