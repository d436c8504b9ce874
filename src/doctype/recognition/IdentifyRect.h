// Identification by template rectangles: per document type a set of small
// template images of characteristic regions, the relations between types
// that those regions tell apart, and the search that matches the templates
// on a page and accepts or rejects each candidate type.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

#include "doctype/recognition/DocumentFilters.h"
#include "results/rcl_holder.h"

namespace recpass {

// The largest number of rectangles and of conflicts per rectangle a
// document may have.
inline constexpr size_t kMaxRects = 16;
inline constexpr size_t kMaxConflicts = 16;
// A page on which no candidate was found where its size puts the document
// is searched again, with each document placed by its first geometric
// rectangle, when it has at most this many candidates; that rectangle is
// looked for over this share of the page's size beyond its own search area
// on each side, the document upright and turned by each of the angles
// (degrees; a page cut askew of its document).
inline constexpr size_t kPlacedSearchCandidates = 4;
inline constexpr double kPlacementSlack = 0.12;
inline constexpr double kPlacementAngles[] = {0, -1.5, 1.5, -3, 3};
// The coarse match shrinks search areas and templates by this factor; its
// scores closer than kCoarseTie count as equal.
inline constexpr int32_t kCoarseFactor = 4;
inline constexpr float kCoarseTie = 0.02f;

struct IdentifyRect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t light = 0;
  int32_t role = 0;
  uint8_t required = 0;
  uint8_t unscored = 0;
  uint8_t imageKind = 0;
  uint8_t threshold = 0;
  std::vector<int32_t> conflicts;

  int32_t left() const { return x1; }
  int32_t top() const { return std::min(y1, y2); }
  int32_t width() const { return x2 > x1 ? x2 - x1 : 0; }
  int32_t height() const { return y1 > y2 ? y1 - y2 : y2 - y1; }
};

struct RectTemplate {
  cv::Mat image;
  int32_t resolution = 0;
};

struct MatchResult {
  float score = 0, x = 0, y = 0;
};

class IDocument {
 public:
  virtual ~IDocument() = default;
};

// The decoded templates of a database by their encoded bytes: documents
// whose template files are byte for byte the same share one image.
class TemplatePool {
 public:
  // The image of the encoded bytes (decoded on the first call); empty when
  // they do not decode. `code` is the decoder's answer.
  cv::Mat decode(const std::vector<uint8_t>& bytes, int32_t& code);
  void clear() {
    entries_.clear();
    coarse_.clear();
  }
  size_t size() const;
  // The decoded image shrunk by `factor` for the coarse match, made once
  // per image of the pool.
  const cv::Mat& coarse(const cv::Mat& image, int32_t factor);

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    cv::Mat image;
    int32_t code = 0;
  };
  std::unordered_map<uint64_t, std::vector<Entry>> entries_;
  // By the image's pixels: (the image, kept so that its pixels stay its
  // own, and the shrunk image).
  std::unordered_map<const uint8_t*, std::pair<cv::Mat, cv::Mat>> coarse_;
};

class IdentifyRectDocument : public IDocument {
 public:
  std::vector<IdentifyRect> rects;
  int32_t shiftX = 0, shiftY = 0, marginX = 0, marginY = 0;
  int32_t resolution = 0;
  float widthMm = 0, heightMm = 0;
  std::vector<RectTemplate> templates;
  std::vector<std::vector<uint8_t>> encodedTemplates;
  std::vector<MatchResult> matches;
  // The templates shrunk for the coarse match when no pool holds them
  // (made on first use).
  std::vector<cv::Mat> coarseTemplates;

  // Decodes the templates on first use, then one (template, match) per index.
  // With a pool, templates equal to ones already decoded share their image.
  void filterRects(const std::vector<int32_t>& indices, std::vector<std::pair<RectTemplate, MatchResult>>& out,
                   TemplatePool* pool = nullptr);
  void decodeTemplates(TemplatePool* pool = nullptr);
  std::vector<int32_t> conflictList() const;
  std::vector<int32_t> plainRectIndices() const;
  // The document's rectangle in image pixels at resolution `imageResolution`
  // (left, top, right, bottom), placed by the best-matching anchor.
  std::tuple<int32_t, int32_t, int32_t, int32_t> documentRect(int32_t imageResolution) const;
};

class IDocumentFactory {
 public:
  virtual ~IDocumentFactory() = default;
  virtual IDocument* create() = 0;
  virtual void destroy(IDocument* document) = 0;
};

class IHashDocumentStorage : public IDocumentStorage {
 public:
  ~IHashDocumentStorage() override;
  std::unordered_map<int32_t, IDocument*> documents;
};

class IdentifyRectDocumentStorage : public IHashDocumentStorage, public IDocumentFactory {
 public:
  ~IdentifyRectDocumentStorage() override;
  IDocument* create() override { return new IdentifyRectDocument(); }
  void destroy(IDocument* document) override;
  void clear() override;
  IdentifyRectDocument* getOrCreate(int32_t docId);
  IdentifyRectDocument* find(int32_t docId) const;
};

// The setting of the search's blur size, shared by the process.
std::atomic<int32_t>& blurImageTestSetting();

namespace imageholder {

class IImageHolder {
 public:
  virtual ~IImageHolder() = default;
  virtual int32_t getRect(uint32_t light, const cv::Rect& rect, const cv::Size& size, cv::Mat& out) = 0;
  // An image of `size` whose pixel (u, v) is the image's point map * (u, v, 1),
  // the image's edge continued beyond it; 29 without an image of the light.
  virtual int32_t getMappedRect(uint32_t light, const cv::Matx23d& map, const cv::Size& size, cv::Mat& out) = 0;
  virtual bool isResolutionValid() const = 0;
  virtual bool isUniformScale() const = 0;
  // The resolution and size of the image getRect cuts under the light.
  virtual void getImageInfo(uint32_t light, int32_t& resolution, cv::Size& size) const = 0;
};

class ImageHolder : public IImageHolder {
 public:
  int32_t getRect(uint32_t light, const cv::Rect& rect, const cv::Size& size, cv::Mat& out) override;
  int32_t getMappedRect(uint32_t light, const cv::Matx23d& map, const cv::Size& size, cv::Mat& out) override;
  bool isResolutionValid() const override { return resolutionValid; }
  bool isUniformScale() const override { return uniformScale; }
  void getImageInfo(uint32_t light, int32_t& resolution, cv::Size& size) const override;

  // Replaces the image list by references to the containers and empties
  // the turned copies.
  void setImages(const TResultContainerList* list);

  common::container::RclHolder images;
  common::container::RclHolder rotatedImages;
  bool resolutionValid = false;
  bool rotated = false;
  bool uniformScale = false;

 private:
  // The stored rows of the light's image (turned when asked); 29 without one.
  int32_t view(uint32_t light, cv::Mat& out);
};

}  // namespace imageholder

// Per docId: (corrected resolution, estimated resolution).
using ResolutionRecord = std::pair<int32_t, int32_t>;

class IdentifyRectFilter : public IDocumentFilter {
 public:
  IdentifyRectFilter() { kind_ = kRects; }
  int32_t getType() const override { return kRects; }
  int32_t save(int32_t docId, std::vector<uint8_t>& blob) override;
  int32_t load(int32_t docId, const uint8_t* data, size_t size) override;
  using IDocumentFilter::load;
  void remove(int32_t docId) override;
  void clear() override;
  IDocumentStorage* getStorage() override { return &storage_; }
  bool accepts(const uint8_t* data, size_t size) const override;
  IdentifyRectDocumentStorage& storage() { return storage_; }

  void updateConflictRelation();

  // Matches the candidates' templates on the page: a score per accepted
  // candidate (1 for candidates without rectangles), the rejected ones, and
  // conflicts settled by the conflict rectangles.
  void search(const std::vector<int32_t>& candidates, const std::vector<std::pair<int32_t, int32_t>>& related,
              imageholder::IImageHolder& holder, std::map<int32_t, float>& scores, std::vector<int32_t>& rejected,
              const std::map<int32_t, int32_t>& formats, int32_t expectedDocId);

  int32_t identifyRectThreshold = 70;
  int32_t conflictRectThreshold = 70;
  int32_t relatedRectThreshold = 7;
  int32_t isEnableST = 0;
  int32_t stX = 15;
  int32_t stY = 10;
  std::unordered_map<int32_t, std::set<int32_t>> related;
  std::unordered_map<int32_t, std::set<int32_t>> conflict;
  int32_t eliminatingDocId = 0;
  // More candidates than this on a page: only this many, the best by the
  // coarse match of their first geometric rectangle, are searched in full
  // (0: every candidate is).
  size_t coarseCandidates = 8;
  std::set<int32_t> errors;
  std::unordered_map<int32_t, ResolutionRecord> resolutions;

 private:
  IdentifyRectDocumentStorage storage_;
  TemplatePool templates_;
};

// The checks of one document's rectangles against the page.
class IdentifyRectSearchM {
 public:
  // The work table: per rectangle the light, the template rectangle and the
  // search rectangle in image pixels (x1, y1, x2, y2).
  struct WorkEntry {
    uint32_t light = 0;
    cv::Vec4i templ{0, 0, 0, 0};
    cv::Vec4i search{0, 0, 0, 0};
  };

  int32_t getSearchArrayForRect(IdentifyRectDocument& document, int32_t format, int32_t index,
                                imageholder::IImageHolder& holder, ResolutionRecord& resolution, cv::Mat& out);
  int32_t checkFilteredRects(IdentifyRectDocument& document, int32_t format, const std::vector<int32_t>& indices,
                             imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                             std::vector<MatchResult>& out, bool stopBelowThreshold = false);
  int32_t checkDocument(int32_t docId, IdentifyRectDocument& document, int32_t format,
                        imageholder::IImageHolder& holder, ResolutionRecord& resolution, int32_t rectIndex,
                        int32_t largestDeviation, float& score, std::set<int32_t>& errors);

  // Where a document is taken to lie on the page: by default the page is
  // the document, scaled by its own width and height. A placement may take
  // one scale for both axes (1 the smaller of the two, 2 the larger: a page
  // cut off its document or with room beside it), shift the document by
  // page pixels, and widen every search area by a share of the page's size
  // on each side.
  struct Placement {
    cv::Point shift{0, 0};
    int32_t scale = 0;
    double slack = 0;
    // The document turned on the page by this many degrees about the
    // page's centre.
    double angle = 0;
  };

  // The document checked where its first geometric rectangle, searched
  // over a wide area at either uniform scale, puts it; `placement` is where
  // it was found. 1 when the rectangle is found nowhere.
  int32_t checkPlacedDocument(int32_t docId, IdentifyRectDocument& document, int32_t format,
                              imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                              int32_t largestDeviation, float& score, std::set<int32_t>& errors,
                              Placement& placement);

  // The first plain geometric rectangle that is required and scored; -1
  // when the document has none.
  static int32_t anchorRect(const IdentifyRectDocument& document);
  // The score of the document's anchor rectangle matched on its search
  // area with both shrunk by kCoarseFactor; -1 when it cannot be matched.
  float coarseScore(IdentifyRectDocument& document, int32_t format, imageholder::IImageHolder& holder,
                    ResolutionRecord& resolution);

  WorkEntry work[kMaxRects];
  Placement placement;

  // Decodes the documents' templates; none: each document decodes its own.
  TemplatePool* pool = nullptr;

  // The search areas and matches kept so far belong to one page as one
  // holder shows it: a searcher handed another holder, or the same holder
  // with other images or turned, forgets them first.
  void forgetPage();

 private:
  // Where and how a rectangle's search area is cut from the page.
  struct CropKey {
    uint32_t light = 0;
    int32_t x = 0, y = 0, width = 0, height = 0, outWidth = 0, outHeight = 0, kind = 0, blur = 0;
    // A turned placement's angle in hundredths of a degree.
    int32_t turn = 0;
    auto operator<=>(const CropKey&) const = default;
  };
  struct Matched {
    int32_t code = 0;
    float x = 0, y = 0, score = 0;
  };
  // The geometry half of getSearchArrayForRect: the work entry, the
  // resolution estimate and the cut.
  int32_t searchArea(IdentifyRectDocument& document, int32_t format, int32_t index, imageholder::IImageHolder& holder,
                     ResolutionRecord& resolution, CropKey& key);
  // The rectangle's search area cut, converted and blurred (kept for the
  // page); a searcher handed another holder forgets the kept ones first.
  int32_t blurredArea(IdentifyRectDocument& document, int32_t format, int32_t index,
                      imageholder::IImageHolder& holder, ResolutionRecord& resolution, CropKey& key,
                      const cv::Mat*& out);
  // Within one searcher (one page, one turn) the blurred search areas by
  // their cut, and the matches by cut and template image: documents that
  // share a template and its place are matched once.
  const imageholder::IImageHolder* cropsOf_ = nullptr;
  std::map<CropKey, cv::Mat> crops_;
  std::map<std::tuple<CropKey, const uint8_t*, int32_t, int32_t>, Matched> matched_;
  std::map<CropKey, cv::Mat> coarseCrops_;
  std::map<std::pair<CropKey, const uint8_t*>, float> coarseMatched_;
};

}  // namespace recpass
