// The photo-protection check of two passport families: on one family an
// ornament printed across the photo's top and left edges, on the other the
// photo's rounded corners, size and shape. One check of type 8192 (photo
// area) with its elements; other documents are left alone.
//
// Commands: 205 and 1630 do nothing, 206 resets, 1631 checks a page (0 for
// a document of neither family, 2 without photo position, resolution or
// templates, else the check's result). The output list, the check and its
// elements stay the module's until its next command.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "authenticity/checks/photoprotection/OrnamentStrips.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/photo_position_records.h"

namespace photoprot {

inline constexpr int32_t kPhotoAreaCheck = 8192;
inline constexpr uint32_t kPhotoPositionType = 99;
// The inflated template file is refused beyond this size.
inline constexpr size_t kMaxTemplateFileBytes = 8u << 20;

// Element types of the check.
inline constexpr int32_t kElementAlignment = 10;
inline constexpr int32_t kElementColour = 11;
inline constexpr int32_t kElementInfrared = 12;
inline constexpr int32_t kElementSize = 13;
inline constexpr int32_t kElementLineWidths = 18;
inline constexpr int32_t kElementShape = 26;
inline constexpr int32_t kElementCorners = 27;

// Corners and edge flags of the photo-position record: corner k is
// (Quad[3k], Quad[3k+1]) with status Quad[3k+2], in the order top-left,
// top-right, bottom-right, bottom-left; status 1 rounded, 3 rectangular.
struct Corner {
  int32_t x, y, status;
};
Corner cornerOf(const TPhotoPosition& p, int k);
void setCorner(TPhotoPosition& p, int k, const Corner& c);
inline int32_t& leftEdge(TPhotoPosition& p) { return p.Side_status.left; }
inline int32_t& topEdge(TPhotoPosition& p) { return p.Side_status.top; }
inline int32_t& rightEdge(TPhotoPosition& p) { return p.Side_status.right; }
inline int32_t& bottomEdge(TPhotoPosition& p) { return p.Side_status.bottom; }

// The image operations of the corner search.
// Per-column dark lines of a column-difference profile: (column, strength).
std::vector<std::pair<int32_t, int32_t>> findDarkLinePeaks(const std::vector<int32_t>& d, int32_t threshold);
std::vector<int32_t> rowThresholds(const cv::Mat& m, int32_t threshold);
std::vector<std::pair<int32_t, int32_t>> findRowRuns(const cv::Mat& m, const std::vector<int32_t>& thresholds,
                                                     int32_t lo, int32_t hi);
bool findVerticalLine(const cv::Mat& m, int32_t& column);
bool findLineInWindow(const cv::Mat& image, const cv::Rect& window, int32_t edgeType, int32_t& position);
// 0 found, 1 no line, 2 window outside the image.
int32_t findEdgeNearCorner(const cv::Mat& image, cv::Point corner, int32_t k, int32_t edgeType, int32_t side,
                           int32_t offset, cv::Point& found);
// 0 measured, 1 not measured, 2 empty image.
int32_t measureCornerRadius(const cv::Mat& image, cv::Point corner, double radius, int32_t k, int32_t& out);

class CPhotoProtRUS : public moduleprocessgl::IProcessFunction {
 public:
  CPhotoProtRUS();
  ~CPhotoProtRUS() override;
  CPhotoProtRUS(const CPhotoProtRUS&) = delete;
  CPhotoProtRUS& operator=(const CPhotoProtRUS&) = delete;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  void reset();
  void identifyDocument();
  // Loads the ornament templates: 0, or 2.
  int32_t init();
  // Parses inflated template records into the map: 0, or 2 at the first
  // record that breaks the rules (the templates before it stay).
  int32_t parseTemplates(const std::string& bytes);

  int32_t processPhotoProtBLR();
  int32_t processPhotoProtion();
  int32_t analyzePhotoCorners(TPhotoPosition& p, double radiusMm, double toleranceMm, TAuthenticityElement& e);
  static int32_t analyzePhotoSize(const TPhotoPosition& p, int32_t resolution, double widthMm, double heightMm,
                                  double toleranceMm, TAuthenticityElement& e);
  void analyzePhotoShape(const TPhotoPosition& p, TAuthenticityElement& e) const;

  // The ornament checks of one edge: appends its four elements (types 10,
  // 11, 12, 18) and judges them; 0, or -1 (nothing added) when a band has
  // no good match or no template. `rowDistance` gets the measured distance
  // between the bands when the alignment fails (-1 otherwise).
  int32_t checkOrnamentSide(const OrnamentStrip& strip, TOrnamentMatch& L, TOrnamentMatch& U, bool sideKnown,
                            bool isTop, int32_t& rowDistance);
  // Turns the first alignment element into "photo replaced" when the
  // ornament is found over the photo only, at the wrong distance from the
  // photo's edge.
  void PhotoReplaceCheck(const TOrnamentMatch& topL, const TOrnamentMatch& topU, const TOrnamentMatch& leftU,
                         const TOrnamentMatch& leftL, int32_t v);
  // Merges the two edges' elements type by type and appends the kept ones
  // to the check.
  void collectElements(bool topInfrared);

  // The page's white and infrared images, upright (empty when missing).
  cv::Mat whiteImage();
  cv::Mat infraredImage();

  // State, readable by tests.
  common::container::RclHolder output;
  common::container::RclHolder input;
  std::string outputText;
  int32_t resolution = 0;
  std::map<int32_t, cv::Mat> templates;
  TAuthenticityCheckResult check{};
  TAuthenticityCheckList checkList{0, nullptr};
  std::deque<TAuthenticityElement> elements;
  TPhotoPosition* photoPosition = nullptr;
  // The page's photo position as the ornament checks see it (a copy: the
  // caller's record is left as given).
  TPhotoPosition photo{};
  OrnamentStrip topStrip, leftStrip;
  TOrnamentMatch topLower{}, topUpper{}, leftLower{}, leftUpper{};
  std::vector<bool> dropped;
  bool blrDocument = false;
  bool rusDocument = false;

 private:
  void appendToCheck(TAuthenticityElement& e);
};

}  // namespace photoprot
