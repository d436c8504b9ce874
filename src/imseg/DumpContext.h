// Debug dumps of text recognition: one folder per text line with the inputs,
// the intermediate symbol sequences and the outputs of every stage.
//
// Text files hold UTF-16 text with every 16-bit unit encoded on its own as 1
// to 3 UTF-8 bytes and no byte-order mark. A context with an empty folder
// writes nothing; level 0 writes nothing that depends on a level; level 2
// writes everything, level 3 the basic files and the expected text, other
// levels the basic files only. While the logger removes personal data no
// line folder is made and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

namespace imseg {

struct CTCHypoth;

class DumpContext {
 public:
  DumpContext() = default;
  DumpContext(std::u16string folder, uint8_t level, const std::vector<std::string>& childEtalons = {},
              std::string_view etalon = {})
      : m_folder(std::move(folder)), m_level(level), m_childEtalons(childEtalons), m_etalon(etalon) {}

  // `count` line contexts of a field context. A silent field context (level
  // 0 or no folder) gives copies of itself; otherwise each line gets a new
  // folder under the field's, named from the load thread number, the time of
  // day and a process-wide counter, and the expected text of its index. A
  // folder that cannot be made is logged and leaves that line silent.
  static std::vector<DumpContext> makeLineContexts(const DumpContext& field, size_t count);

  // True when the context writes files: it has a folder and the logger does
  // not remove personal data.
  bool writes() const;

  // The UTF-8 `content` as the file `name` of the folder (any level).
  void writeText(const std::string& content, const std::string& name) const;
  // The dump of a symbol sequence as the file `name`.
  void writeSequence(const std::string& name, const std::vector<CTCHypoth>& sequence) const;
  // "charset.txt": one line per class, then the blank class.
  void writeCharset(const std::vector<int32_t>& charset) const;
  // "map.bmp": the score matrix (rows = output columns, columns = classes)
  // with each row's best class marked green when the decoded symbol of the
  // row has that label, red otherwise.
  void writeScoreMap(const cv::Mat& scores, const std::vector<CTCHypoth>& sequence) const;
  // "seq3_afterAlignment.txt" at level 2 and "outputText.txt" at every
  // level but 0.
  void writeOutputs(const std::vector<CTCHypoth>& sequence) const;

  std::u16string m_folder;
  uint8_t m_level = 0;
  std::vector<std::string> m_childEtalons;
  std::string m_etalon;
};

// Writes a copy of `image` (scaled to 8 bits when it is not 8-bit grey,
// converted to BGR) with the rectangles of positive size drawn in red, as
// the file `name` of the context's folder.
void saveDebugRectsImage(const cv::Mat& image, const std::vector<cv::Rect>& rects, const DumpContext& context,
                         const std::string& name);

// The bytes of a dump text: every UTF-16 unit encoded alone.
std::string encodeDumpText(const std::u16string& text);

}  // namespace imseg
