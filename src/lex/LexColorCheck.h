// The text colour check of a document page (command 656): the colour of the
// printed text of every described text rectangle against the expected
// colour, and the security texts against their reference fields; and the
// summary of a series of colour samples (command 658).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

class CLex;
struct TResultContainerList;
namespace common::container {
class RclHolder;
}

namespace Lex {

struct TextRectRef {
  int32_t fieldType = 0;
  int32_t lcid = 0;
  int32_t number = 0;
  bool operator==(const TextRectRef&) const = default;
};

struct ColorCheckRecord {
  TDocVisualExtendedField* field = nullptr;
  Json::Value parameters;
};

struct SecurityPair {
  TDocVisualExtendedField* reference = nullptr;
  TDocVisualExtendedField* visual = nullptr;
  Json::Value parameters;
};

// The integer strictly between the first `open` and the last `close`
// ("+" removed); 0 when a character is missing or anything but digits lies
// between.
int32_t extractNumberBetween(const std::string& text, char open, char close);
// The references of the rectangles (and of the field types and LCIDs their
// masks name), sorted by rectangle number.
std::vector<TextRectRef> collectTextRectRefs(const Json::Value& textRects);
// 0, or 2 without rectangles, visual fields or references.
int32_t coordinateColorFields(common::container::RclHolder& holder, const Json::Value& description,
                              std::vector<ColorCheckRecord>& checks, std::vector<SecurityPair>& pairs,
                              bool ultravioletPresent);
void checkSecurityTexts(const std::vector<SecurityPair>& pairs, int32_t pageIndex, const LexDataJson& config,
                        LexDataMT& data);
void measureTextColors(std::vector<ColorCheckRecord>& checks, const cv::Mat& white, const cv::Mat& ultraviolet,
                       std::string& output, LexDataMT& data);
// Per number, the actual colours with their sample counts, shares and names.
void summariseColorSamples(const std::vector<Json::Value>& samples, Json::Value& target);

// Command 656: the colour check; its JSON goes out in a text-colour
// container (53) and, while a series is open, is kept as a sample named by
// the file name of the sample path (71). 0; nothing is handed back when
// nothing was checked.
int32_t runColorCheckCommand(CLex& module, const TResultContainerList* input, TResultContainerList** output);
// Command 659: one authenticity container (20) with the security text
// check (64) of the last colour check; without any checked security text
// the output is left as it was. 0.
int32_t securityTextResult(CLex& module, TResultContainerList** output);
// Command 658: the summary of the samples in a debug container (69) and the
// output text; the samples stay until the next series. 1, or 2 without
// samples.
int32_t finishColorSamples(CLex& module, TResultContainerList** output, char** outputText);

}  // namespace Lex

// 0 done, 2 no usable input.
int32_t LexCheckColor(const TResultContainerList* input, std::string& output, const LexDataJson& config,
                      LexDataMT& data);
