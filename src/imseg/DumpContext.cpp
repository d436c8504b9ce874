/*
 * Writes intermediate data of the recognition into debug folders and sets up the RichTextLines
 * object whose lines those folders belong to. makeLineContexts derives one context per line from
 * the field's context, creating the directories on the way. The file-writing methods ask writes()
 * first, so an empty folder name is how a line is switched off. Text is gathered as UTF-16 and
 * goes through encodeDumpText on its way to disk. The level selects the amount: writeOutputs and
 * dumpInputs do nothing at 0 and write symbol details at 2.
 */
#include "imseg/DumpContext.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "imseg/TextLines.h"
#include "modularity/StartupGlobals.h"
#include "procmgr/recognition_helpers.h"

namespace imseg {

namespace {

constexpr std::string_view kTag = "imseg";

// One counter for the whole process; being atomic, it gives lines prepared on parallel threads
// different numbers and so different folder names.
std::atomic<uint64_t>& folderCounter() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

// Read anew at each call, so a change of the setting takes effect with the next write.
bool removingPersonalData() { return common::log::get_logger()->depersonalize.load(); }

// The folder text as a file-system path; false for text that is no valid
// UTF-16.
bool toPath(const std::u16string& folder, const std::string& name, std::filesystem::path& path) {
  try {
    path = std::filesystem::path(WStrToUtf8(folder));
  } catch (const std::exception&) {
    return false;
  }
  if (!name.empty()) path /= name;
  return true;
}

// Replaces an earlier file of the same name. A bad path or a file that does not open is passed
// over silently, since dumps must not disturb the recognition.
void writeFile(const DumpContext& context, const std::string& name, const std::string& bytes) {
  std::filesystem::path path;
  if (!toPath(context.m_folder, name, path)) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Widens char by char, which is right for ASCII only; text with other characters has to come
// through Utf8ToWStr.
void appendAscii(std::u16string& text, const std::string& ascii) { text.append(ascii.begin(), ascii.end()); }

// `depth` is both the nesting level and the number of tabs. Callers start at 1, which also prints
// the column heading; alternatives are written by recursion at 2 and deeper, without a heading.
void dumpTo(const CTCHypoth& symbol, std::u16string& out, uint32_t depth) {
  if (depth == 1) {
    appendAscii(out, "[" + std::to_string(symbol.column) + "]:");
  }
  const std::u16string indent(depth, u'\t');
  out += indent;
  appendAscii(out, "symbol: ");
  if (symbol.symbol == kNullSymbol)
    appendAscii(out, "null");
  else
    out += static_cast<char16_t>(symbol.symbol & 0xFFFF);
  out += u'\n';
  // Default stream formatting keeps six significant digits: 0.12345678 is written as 0.123457.
  std::ostringstream probability;
  probability << symbol.probability;
  out += indent;
  appendAscii(out, "probability: " + probability.str() + "\n");
  out += indent;
  appendAscii(out, "label: " + std::to_string(symbol.label) + "\n");
  if (!symbol.secondaryHypoth.empty()) {
    out += indent;
    appendAscii(out, "secondaryHypoth:\n");
    for (const CTCHypoth& hypothesis : symbol.secondaryHypoth) dumpTo(hypothesis, out, depth + 1);
  }
  out += u'\n';
}

std::u16string sequenceText(const std::vector<CTCHypoth>& sequence) {
  std::u16string text;
  for (const CTCHypoth& symbol : sequence) text += static_cast<char16_t>(symbol.symbol & 0xFFFF);
  return text;
}

}  // namespace

// Encodes each 16-bit unit by itself, without joining surrogate pairs, so a pair takes six bytes
// instead of four. In return no input is refused, not even the lone surrogates that cutting a code
// to 16 bits can produce.
std::string encodeDumpText(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    const uint32_t c = unit;
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes for 0x80 to 0x7FF: 0xE9 splits into 3 and 0x29 and becomes C3 A9.
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes from 0x800 on: 0x20AC splits into 2, 2 and 0x2C and becomes E2 82 AC.
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

void CTCHypoth::dump(std::ostream& out, uint32_t depth) const {
  std::u16string text;
  dumpTo(*this, text, depth);
  out << encodeDumpText(text);
  out.flush();
}

bool DumpContext::writes() const { return !m_folder.empty() && !removingPersonalData(); }

std::vector<DumpContext> DumpContext::makeLineContexts(const DumpContext& field, size_t count) {
  std::vector<DumpContext> lines;
  lines.reserve(count);
  // Nothing to separate here: the lines take over the field's folder and level, and no directory
  // is made.
  if (field.m_level == 0 || field.m_folder.empty()) {
    for (size_t i = 0; i < count; ++i) lines.emplace_back(field.m_folder, field.m_level);
    return lines;
  }
  if (removingPersonalData()) {
    // Line folders would hold field images and recognised texts.
    if (count != 0)
      common::log::get_logger()->log(kTag, common::log::level::Warning,
                                     "Debug dumps are off while personal data is removed from the log");
    // The empty folder keeps writes() false for these lines even if the setting is changed later;
    // the level is kept.
    for (size_t i = 0; i < count; ++i) lines.emplace_back(std::u16string(), field.m_level);
    return lines;
  }
  std::string prefix = common::modularity::LoadingThreadIdText() + rclhelp::timeOfDayText();
  // The time text holds colons, which Windows does not allow in file names.
  std::replace(prefix.begin(), prefix.end(), ':', '-');
  bool failed = false;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t k = folderCounter().fetch_add(1);
    std::u16string folder = field.m_folder + u"/" + Utf8ToWStr(prefix + "-" + std::to_string(k));
    std::filesystem::path path;
    if (!failed && toPath(folder, std::string(), path)) {
      std::error_code error;
      // create_directory makes the last level only, so the field's folder must exist already. A
      // directory that is already there is used as it is.
      if (!std::filesystem::exists(path, error) && !error) std::filesystem::create_directory(path, error);
      if (error) {
        // The dumps are an aid: the recognition goes on without them.
        common::log::get_logger()->log(kTag, common::log::level::Error, "Cannot create the debug folder {}: {}",
                                       path.string(), error.message());
        failed = true;
      }
    } else {
      failed = true;
    }
    // After the first failure this and all later lines get an empty folder, so the error is logged
    // once; lines before it keep theirs.
    if (failed) folder.clear();
    const std::string etalon = i < field.m_childEtalons.size() ? field.m_childEtalons[i] : std::string();
    lines.emplace_back(std::move(folder), field.m_level, std::vector<std::string>(), etalon);
  }
  return lines;
}

void DumpContext::writeText(const std::string& content, const std::string& name) const {
  if (!writes()) return;
  writeFile(*this, name, encodeDumpText(Utf8ToWStr(content)));
}

void DumpContext::writeSequence(const std::string& name, const std::vector<CTCHypoth>& sequence) const {
  if (!writes()) return;
  std::u16string text;
  for (const CTCHypoth& symbol : sequence) dumpTo(symbol, text, 1);
  writeFile(*this, name, encodeDumpText(text));
}

void DumpContext::writeCharset(const std::vector<int32_t>& charset) const {
  if (!writes()) return;
  std::u16string text;
  for (size_t i = 0; i < charset.size(); ++i) {
    const auto code = static_cast<uint32_t>(charset[i]);
    appendAscii(text, std::to_string(i) + " " + std::to_string(code) + " : ");
    text += static_cast<char16_t>(code & 0xFFFF);
    text += u'\n';
  }
  // The closing line gives the blank the index after the last character, which is its class
  // number: 100 for a charset of 100.
  appendAscii(text, std::to_string(charset.size()) + " 1114111 : null");
  writeFile(*this, "charset.txt", encodeDumpText(text));
}

void DumpContext::writeScoreMap(const cv::Mat& scores, const std::vector<CTCHypoth>& sequence) const {
  if (!writes() || scores.empty()) return;
  cv::Mat scaled;
  // Stretches the scores to 0..1, and the power of 0.8 then lifts the weak ones: 0.1 becomes about
  // 0.16, grey 41 instead of 26. The maximum ends slightly above 1 and saturates at 255.
  cv::normalize(scores, scaled, 0.0, 1.0, cv::NORM_MINMAX, CV_32F);
  scaled += 0.001;
  cv::pow(scaled, 0.8, scaled);
  cv::Mat map;
  scaled.convertTo(map, CV_8U, 255.0);
  if (map.channels() == 1) cv::cvtColor(map, map, cv::COLOR_GRAY2BGR);
  cv::Mat values;
  scores.convertTo(values, CV_64F);
  // Row r is compared with symbol r, so the loop ends with the shorter of the two. The inner
  // minimum keeps the cast to int in range.
  const int rows = std::min<int>(values.rows, static_cast<int>(std::min<size_t>(sequence.size(), INT32_MAX)));
  for (int r = 0; r < rows; ++r) {
    const double* row = values.ptr<double>(r);
    // Searched in the unscaled scores; on a tie the lowest class wins.
    int best = 0;
    for (int c = 1; c < values.cols; ++c)
      if (row[c] > row[best]) best = c;
    const bool matches = static_cast<uint32_t>(best) == static_cast<uint32_t>(sequence[r].label & 0xFFFFFFFFu);
    // Colours are in blue, green, red order: green where the decoded label is the frame's best
    // class, red where the decoding chose another one.
    map.at<cv::Vec3b>(r, best) = matches ? cv::Vec3b(0, 255, 0) : cv::Vec3b(0, 0, 255);
  }
  std::filesystem::path path;
  if (toPath(m_folder, "map.bmp", path)) cv::imwrite(path.string(), map);
}

void DumpContext::writeOutputs(const std::vector<CTCHypoth>& sequence) const {
  if (!writes() || m_level == 0) return;
  if (m_level == 2) writeSequence("seq3_afterAlignment.txt", sequence);
  writeFile(*this, "outputText.txt", encodeDumpText(sequenceText(sequence)));
}

void saveDebugRectsImage(const cv::Mat& image, const std::vector<cv::Rect>& rects, const DumpContext& context,
                         const std::string& name) {
  if (!context.writes() || image.empty()) return;
  cv::Mat copy = image.clone();
  // Anything but 8-bit grey is stretched from its own minimum and maximum to 0..255, so float
  // images become visible too. The work is done on a clone because the caller's image goes on to
  // be recognised.
  if (copy.type() != CV_8UC1) cv::normalize(image, copy, 0, 255, cv::NORM_MINMAX, CV_8U);
  if (copy.channels() == 1) cv::cvtColor(copy, copy, cv::COLOR_GRAY2BGR);
  for (const cv::Rect& rect : rects)
    if (rect.width > 0 && rect.height > 0) cv::rectangle(copy, rect, cv::Scalar(0, 0, 255), 1, cv::LINE_8);
  std::filesystem::path path;
  if (toPath(context.m_folder, name, path)) {
    try {
      cv::imwrite(path.string(), copy);
    } catch (const cv::Exception&) {
      // The writer's result is not looked at; an unknown extension is the same.
    }
  }
}

RichTextLines::RichTextLines(const TextLinesData& data, std::vector<int64_t>&& alphabet_,
                             const DumpContext& fieldContext, int64_t topPriorityLcid_) {
  image = data.image;
  whiteImage = data.whiteImage;
  lineRects = data.lineRects;
  lineSymbols = data.lineSymbols;
  topPriorityLcid = topPriorityLcid_;
  alphabet = std::move(alphabet_);
  // Needs lineRects set above, since it makes one context per rectangle. With dumps on,
  // constructing the object therefore creates directories.
  lineContexts = DumpContext::makeLineContexts(fieldContext, lineRects.size());
  lineScales.assign(lineRects.size(), 1.0f);
  lineSteps.assign(lineRects.size(), 0);
  lineOffsets.assign(lineRects.size(), 0);
}

// The per-line lists only grow: values already set survive, and with fewer rectangles the surplus
// entries stay. Going from 2 to 3 lines adds one entry with scale 1, step 0 and offset 0.
void RichTextLines::setLineRects(const std::vector<cv::Rect>& rects, bool remakeContexts) {
  lineRects = rects;
  if (lineScales.size() < rects.size()) lineScales.resize(rects.size(), 1.0f);
  if (lineSteps.size() < rects.size()) lineSteps.resize(rects.size(), 0);
  if (lineOffsets.size() < rects.size()) lineOffsets.resize(rects.size(), 0);
  // When lines were added, all contexts are made anew, with their folders inside that of the last
  // line. The etalon texts are not carried over.
  if (remakeContexts && !lineContexts.empty() && lineContexts.size() < rects.size()) {
    const DumpContext last = lineContexts.back();
    lineContexts = DumpContext::makeLineContexts(DumpContext(last.m_folder, last.m_level), rects.size());
  }
}

void RichTextLines::dumpInputs(const std::string& maskText, const std::string& sampleInfo) const {
  for (size_t i = 0; i < lineContexts.size(); ++i) {
    const DumpContext& context = lineContexts[i];
    // Leaving the loop is enough: makeLineContexts gives all lines the same level, and once a
    // folder has failed the following ones are empty too.
    if (!context.writes() || context.m_level == 0) return;
    if (context.m_level == 2) {
      std::u16string letters;
      for (int64_t code : alphabet) letters += static_cast<char16_t>(code & 0xFFFF);
      writeFile(context, "p_alphabet.txt", encodeDumpText(letters));
      if (i < lineRects.size()) {
        const cv::Rect& r = lineRects[i];
        writeFile(context, "p_textRect.txt",
                  std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
                      std::to_string(r.height));
      }
    }
    // The whole field image without rectangles, repeated in each line's folder so that a folder
    // can be read by itself.
    saveDebugRectsImage(image, {}, context, "inputImg.jpg");
    writeFile(context, "p_fieldMask.txt", maskText);
    if (!sampleInfo.empty()) context.writeText(sampleInfo, "p_sampleInfo.txt");
    // The etalon is written at level 3 alone; level 2 does not include it.
    if (context.m_level == 3 && !context.m_etalon.empty()) context.writeText(context.m_etalon, "etalon.txt");
  }
}

}  // namespace imseg
