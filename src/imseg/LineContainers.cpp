/*
 * Moves recognised text between the line set that recognition fills and the field data that later
 * code reads, with helpers for field images. Output runs one way: buildOutputLines dumps a
 * sequence, raises its probabilities and completes its boxes, then symbolsToCandidates turns it
 * into the candidate lists of lineSymbols, which fieldText and meanProbability read through the
 * first candidate of an entry. makeTopDownField and rotateField180 change line rectangles together
 * with the image so that the two stay in step. The engine's Bidi settings and symbol table come
 * from the shared ImSegStatic instance.
 */
#include "imseg/LineContainers.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/text/UtfConvert.h"
#include "imseg/ImSegStatic.h"

namespace imseg {

const std::set<int64_t>& rtlLcids() {
  static const std::set<int64_t> lcids{1025, 1056, 1065, 2049, 3073, 4096, 4097, 5121, 6145, 7169, 8193,
                                       9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385, 2137, 1123};
  return lcids;
}

namespace {

// An index past the end of `from` is passed over, so lists of different lengths can share one
// index set: indices {0, 2} on a list of two give one element.
template <typename T>
std::vector<T> pick(const std::vector<T>& from, const std::vector<size_t>& indices) {
  std::vector<T> out;
  for (size_t i : indices)
    if (i < from.size()) out.push_back(from[i]);
  return out;
}

}  // namespace

void removeLinesIf(RichTextLines& lines, const std::function<bool(const CTCSequence&)>& predicate) {
  // The indices are gathered before a list is touched, so the predicate sees each sequence in
  // place and all six lists are cut by the same set.
  std::vector<size_t> kept;
  for (size_t i = 0; i < lines.lineSequences.size(); ++i)
    if (!predicate(lines.lineSequences[i])) kept.push_back(i);
  lines.lineContexts = pick(lines.lineContexts, kept);
  lines.lineSequences = pick(lines.lineSequences, kept);
  lines.normalizedImages = pick(lines.normalizedImages, kept);
  lines.lineScales = pick(lines.lineScales, kept);
  lines.lineSteps = pick(lines.lineSteps, kept);
  lines.lineOffsets = pick(lines.lineOffsets, kept);
}

void symbolsToCandidates(const CTCSequence& sequence, const std::vector<cv::Rect>& rects,
                         std::vector<SymbolCandidates>& out) {
  out.clear();
  for (size_t i = 0; i < sequence.size(); ++i) {
    const cv::Rect rect = i < rects.size() ? rects[i] : cv::Rect();
    SymbolCandidates entry;
    SymbolCandidate first;
    first.code = static_cast<int32_t>(sequence[i].symbol);
    first.probability = sequence[i].probability;
    first.rect = rect;
    entry.push_back(first);
    for (const CTCHypoth& alternative : sequence[i].secondaryHypoth) {
      SymbolCandidate c;
      c.code = static_cast<int32_t>(alternative.symbol);
      c.probability = alternative.probability;
      c.rect = rect;
      entry.push_back(c);
    }
    out.push_back(std::move(entry));
  }
}

void buildOutputLines(RichTextLines& lines, TextLinesData& field, const BidiSettings& bidi) {
  const size_t count = std::min(lines.lineRects.size(), lines.lineSequences.size());
  const bool rightToLeft = rtlLcids().count(lines.topPriorityLcid) != 0 || lines.topPriorityLcid == 1056 ||
                           lines.topPriorityLcid == 1037;
  for (size_t j = 0; j < count; ++j) {
    CTCSequence& sequence = lines.lineSequences[j];
    const DumpContext* writer = j < lines.lineContexts.size() ? &lines.lineContexts[j] : nullptr;
    // Written before the probabilities are raised below, so the dump gets the values as
    // recognition left them.
    if (writer != nullptr) writer->writeOutputs(sequence);
    if (rightToLeft) {
      std::u16string text;
      for (const CTCHypoth& s : sequence) text += static_cast<char16_t>(s.symbol & 0xFFFF);
      // The reordered text goes to the dump alone; the sequence, and so the output line, keeps its
      // own symbol order.
      const std::u16string display = bidi.reorderText(text);
      if (writer != nullptr && writer->m_level != 0)
        writer->writeText(UncheckedWStrToUtf8(display), "outputText_afterSemantics.txt");
    }
    // This changes the sequences in `lines` themselves; the alternatives in secondaryHypoth keep
    // their values.
    for (CTCHypoth& s : sequence) s.probability = std::max(s.probability, 0.9f);
    const cv::Rect& line = lines.lineRects[j];
    std::vector<cv::Rect> rects;
    bool placed = false;
    for (const CTCHypoth& s : sequence) {
      cv::Rect r = s.rect;
      if (r.width <= 0 || r.height <= 0) {
        // For a line at x 10 with height 30, a symbol at position 24 gets a box at x 34, 15 wide
        // and 30 high.
        r = cv::Rect(line.x + static_cast<int>(s.position), line.y, line.height / 2, line.height);
        placed = true;
      }
      rects.push_back(r);
    }
    // One made-up box is enough to lay the whole line edge to edge, measured boxes included:
    // widths 15 and 12 from x 34 put the next two symbols at 49 and 61.
    if (placed)
      for (size_t k = 1; k < rects.size(); ++k) rects[k].x = rects[k - 1].x + rects[k - 1].width;
    std::vector<SymbolCandidates> output;
    symbolsToCandidates(sequence, rects, output);
    field.lineSymbols.push_back(std::move(output));
  }
}

void buildOutputLines(RichTextLines& lines, TextLinesData& field) {
  buildOutputLines(lines, field, ImSegStatic::instance()->bidiSettings);
}

std::u16string fieldText(const TextLinesData& field) {
  std::u16string text;
  for (size_t i = 0; i < field.lineSymbols.size(); ++i) {
    // The separator depends on the line index, so an empty middle line still shows, as in "A^^B".
    if (i != 0) text += u'^';
    for (const SymbolCandidates& entry : field.lineSymbols[i])
      if (!entry.empty()) text += static_cast<char16_t>(entry.front().code & 0xFFFF);
  }
  return text;
}

// Counts rectangles, not output lines; after rotateField180 the rectangles remain while
// lineSymbols is empty.
size_t lineCount(const TextLinesData& field) { return field.lineRects.size(); }

float meanProbability(const TextLinesData& field) {
  double sum = 0.0;
  size_t n = 0;
  for (const auto& line : field.lineSymbols)
    for (const SymbolCandidates& entry : line) {
      if (entry.empty()) continue;
      sum += entry.front().probability;
      ++n;
    }
  return n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
}

TextLinesData makeTopDownField(const BottomUpField& source) {
  TextLinesData field;
  if (!source.image.empty()) cv::flip(source.image, field.image, 0);
  if (!source.whiteImage.empty()) cv::flip(source.whiteImage, field.whiteImage, 0);
  const int h = source.image.rows;
  for (const cv::Vec4i& c : source.lines) {
    // Bottom up, the larger y is the upper edge. With 100 rows and corners at y 40 and 70 the
    // rectangle starts at row 30 and is 30 high; an edge above the image is set to row 0.
    const int top = std::max(c[1], c[3]);
    field.lineRects.emplace_back(std::min(c[0], c[2]), top > h ? 0 : h - top, std::abs(c[2] - c[0]),
                                 std::abs(c[3] - c[1]));
  }
  return field;
}

void rotateField180(TextLinesData& field) {
  if (!field.image.empty()) cv::flip(field.image.clone(), field.image, -1);
  const int w = field.image.cols;
  const int h = field.image.rows;
  for (cv::Rect& r : field.lineRects) r = cv::Rect(w - r.width - r.x, h - r.height - r.y, r.width, r.height);
  // After half a turn the last line is the first, so reversing the list keeps the lines in reading
  // order.
  std::reverse(field.lineRects.begin(), field.lineRects.end());
  field.lineSymbols.clear();
}

std::u16string FilterByCharacterSet(const std::u16string& text) {
  const std::map<int32_t, int32_t>& known = ImSegStatic::instance()->tables.symbolIndex;
  if (known.empty()) return text;
  std::u16string out;
  for (char16_t c : text)
    if (known.count(c) != 0) out += c;
  return out;
}

int32_t takeExternalLines(std::vector<ExternalTextLine>& external, const cv::Rect& fieldRect, LineSymbols& out) {
  // This return comes before `out` is cleared, so -1 leaves it as it was, while 0 with an empty
  // `out` means that no line lay far enough inside.
  if (external.empty()) return -1;
  out.clear();
  for (auto it = external.begin(); it != external.end();) {
    const cv::Rect& e = it->rect;
    const int64_t area = static_cast<int64_t>(e.width) * e.height;
    const int ix = std::min(e.x + e.width, fieldRect.x + fieldRect.width) - std::max(e.x, fieldRect.x);
    const int iy = std::min(e.y + e.height, fieldRect.y + fieldRect.height) - std::max(e.y, fieldRect.y);
    const int64_t overlap = ix <= 0 || iy <= 0 ? 0 : static_cast<int64_t>(ix) * iy;
    // The area test comes first and keeps a zero out of the division. A 100 x 20 line with 80
    // columns inside gives 1600 / 2000 = 0.8 and is taken.
    if (area <= 0 || static_cast<double>(overlap) / static_cast<double>(area) < 0.75) {
      ++it;
      continue;
    }
    const std::u16string text = FilterByCharacterSet(Utf8ToWStr(it->text));
    std::vector<SymbolCandidates> line;
    const int n = static_cast<int>(text.size());
    // Whole pixels: 100 columns for 3 characters give steps of 33. A line left without characters
    // by the filter is still taken, as an empty line.
    const int step = n == 0 ? 0 : e.width / n;
    for (int k = 0; k < n; ++k) {
      SymbolCandidate c;
      c.code = text[static_cast<size_t>(k)];
      c.probability = 1.0f;
      c.rect = cv::Rect(e.x + step * k, e.y, step, e.height);
      line.push_back({c});
    }
    out.push_back(std::move(line));
    it = external.erase(it);
  }
  return 0;
}

void enhanceContrast(cv::Mat& image) {
  // The equalisation takes 8- and 16-bit images of one, three or four channels.
  if (image.empty() || (image.depth() != CV_8U && image.depth() != CV_16U) || image.channels() == 2 ||
      image.channels() > 4)
    return;
  // createCLAHE takes the number of tiles, not their size: 480 x 96 pixels give 10 x 2 tiles, and
  // a small image gets at least one.
  cv::Ptr<cv::CLAHE> clahe =
      cv::createCLAHE(1.0, cv::Size(std::max(image.cols / 48, 1), std::max(image.rows / 48, 1)));
  if (image.channels() == 1) {
    clahe->apply(image, image);
    return;
  }
  cv::Mat lab;
  cv::cvtColor(image, lab, cv::COLOR_RGB2Lab);
  std::vector<cv::Mat> planes;
  cv::split(lab, planes);
  clahe->apply(planes[0], planes[0]);
  cv::merge(planes, lab);
  cv::cvtColor(lab, image, cv::COLOR_Lab2RGB);
}

bool isDarkBackground(const cv::Mat& image) {
  if (image.empty()) return false;
  cv::Mat grey = image;
  if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U);
  int histogram[256] = {0};
  double sum = 0.0;
  for (int r = 0; r < grey.rows; ++r)
    for (int c = 0; c < grey.cols; ++c) {
      const uint8_t v = grey.at<uint8_t>(r, c);
      ++histogram[v];
      sum += v;
    }
  const double mean = sum / static_cast<double>(grey.total());
  int b = 0;
  while (b < 255 && histogram[b] == 0) ++b;
  // Walks down until 256 pixels lie at or above level i, so a few bright specks do not set the
  // upper end. With fewer than 256 pixels i ends at 0 and the answer is false.
  int i = 255;
  for (int running = 0; i > 0; --i) {
    running += histogram[i];
    if (running >= 256) break;
  }
  int c = i - b;
  if (c < 0) c = 0;
  if (i == b && b != 0) c = 1;
  // The threshold is the middle between the two ends: b 20 and i 220 give c 200 and 4 + 20 + 96 =
  // 120, so a mean of 90 counts as dark.
  return c * 0.02 + b + c * 0.96 * 0.5 > mean;
}

}  // namespace imseg
