// The zones of a bank card and their built-in masks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/FacadeDNNOCR.h"

namespace imseg {

// The built-in mask of a zone kind (10000 number, 10001 date, 10002 name,
// 10004 security code, 0 monoside text); null for any other kind.
const char* bankCardZoneMask(int32_t kind);
// Whether the number line (x, y, w, h) sits where a standard card layout
// puts it on a card of W x H pixels.
bool isStandardCardLayout(const cv::Rect& number, int32_t width, int32_t height);
void prepareBankCardZone(int32_t kind, RichTextLines& zoneLines, const std::vector<cv::Rect>& zoneRects,
                         FieldRecognitionSetup& zoneMask, std::string& debugText, Field& field);
void recognizeBankCardZone(FacadeDNNOCR& facade, int32_t kind, const RichTextLines& base,
                           const std::vector<cv::Rect>& zoneRects, TextLinesData& data,
                           const std::vector<int32_t>& fieldLanguage, const FieldRecognitionSetup& maskInfo,
                           std::string& debugText, Field& field);
// The text-line zones of a monoside card: the line detections outside the
// card's edges, the security-code and date bands, grouped into lines.
std::vector<cv::Rect> findMonosideZones(FacadeDNNOCR& facade, const cv::Mat& card, const cv::Rect& securityCode);

}  // namespace imseg
