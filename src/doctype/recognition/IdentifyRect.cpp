// Identification by template rectangles: data, relations and search.
#include "doctype/recognition/IdentifyRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/document_format.h"
#include "common/images/image_content_checks.h"
#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "imaging/ImagingConvenience.h"
#include "results/raw_image.h"
#include "results/result_types.h"

namespace recpass {
using namespace common::images;
namespace {

constexpr const char* kTag = "RecPass";
// Stands in for zero in checkDocument: a score below it counts as not yet set, and two rectangle
// centres closer than it count as the same point, which avoids a division by zero.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr uint32_t kRawImage = 1;

int32_t rnd(double v) { return static_cast<int32_t>(v + 0.5); }

// The text goes in as an argument and not as the format string, so braces inside a reason or a
// name are printed as they are.
void logLine(int32_t level, const std::string& text) { common::log::get_logger()->log(kTag, level, "{}", text); }

// The light families the holder falls back on. The transmitted light is not
// one of the white family here: a page seen through the light is no stand-in
// for its front, so a rectangle whose light the page lacks answers 29 rather
// than being matched on it (and a transmitted rectangle on the front).
bool isWhite(uint32_t light) {
  return light == 6 || light == 2 || light == 4 || light == 0x2000000 || light == 0x4000006 || light == 0x400000 ||
         light == 0x800000;
}
bool isInfrared(uint32_t light) { return light == 24 || light == 8 || light == 16; }
// Equality is tested first, so a light outside both families still matches itself, and nothing
// else.
bool sameFamily(uint32_t a, uint32_t b) { return a == b || (isWhite(a) && isWhite(b)) || (isInfrared(a) && isInfrared(b)); }

// Checks type, buffer, header and pixels before handing out the pointer, so callers may use bmi
// and bits after one null test. The type is tested before the cast because the buffer's layout
// depends on it.
const TRawImageContainer* rawImageOf(const TResultContainer* c) {
  if (c == nullptr || c->result_type != kRawImage || c->buffer == nullptr) return nullptr;
  const auto* image = reinterpret_cast<const TRawImageContainer*>(c->buffer);
  return image->bmi != nullptr && image->bits != nullptr ? image : nullptr;
}

// The raw image of the light, else the first of its family.
TResultContainer* findByLight(common::container::RclHolder& holder, uint32_t light) {
  TResultContainer* family = nullptr;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    // An entry without header or pixels is passed over even when its light is the exact one, so it
    // does not hide a usable image of the same family further on.
    if (rawImageOf(c) == nullptr) continue;
    if (c->light == light) return c;
    // Remembers the first relative but keeps looking: with images of light 2 and then 6, a request
    // for 6 passes over the first and returns the second.
    if (family == nullptr && sameFamily(c->light, light)) family = c;
  }
  return family;
}

// Parses a kind-6 blob into `d`; false (with the reason) when a count or a
// length does not fit in the blob. Header fields that are absent keep `d`'s.
bool parseRectBlob(const uint8_t* data, size_t size, IdentifyRectDocument& d, std::string& reason) {
  // Reads in this order: five header integers, the rectangle count, the rectangles with their
  // conflicts, one template per rectangle, then the document's width and height.
  // IdentifyRectFilter::save writes the same order, so a change to one needs the same change in
  // the other. On failure `d` is left partly filled, so callers parse into a temporary document.
  BlobReader r(data, size);
  int32_t* header[] = {&d.shiftX, &d.shiftY, &d.marginX, &d.marginY, &d.resolution};
  for (int32_t* field : header)
    if (r.left() >= 4) *field = r.readInt();
    else r.skip(4);
  // A blob that ends before the count is read as having no rectangles, not as damaged.
  const int32_t n = r.left() >= 4 ? r.readInt() : (r.skip(4), 0);
  // The count is bounded before it sizes the four vectors below, so a damaged value cannot ask for
  // a huge allocation.
  if (n < 0 || static_cast<size_t>(n) > kMaxRects) {
    reason = "rectangle count " + std::to_string(n) + " (at most " + std::to_string(kMaxRects) + ")";
    return false;
  }
  // The four vectors run in parallel: index i means the same rectangle in each. Other methods
  // index one by a position taken from another, so they have to be resized together.
  d.rects.assign(static_cast<size_t>(n), IdentifyRect{});
  d.templates.assign(static_cast<size_t>(n), RectTemplate{});
  d.encodedTemplates.assign(static_cast<size_t>(n), {});
  d.matches.assign(static_cast<size_t>(n), MatchResult{});
  for (IdentifyRect& rect : d.rects) {
    // 40 bytes is the fixed part of an entry: four coordinates (16), a skipped integer (4), light
    // and role (8), eight single bytes (8) and the conflict count (4). Checking it once covers the
    // reads up to the count.
    if (r.left() < 40) {
      reason = "rectangle entry past the end";
      return false;
    }
    rect.x1 = r.readInt();
    rect.y1 = r.readInt();
    rect.x2 = r.readInt();
    rect.y2 = r.readInt();
    r.skip(4);
    rect.light = r.readInt();
    rect.role = r.readInt();
    rect.required = r.readByte();
    rect.unscored = r.readByte();
    r.skip(1);
    rect.imageKind = r.readByte();
    r.skip(2);
    rect.threshold = r.readByte();
    r.skip(1);
    const int32_t c = r.readInt();
    if (c < 0 || static_cast<size_t>(c) > kMaxConflicts) {
      reason = "conflict count " + std::to_string(c) + " (at most " + std::to_string(kMaxConflicts) + ")";
      return false;
    }
    // Each conflict takes 8 bytes, the document number and four skipped ones, so 3 conflicts need
    // 24 bytes. Testing the whole run here lets the loop read without checks of its own.
    if (!r.fits(c, 8)) {
      reason = "conflict entries past the end";
      return false;
    }
    for (int32_t i = 0; i < c; ++i) {
      rect.conflicts.push_back(r.readInt());
      r.skip(4);
    }
  }
  for (size_t i = 0; i < d.templates.size(); ++i) {
    // The 16 bytes are the resolution, eight skipped bytes and the length of the encoded picture
    // that follows.
    if (r.left() < 16) {
      reason = "template entry past the end";
      return false;
    }
    d.templates[i].resolution = r.readInt();
    r.skip(8);
    const int32_t length = r.readInt();
    // The length is compared with what is left after the length field itself. The negative test
    // comes first because the cast to size_t would turn a negative length into a huge one.
    if (length < 0 || static_cast<size_t>(length) > r.left()) {
      reason = "template length " + std::to_string(length) + " past the end";
      return false;
    }
    const std::string bytes = r.readBytes(static_cast<size_t>(length));
    d.encodedTemplates[i].assign(bytes.begin(), bytes.end());
  }
  const int32_t width = r.readInt();
  const int32_t height = r.readInt();
  // Sizes are stored in thousandths of a millimetre: 125000 gives 125.0. A zero stays zero, and
  // searchArea then takes the size from the document format.
  d.widthMm = width != 0 ? static_cast<float>(width) / 1000.0f : 0.0f;
  d.heightMm = height != 0 ? static_cast<float>(height) / 1000.0f : 0.0f;
  return true;
}

}  // namespace

// One process-wide setting, created on first use. It is atomic so that it can be changed while a
// search reads it; blurredArea raises values below 3 to 3, so the initial 0 means a 3 by 3 blur.
std::atomic<int32_t>& blurImageTestSetting() {
  static std::atomic<int32_t> setting{0};
  return setting;
}

// ---- Template pool ----

cv::Mat TemplatePool::decode(const std::vector<uint8_t>& bytes, int32_t& code) {
  // The hash only chooses a bucket. Whether two templates are the same is decided by comparing
  // their bytes, so a collision costs a comparison and cannot return another template's picture.
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  std::vector<Entry>& bucket = entries_[hash];
  for (const Entry& e : bucket)
    if (e.bytes == bytes) {
      // Failed decodes are remembered with their code as well, so damaged bytes shared by several
      // documents are tried once. Copying a cv::Mat shares its pixels: equal bytes give the same
      // data pointer, which coarse() and the match memos use as part of their keys.
      code = e.code;
      return e.image;
    }
  Entry e;
  e.bytes = bytes;
  e.code = bytes.empty() ? 1 : imaging::DecodeImageToMat(bytes.data(), bytes.size(), &e.image, true, false);
  // Drops whatever a failed decode may have left, so an empty image and a non-zero code go
  // together.
  if (e.code != 0) e.image = cv::Mat();
  code = e.code;
  bucket.push_back(std::move(e));
  return bucket.back().image;
}

namespace {
// INTER_AREA averages the pixels that fall together, which suits shrinking. Each side stays at
// least 1: 3 pixels at factor 4 would give 0, which cv::resize refuses.
cv::Mat shrunk(const cv::Mat& m, int32_t factor) {
  cv::Mat small;
  cv::resize(m, small, cv::Size(std::max(m.cols / factor, 1), std::max(m.rows / factor, 1)), 0, 0, cv::INTER_AREA);
  return small;
}
}  // namespace

// Keeps one shrunken copy for each pixel buffer. The factor is not part of the key, so callers
// sharing a pool have to use one factor; here that is kCoarseFactor.
const cv::Mat& TemplatePool::coarse(const cv::Mat& image, int32_t factor) {
  auto found = coarse_.find(image.data);
  // The full image is stored beside its shrunken copy to keep its pixels allocated. If they were
  // freed, a new image could get the same address and be given the wrong copy.
  if (found == coarse_.end()) found = coarse_.emplace(image.data, std::make_pair(image, shrunk(image, factor))).first;
  return found->second.second;
}

// Sums the buckets rather than counting hashes, since templates that collide share a bucket.
// Templates that failed to decode are counted too.
size_t TemplatePool::size() const {
  size_t n = 0;
  for (const auto& entry : entries_) n += entry.second.size();
  return n;
}

// ---- IdentifyRectDocument ----

void IdentifyRectDocument::decodeTemplates(TemplatePool* pool) {
  // Decodes template by template, through the pool when there is one. A failure is logged and
  // leaves that image empty while the others go on, so code that uses an image must allow for an
  // empty one.
  common::log::function_scope fs_("IdentifyRectDocument::filterRects");
  for (size_t i = 0; i < templates.size() && i < encodedTemplates.size(); ++i) {
    const auto& bytes = encodedTemplates[i];
    cv::Mat decoded;
    // Starts as a failure, so a template without bytes and without a pool takes the error path
    // below instead of passing as decoded.
    int32_t code = 1;
    if (pool != nullptr)
      decoded = pool->decode(bytes, code);
    else if (!bytes.empty())
      code = imaging::DecodeImageToMat(bytes.data(), bytes.size(), &decoded, true, false);
    if (code != 0 || decoded.empty()) {
      fs_.log(common::log::level::Error, "imgHelper.InitFromBuffer error {}", code);
      continue;
    }
    templates[i].image = decoded;
  }
  // Frees the encoded bytes but keeps the vector's length, so the indices still line up with
  // templates. The empty entries also tell filterRects that decoding has run, and tell save to
  // encode the picture anew.
  encodedTemplates.assign(encodedTemplates.size(), {});
}

void IdentifyRectDocument::filterRects(const std::vector<int32_t>& indices,
                                       std::vector<std::pair<RectTemplate, MatchResult>>& out, TemplatePool* pool) {
  // Decoding runs once: it releases the encoded bytes, so a first template
  // that could not be decoded (or had no bytes) does not start it again.
  const bool undecoded = std::any_of(encodedTemplates.begin(), encodedTemplates.end(),
                                     [](const std::vector<uint8_t>& bytes) { return !bytes.empty(); });
  if (!templates.empty() && templates.front().image.empty() && undecoded) decodeTemplates(pool);
  out.clear();
  for (int32_t i : indices) {
    // Unusable indices are left out, so `out` can be shorter than `indices` and its positions then
    // no longer correspond. checkFilteredRects therefore tests the position before it reads a
    // template.
    if (i < 0 || static_cast<size_t>(i) >= templates.size()) continue;
    out.emplace_back(templates[static_cast<size_t>(i)], matches[static_cast<size_t>(i)]);
  }
}

// Gathers the document numbers in order of first appearance, each one once, however many
// rectangles name it.
std::vector<int32_t> IdentifyRectDocument::conflictList() const {
  std::vector<int32_t> list;
  for (const IdentifyRect& r : rects)
    for (int32_t id : r.conflicts)
      if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  return list;
}

// Rectangles that name conflicts are held back from the first check of a document.
// IdentifyRectFilter::search matches those one by one later, when it has to decide between the
// documents that survived.
std::vector<int32_t> IdentifyRectDocument::plainRectIndices() const {
  std::vector<int32_t> list;
  for (size_t i = 0; i < rects.size(); ++i)
    if (rects[i].conflicts.empty()) list.push_back(static_cast<int32_t>(i));
  return list;
}

std::tuple<int32_t, int32_t, int32_t, int32_t> IdentifyRectDocument::documentRect(int32_t p) const {
  // Index 0 is the fallback when no rectangle of role 4 scores higher. The comparison is strict,
  // so on equal scores the earlier one stays.
  size_t chosen = 0;
  for (size_t i = 0; i < rects.size() && i < matches.size(); ++i)
    if (rects[i].role == 4 && matches[i].score > matches[chosen].score) chosen = i;
  // Has to come before matches[chosen], which does not exist for an empty document. It also keeps
  // a zero resolution out of the divisions below.
  if (rects.empty() || resolution == 0) return {0, 0, 0, 0};
  const MatchResult& m = matches[chosen];
  // Damaged databases can carry any sizes or offsets: work in double and
  // clamp, so a wild value gives a wild rectangle, never an overflow.
  const auto toInt = [](double v) {
    // NaN is the one value unequal to itself. It is caught here because std::clamp does not bound
    // it and casting it to an integer is undefined.
    if (!(v == v)) return int32_t{0};
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  const double r = resolution;
  // Steps back from the found rectangle to the document's corner. With x1 = 400 at 8000 pixels per
  // metre the rectangle lies 50 mm in; at p = 4000 that is 200 pixels, so a match at x = 260 puts
  // the left edge at 60. A width of 125 mm then puts the right edge at 60 + 500 = 560.
  const int32_t left = toInt(m.x - std::trunc(rects[chosen].x1 * 1000.0 / r * p * 0.001));
  const int32_t top = toInt(m.y - std::trunc(rects[chosen].y1 * 1000.0 / r * p * 0.001));
  const int32_t right = toInt(p * static_cast<double>(widthMm) / 1000.0 + left);
  const int32_t bottom = toInt(p * static_cast<double>(heightMm) / 1000.0 + top);
  return {left, top, right, bottom};
}

// ---- Storage ----

IHashDocumentStorage::~IHashDocumentStorage() = default;

IdentifyRectDocumentStorage::~IdentifyRectDocumentStorage() { clear(); }

void IdentifyRectDocumentStorage::destroy(IDocument* document) {
  // The storage owns its documents and deletes them here. The cast gives null for a null pointer
  // and for another kind of document, and neither of those is deleted.
  if (dynamic_cast<IdentifyRectDocument*>(document) != nullptr) delete document;
}

void IdentifyRectDocumentStorage::clear() {
  for (auto& entry : documents) destroy(entry.second);
  documents.clear();
}

// Creates an empty document on first use, so it does not return "unknown"; use find() to ask
// whether a document exists. The pointer belongs to the storage and dies with clear().
IdentifyRectDocument* IdentifyRectDocumentStorage::getOrCreate(int32_t docId) {
  auto it = documents.find(docId);
  if (it == documents.end()) it = documents.emplace(docId, create()).first;
  return static_cast<IdentifyRectDocument*>(it->second);
}

IdentifyRectDocument* IdentifyRectDocumentStorage::find(int32_t docId) const {
  const auto it = documents.find(docId);
  return it == documents.end() ? nullptr : static_cast<IdentifyRectDocument*>(it->second);
}

// ---- IdentifyRectFilter ----

bool IdentifyRectFilter::accepts(const uint8_t* data, size_t size) const {
  // Uses the same rules as load() but parses into a scratch document, so asking changes nothing in
  // the storage. Empty data is accepted, as load() also returns success for it.
  if (size == 0) return true;
  IdentifyRectDocument scratch;
  std::string reason;
  return parseRectBlob(data, size, scratch, reason);
}

int32_t IdentifyRectFilter::load(int32_t docId, const uint8_t* data, size_t size) {
  // Empty data leaves an already loaded document as it was; remove() is the way to empty one.
  if (size == 0) return 0;
  IdentifyRectDocument parsed;
  // The parser leaves absent header fields untouched, so they are filled in beforehand with the
  // values the document has now. A blob with a shortened header then keeps the earlier shifts,
  // margins and resolution.
  if (IdentifyRectDocument* existing = storage_.find(docId)) {
    parsed.shiftX = existing->shiftX;
    parsed.shiftY = existing->shiftY;
    parsed.marginX = existing->marginX;
    parsed.marginY = existing->marginY;
    parsed.resolution = existing->resolution;
  }
  std::string reason;
  // The blob is parsed aside and moved into the storage after it has passed as a whole. A rejected
  // blob therefore leaves the previous document intact and does not create a new one.
  if (!parseRectBlob(data, size, parsed, reason)) {
    logLine(common::log::level::Error, "rectangle data of document " + std::to_string(docId) + " dropped: " + reason);
    return kBlobRejected;
  }
  // The override comes after parsing, so it wins over margins from the blob and over those kept
  // from the earlier document.
  if (isEnableST != 0) {
    parsed.marginX = stX;
    parsed.marginY = stY;
  }
  *storage_.getOrCreate(docId) = std::move(parsed);
  return 0;
}

int32_t IdentifyRectFilter::save(int32_t docId, std::vector<uint8_t>& blob) {
  blob.clear();
  // Saving an unknown number creates an empty document and writes a blob with zero rectangles.
  IdentifyRectDocument& d = *storage_.getOrCreate(docId);
  for (int32_t v : {d.shiftX, d.shiftY, d.marginX, d.marginY, d.resolution}) appendInt(blob, v);
  appendInt(blob, static_cast<int32_t>(d.rects.size()));
  for (const IdentifyRect& r : d.rects) {
    // The constant zeros fill the places parseRectBlob skips. They have to stay, or the fields
    // after them would be read from the wrong offset.
    for (int32_t v : {r.x1, r.y1, r.x2, r.y2, 0, r.light, r.role}) appendInt(blob, v);
    blob.insert(blob.end(), {r.required, r.unscored, 0, r.imageKind, 0, 0, r.threshold, 0});
    appendInt(blob, static_cast<int32_t>(r.conflicts.size()));
    for (int32_t id : r.conflicts) {
      appendInt(blob, id);
      appendInt(blob, 0);
    }
  }
  for (size_t i = 0; i < d.templates.size(); ++i) {
    const RectTemplate& t = d.templates[i];
    std::vector<uint8_t> bytes = i < d.encodedTemplates.size() ? d.encodedTemplates[i] : std::vector<uint8_t>{};
    // Bytes that are still encoded are written unchanged. A picture is encoded again only after
    // decodeTemplates has released them, and JPEG loses a little each time that happens.
    if (bytes.empty() && !t.image.empty()) {
      // Decoding gives the stored rows; the file holds the picture.
      cv::Mat picture;
      cv::flip(t.image, picture, 0);
      cv::imencode(".jpg", picture, bytes);
    }
    appendInt(blob, t.resolution);
    appendInt(blob, t.image.cols);
    appendInt(blob, t.image.cols);
    appendInt(blob, static_cast<int32_t>(bytes.size()));
    blob.insert(blob.end(), bytes.begin(), bytes.end());
  }
  // Rounding undoes the division made while parsing: 85600 is held as the float 85.6, which times
  // 1000 is about 85599.998. Truncation would store 85599 and the size would shrink on a save and
  // load.
  appendInt(blob, static_cast<int32_t>(std::lround(d.widthMm * 1000.0)));
  appendInt(blob, static_cast<int32_t>(std::lround(d.heightMm * 1000.0)));
  return 0;
}

void IdentifyRectFilter::remove(int32_t docId) {
  // Empties the parallel vectors together but keeps the document with its shifts, margins,
  // resolution and size. Its number stays known to updateConflictRelation, and a later load can
  // still inherit the header values.
  IdentifyRectDocument& d = *storage_.getOrCreate(docId);
  d.rects.clear();
  d.templates.clear();
  d.encodedTemplates.clear();
  d.matches.clear();
}

void IdentifyRectFilter::clear() {
  conflict.clear();
  related.clear();
  errors.clear();
  resolutions.clear();
  storage_.clear();
  templates_.clear();
}

void IdentifyRectFilter::updateConflictRelation() {
  common::log::function_scope fs_("recpass::IdentifyRectFilter::updateConflictRelation");
  conflict.clear();
  related.clear();
  std::vector<int32_t> ids;
  for (const auto& entry : storage_.documents) ids.push_back(entry.first);
  // Sorting makes the order of the warnings independent of how the storage keeps its documents.
  std::sort(ids.begin(), ids.end());
  for (int32_t d : ids) {
    for (int32_t l : storage_.find(d)->conflictList()) {
      if (storage_.find(l) == nullptr) {
        fs_.log(common::log::level::Warning, "Unknown conflict DocID = {} in doc = {}", l, d);
        continue;
      }
      if (l == d) continue;
      // The relation is entered in both directions, so it is enough for one of two documents to
      // name the other.
      conflict[d].insert(l);
      conflict[l].insert(d);
    }
  }
  for (const auto& [e, set] : conflict) {
    if (set.empty()) continue;
    // Adds the neighbours of the neighbours, one step and no further. If 1 conflicts with 2, 2
    // with 3 and 3 with 4, then related[1] becomes {2, 3}: 4 is two steps beyond 2. Document 1
    // comes back in through 2's own set, which is why it is erased afterwards.
    std::set<int32_t> r = set;
    for (int32_t f : set) {
      const auto it = conflict.find(f);
      if (it != conflict.end()) r.insert(it->second.begin(), it->second.end());
    }
    r.erase(e);
    related[e] = std::move(r);
  }
}

// ---- Image holder ----

namespace imageholder {

void ImageHolder::setImages(const TResultContainerList* list) {
  images.clear();
  // The turned copies were made from the previous images. Without this, view() would find them
  // first and go on cutting from the old page.
  rotatedImages.clear();
  images.addReferencesFromList(list);
}

int32_t ImageHolder::getRect(uint32_t light, const cv::Rect& rect, const cv::Size& size, cv::Mat& out) {
  cv::Mat image;
  if (view(light, image) != 0) return 29;
  // The part inside the image is stretched to the full output size, which distorts an area that
  // crosses the edge. blurredArea therefore asks for the inner part at a matching size and adds
  // the border itself.
  const cv::Rect clipped = rect & cv::Rect(0, 0, image.cols, image.rows);
  if (clipped.empty() || size.width <= 0 || size.height <= 0) return 1;
  cv::resize(image(clipped), out, size, 0, 0, cv::INTER_LINEAR);
  return 0;
}

int32_t ImageHolder::getMappedRect(uint32_t light, const cv::Matx23d& map, const cv::Size& size, cv::Mat& out) {
  cv::Mat image;
  if (view(light, image) != 0) return 29;
  if (size.width <= 0 || size.height <= 0) return 1;
  // With WARP_INVERSE_MAP the matrix leads from an output pixel to the image point it is read
  // from, which is the direction blurredArea builds. Points outside the image repeat its edge
  // pixels.
  cv::warpAffine(image, out, cv::Mat(map), size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return 0;
}

// Gives a matrix laid over the container's own pixels, without copying. It is usable only while
// the holder keeps that image, and writing to it would change the page.
int32_t ImageHolder::view(uint32_t light, cv::Mat& out) {
  TResultContainer* found = nullptr;
  if (!rotated) {
    found = findByLight(images, light);
  } else {
    found = findByLight(rotatedImages, light);
    // Turned images are made on demand, when a light is first asked for, and kept for later
    // requests. The turn is applied to a copy so that the page's own image stays upright for use
    // with `rotated` off.
    if (found == nullptr) {
      if (TResultContainer* source = findByLight(images, light)) {
        rotatedImages.addCopy(*source);
        TResultContainer* copy = rotatedImages.getAll().back();
        RotateRawImage(reinterpret_cast<TRawImageContainer*>(copy->buffer), 2);
        found = findByLight(rotatedImages, light);
      }
    }
  }
  const TRawImageContainer* image = rawImageOf(found);
  if (image == nullptr) return 29;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int32_t channels = std::max<int32_t>(1, h.biBitCount / 8);
  // A bitmap header may carry a negative height, whose sign tells the row order and not the size.
  const int32_t height = std::abs(h.biHeight);
  // The records' one row rule, so an image size of unpadded rows is not
  // read past.
  const size_t step = RawImageRowStep(h);
  if (h.biWidth <= 0 || height <= 0 || channels > 4 || step == 0) return 29;
  out = cv::Mat(height, h.biWidth, CV_8UC(channels), image->bits, step);
  return 0;
}

void ImageHolder::getImageInfo(uint32_t light, int32_t& resolution, cv::Size& size) const {
  resolution = 0;
  size = cv::Size();
  // The page's images need not share one size (a located page's crop beside
  // the scene it was cut from): the geometry is that of the image the
  // light's rectangles are cut from. A turned copy keeps the size.
  auto& list = const_cast<common::container::RclHolder&>(images);
  const TRawImageContainer* image = rawImageOf(findByLight(list, light));
  if (image == nullptr || image->bmi->bmiHeader.biWidth == 0 || image->bmi->bmiHeader.biHeight == 0) return;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  size = cv::Size(h.biWidth, std::abs(h.biHeight));
  // Zero means the resolution is not to be relied on. The search then derives a scale from the
  // page size and the document size.
  resolution = resolutionValid ? h.biXPelsPerMeter : 0;
}

}  // namespace imageholder

// ---- Search ----

int32_t IdentifyRectSearchM::getSearchArrayForRect(IdentifyRectDocument& d, int32_t format, int32_t index,
                                                   imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                                                   cv::Mat& out) {
  // Cuts the same area as blurredArea, but without blur and without the cache.
  CropKey key;
  const int32_t code = searchArea(d, format, index, holder, resolution, key);
  if (code != 0) return code;
  cv::Mat crop;
  if (holder.getRect(key.light, cv::Rect(key.x, key.y, key.width, key.height), cv::Size(key.outWidth, key.outHeight),
                     crop) != 0)
    return 29;
  ConvertMatByKind(crop, out, key.kind);
  return 0;
}

int32_t IdentifyRectSearchM::searchArea(IdentifyRectDocument& d, int32_t format, int32_t index,
                                        imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                                        CropKey& key) {
  // Turns a rectangle of the document into the page area to search and the size the crop is scaled
  // to. It answers 1 when no usable area results and 29 when the page has no image of the light.
  // `key` and work[index] are written only on success, so the index must also fit the fixed work
  // table.
  if (index < 0 || static_cast<size_t>(index) >= d.rects.size() || static_cast<size_t>(index) >= kMaxRects) return 1;
  const IdentifyRect& rect = d.rects[static_cast<size_t>(index)];
  const int32_t rt = static_cast<size_t>(index) < d.templates.size() ? d.templates[static_cast<size_t>(index)].resolution : 0;
  const double R = d.resolution;
  if (R == 0) return 1;
  uint32_t light = static_cast<uint32_t>(rect.light);
  if ((light == 2 || light == 4 || light == 6 || light == 32 || light == 0x400000 || light == 0x800000 ||
       light == 0x4000006) &&
      rect.imageKind == 1)
    light = 0x2000000;
  const int32_t left = rect.left(), top = rect.top(), width = rect.width(), height = rect.height();
  // The margin widens the area as a whole and x moves back by half of it, so the area grows evenly
  // on both sides. With marginX = 10 and R = 8000, mx is 80000 * 0.0008 = 64: the area becomes 64
  // wider and starts 32 further left. Negative margins count as zero.
  const int32_t mx = std::max(rnd(rnd(std::max(d.marginX, 0) * R) * 0.0008), 0);
  const int32_t my = std::max(rnd(rnd(std::max(d.marginY, 0) * R) * 0.0008), 0);
  // Shifts work in tenths of a millimetre: shiftX = 5 at 8000 pixels per metre gives 4 pixels,
  // which is 0.5 mm. The vertical shift is negated, so a positive shiftY moves the area up.
  const int32_t sx = rnd(rnd(d.shiftX * R) * 0.0001);
  const int32_t sy = rnd(rnd(-d.shiftY * R) * 0.0001);
  const double x = left + sx - std::max(rnd(mx * 0.5), 0);
  const double y = top + sy - std::max(rnd(my * 0.5), 0);
  const double w = std::max(width + mx, 0);
  const double h = std::max(height + my, 0);
  // Millimetres.
  const double smm[4] = {x / R * 1000, y / R * 1000, w / R * 1000, h / R * 1000};
  const double tmm[4] = {left / R * 1000, top / R * 1000, width / R * 1000, height / R * 1000};
  // The document's own size counts when it is set and its format agrees with the requested one.
  // Otherwise the format's size replaces it, unless the format has none, in which case the
  // document's stays.
  float W = d.widthMm, H = d.heightMm;
  if (W == 0 || H == 0) {
    GetDocumentFormatSizeMm(format, &W, &H);
  } else if (FindDocumentFormatBySize(W, H, 0.07f) != format) {
    float fw = 0, fh = 0;
    GetDocumentFormatSizeMm(format, &fw, &fh);
    if (fw > 0) {
      W = fw;
      H = fh;
    }
  }
  if (W <= 0 || H <= 0) return 1;
  int32_t P = 0;
  cv::Size imageSize;
  holder.getImageInfo(light, P, imageSize);
  if (imageSize.empty()) return 29;  // the page has no image of the light
  const int32_t Wi = imageSize.width, Hi = imageSize.height;
  // The slack widens the search area but not the expected template area, which has to stay exact
  // because checkPlacedDocument measures the shift from it.
  const int32_t slackX = static_cast<int32_t>(placement.slack * Wi), slackY = static_cast<int32_t>(placement.slack * Hi);
  auto clip = [&](int32_t px, int32_t py, int32_t pw, int32_t ph, bool widen = false) {
    px += placement.shift.x;
    py += placement.shift.y;
    if (widen) {
      px -= slackX;
      py -= slackY;
      pw += 2 * slackX;
      ph += 2 * slackY;
    }
    const int32_t x0 = std::max(px, 0), y0 = std::max(py, 0);
    // An area that does not overlap the page becomes an empty rectangle, which ends in code 1
    // below.
    const int32_t cw = std::min(Wi, px + pw) - x0, ch = std::min(Hi, py + ph) - y0;
    if (cw <= 0 || ch <= 0) return cv::Rect();
    // A placed document may run past the page's edges: its areas are cut
    // whole, the part beyond the page continuing the page's edge.
    if (placement.scale != 0 && pw > 0 && ph > 0) return cv::Rect(px, py, pw, ph);
    return cv::Rect(x0, y0, cw, ch);
  };
  cv::Rect search, templ;
  int32_t cw = 0, ch = 0, effective = 0;
  if (holder.isResolutionValid() && P != 0) {
    auto px = [&](double mm) { return static_cast<int32_t>(P * mm * 0.001); };
    search = clip(px(smm[0]), px(smm[1]), px(smm[2]), px(smm[3]), true);
    templ = clip(px(tmm[0]), px(tmm[1]), px(tmm[2]), px(tmm[3]));
    // The crop is scaled to the template's resolution, since template matching compares pictures
    // of one scale. An area 400 pixels wide at P = 4000 with a template at 2000 gives a crop 200
    // wide. The product is taken in 64 bits so that large pages do not overflow.
    cw = static_cast<int32_t>(static_cast<int64_t>(search.width) * rt / P);
    ch = static_cast<int32_t>(static_cast<int64_t>(search.height) * rt / P);
    effective = P;
  } else {
    // Without a resolution the page is taken to show exactly the document: 1000 pixels across 125
    // mm give 8000 pixels per metre.
    int32_t sh = static_cast<int32_t>(Wi * 1000.0 / W), sv = static_cast<int32_t>(Hi * 1000.0 / H);
    // The smaller scale fits the document inside the page, the larger one lets it cover the page.
    // A page of 1000 by 1000 with a document of 125 by 80 mm gives 8000 and 12500; scale 1 takes
    // the first, scale 2 the second, where the width runs past the page.
    if (holder.isUniformScale() || placement.scale == 1) sh = sv = std::min(sh, sv);
    else if (placement.scale == 2) sh = sv = std::max(sh, sv);
    // Kept for the callers: checkFilteredRects and checkDocument use it to convert lengths when
    // the image reports no resolution.
    resolution.second = (sv + sh) / 2;
    effective = resolution.second;
    if (sh == 0 || sv == 0) return 1;
    // Placed at one scale, the document keeps its proportions.
    const bool placed = placement.scale != 0;
    auto pxX = [&](double mm) { return static_cast<int32_t>(placed ? sh * mm * 0.001 : Wi * mm / W); };
    auto pxY = [&](double mm) { return static_cast<int32_t>(placed ? sv * mm * 0.001 : Hi * mm / H); };
    search = clip(pxX(smm[0]), pxY(smm[1]), pxX(smm[2]), pxY(smm[3]), true);
    templ = clip(pxX(tmm[0]), pxY(tmm[1]), pxX(tmm[2]), pxY(tmm[3]));
    cw = static_cast<int32_t>(static_cast<int64_t>(search.width) * rt / sh);
    ch = static_cast<int32_t>(static_cast<int64_t>(rt) * search.height / sv);
  }
  if (search.width == 0 || search.height == 0 || cw == 0 || ch == 0 || effective == 0) return 1;
  // A kind of 0 is raised to 1, so both share one conversion and one cached crop.
  key = CropKey{light, search.x, search.y, search.width, search.height, cw, ch, std::max<int32_t>(rect.imageKind, 1), 0};
  // The angle is kept as whole hundredths of a degree, so keys compare exactly; 1.5 degrees
  // becomes 150. blurredArea turns it back by dividing by 100.
  key.turn = static_cast<int32_t>(std::lround(placement.angle * 100));
  // Stores both areas as corner coordinates. checkFilteredRects adds the search corner to a match
  // position, so searchArea has to run for a rectangle before its match is converted.
  WorkEntry& e = work[index];
  e.light = light;
  e.templ = cv::Vec4i(templ.x, templ.y, templ.x + templ.width, templ.y + templ.height);
  e.search = cv::Vec4i(search.x, search.y, search.x + search.width, search.y + search.height);
  return 0;
}

// The cache keys hold positions and sizes but not the page, so entries must not outlive it.
// blurredArea notices a different holder by its address; when the same holder is given new images,
// this has to be called.
void IdentifyRectSearchM::forgetPage() {
  crops_.clear();
  matched_.clear();
  coarseCrops_.clear();
  coarseMatched_.clear();
  cropsOf_ = nullptr;
}

int32_t IdentifyRectSearchM::blurredArea(IdentifyRectDocument& d, int32_t format, int32_t index,
                                         imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                                         CropKey& key, const cv::Mat*& out) {
  if (cropsOf_ != &holder) {
    forgetPage();
    cropsOf_ = &holder;
  }
  const int32_t k = std::max(blurImageTestSetting().load(), 3);
  // Runs even if the crop is already cached, because it also fills the work entry and the derived
  // resolution that the caller reads afterwards.
  const int32_t code = searchArea(d, format, index, holder, resolution, key);
  if (code != 0) return code;
  key.blur = k;
  auto found = crops_.find(key);
  if (found == crops_.end()) {
    cv::Mat cut, converted, blurred;
    int32_t P = 0;
    cv::Size imageSize;
    holder.getImageInfo(key.light, P, imageSize);
    const cv::Rect wanted(key.x, key.y, key.width, key.height);
    const cv::Rect inside = wanted & cv::Rect(cv::Point(0, 0), imageSize);
    if (inside.empty()) return 29;
    if (key.turn != 0) {
      // Output pixel (u, v) is the document's point (x + u / fx, y + v / fy),
      // turned about the page's centre onto the image.
      const double a = key.turn / 100.0 * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
      const double cx = imageSize.width * 0.5, cy = imageSize.height * 0.5;
      const double sx = static_cast<double>(key.width) / key.outWidth, sy = static_cast<double>(key.height) / key.outHeight;
      // The offsets are taken from the page's centre, rotated, and moved back by adding cx and cy.
      // With a zero angle the map would reduce to x + u * sx and y + v * sy.
      const double ox = key.x - cx, oy = key.y - cy;
      const cv::Matx23d map(c * sx, -s * sy, c * ox - s * oy + cx, s * sx, c * sy, s * ox + c * oy + cy);
      if (holder.getMappedRect(key.light, map, cv::Size(key.outWidth, key.outHeight), cut) != 0) return 29;
    } else if (inside == wanted) {
      if (holder.getRect(key.light, wanted, cv::Size(key.outWidth, key.outHeight), cut) != 0) return 29;
    } else {
      // Past the page's edges (a placed document only).
      const double fx = static_cast<double>(key.outWidth) / key.width, fy = static_cast<double>(key.outHeight) / key.height;
      // The missing strip is measured in output pixels: an area starting 20 pixels left of the
      // page at fx = 0.5 gets a border of 10.
      const int32_t left = static_cast<int32_t>(std::lround((inside.x - wanted.x) * fx));
      const int32_t top = static_cast<int32_t>(std::lround((inside.y - wanted.y) * fy));
      if (left >= key.outWidth || top >= key.outHeight) return 29;
      // Rounding the border and the inner part separately could add up to more than the output.
      // The clamp keeps the inner part at one pixel or more and the far border at zero or more, so
      // the result has exactly the requested size.
      const int32_t innerWidth =
          std::clamp<int32_t>(static_cast<int32_t>(std::lround(inside.width * fx)), 1, key.outWidth - left);
      const int32_t innerHeight =
          std::clamp<int32_t>(static_cast<int32_t>(std::lround(inside.height * fy)), 1, key.outHeight - top);
      cv::Mat part;
      if (holder.getRect(key.light, inside, cv::Size(innerWidth, innerHeight), part) != 0) return 29;
      cv::copyMakeBorder(part, cut, top, key.outHeight - top - innerHeight, left, key.outWidth - left - innerWidth,
                         cv::BORDER_REPLICATE);
    }
    ConvertMatByKind(cut, converted, key.kind);
    cv::blur(converted, blurred, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    found = crops_.emplace(key, blurred).first;
  }
  // The caller gets a pointer into the cache, good until forgetPage(). checkFilteredRects holds
  // several of these at once, so the cache has to be a container that does not move its elements
  // when more are added.
  out = &found->second;
  return 0;
}

// Picks the rectangle that stands for the whole document in the coarse match and in the placed
// search: the first one of role 2 or 4 that is required, counts towards the score and names no
// conflicts. Without one it returns -1 and both callers give up on the document.
int32_t IdentifyRectSearchM::anchorRect(const IdentifyRectDocument& d) {
  for (int32_t i : d.plainRectIndices()) {
    const IdentifyRect& r = d.rects[static_cast<size_t>(i)];
    if ((r.role == 2 || r.role == 4) && r.required && !r.unscored) return i;
  }
  return -1;
}

// Matches the anchor rectangle alone, on shrunken pictures. -1 means there was nothing to judge
// by, not a bad match, and search() keeps such a candidate.
float IdentifyRectSearchM::coarseScore(IdentifyRectDocument& d, int32_t format, imageholder::IImageHolder& holder,
                                       ResolutionRecord& resolution) {
  if (d.rects.size() > kMaxRects) return -1;
  const int32_t anchor = anchorRect(d);
  if (anchor < 0) return -1;
  for (WorkEntry& e : work) e = WorkEntry{};
  CropKey key;
  const cv::Mat* crop = nullptr;
  if (blurredArea(d, format, anchor, holder, resolution, key, crop) != 0) return -1;
  std::vector<std::pair<RectTemplate, MatchResult>> templates;
  // Called because it decodes the templates on first use; the copied list itself is not read.
  d.filterRects({anchor}, templates, pool);
  RectTemplate& t = d.templates[static_cast<size_t>(anchor)];
  if (t.image.empty()) return -1;
  // Templates shared through the pool are shrunk and matched once.
  if (pool == nullptr) {
    d.coarseTemplates.resize(d.templates.size());
    cv::Mat& own = d.coarseTemplates[static_cast<size_t>(anchor)];
    if (own.empty()) own = shrunk(t.image, kCoarseFactor);
  }
  const cv::Mat& coarse =
      pool != nullptr ? pool->coarse(t.image, kCoarseFactor) : d.coarseTemplates[static_cast<size_t>(anchor)];
  // The template is identified by the address of its pixels, so documents that share a picture
  // through the pool and search the same area share one result.
  const auto memo = std::make_pair(key, static_cast<const uint8_t*>(t.image.data));
  if (const auto known = coarseMatched_.find(memo); known != coarseMatched_.end()) return known->second;
  auto small = coarseCrops_.find(key);
  if (small == coarseCrops_.end()) small = coarseCrops_.emplace(key, shrunk(*crop, kCoarseFactor)).first;
  float x = 0, y = 0, score = -1;
  // A failed match is remembered as -1, so it is not repeated for the next document with the same
  // template and area.
  if (MatchTemplateFull(small->second, coarse, &x, &y, &score, 1) != 0) score = -1;
  coarseMatched_.emplace(memo, score);
  return score;
}

// Cuts the areas, matches each template and reports each result twice: d.matches gets the top left
// corner in page pixels, which documentRect and checkPlacedDocument use, and `out` gets the
// centre, which checkDocument measures distances with. On an error `out` holds the results before
// it.
int32_t IdentifyRectSearchM::checkFilteredRects(IdentifyRectDocument& d, int32_t format,
                                                const std::vector<int32_t>& indices,
                                                imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                                                std::vector<MatchResult>& out, bool stopBelowThreshold) {
  common::log::function_scope fs_("IdentifyRectSearchM::checkFilteredRects");
  out.clear();
  // Every search area is cut first: a light the page lacks is told for the
  // whole group, before any match.
  std::vector<std::pair<CropKey, const cv::Mat*>> crops;
  for (int32_t i : indices) {
    CropKey key;
    const cv::Mat* crop = nullptr;
    const int32_t code = blurredArea(d, format, i, holder, resolution, key, crop);
    if (code != 0) {
      fs_.log(common::log::level::Error, "getSearchArrayForRect error {}", code);
      return code;
    }
    crops.emplace_back(key, crop);
  }
  std::vector<std::pair<RectTemplate, MatchResult>> templates;
  d.filterRects(indices, templates, pool);
  for (size_t n = 0; n < indices.size(); ++n) {
    const int32_t i = indices[n];
    if (n >= templates.size()) return 1;
    int32_t P = 0;
    cv::Size size;
    holder.getImageInfo(work[i].light, P, size);
    if (P == 0) P = resolution.second;
    const RectTemplate& t = templates[n].first;
    // The area and the template pixels together determine the result, so it can be reused between
    // documents. An empty template has no address to tell it apart and is not remembered.
    const auto memo = std::make_tuple(crops[n].first, t.image.data, t.image.rows, t.image.cols);
    const auto known = t.image.data != nullptr ? matched_.find(memo) : matched_.end();
    Matched m;
    if (known != matched_.end()) {
      m = known->second;
    } else {
      m.code = MatchTemplateFull(*crops[n].second, t.image, &m.x, &m.y, &m.score, 1);
      if (t.image.data != nullptr) matched_.emplace(memo, m);
    }
    const float mx = m.x, my = m.y, score = m.score;
    if (m.code != 0) {
      fs_.log(common::log::level::Error, "findMask error (ident {})", m.code);
      return m.code;
    }
    const WorkEntry& e = work[i];
    // Converts from template pixels to page pixels. With P = 4000 and a template at 2000 the scale
    // is 2, so a match at 15 in a search area starting at 100 lies at 130 on the page.
    const double scale = t.resolution != 0 ? static_cast<double>(P) / t.resolution : 0.0;
    const float x = static_cast<float>(rnd(scale * mx) + e.search[0]);
    const float y = static_cast<float>(rnd(scale * my) + e.search[1]);
    d.matches[static_cast<size_t>(i)] = {score, x, y};
    fs_.log("rectangle {}: score {} at ({}, {}) in the search area ({}, {})-({}, {})", i, score, x, y, e.search[0],
            e.search[1], e.search[2], e.search[3]);
    const int32_t tw = e.templ[2] - e.templ[0], th = e.templ[3] - e.templ[1];
    // Moves from the corner to the centre: an expected width of 60 takes the corner at 130 to 160.
    out.push_back({score, x + std::max(rnd(tw * 0.5), 0), y + std::max(rnd(th * 0.5), 0)});
    // The rest cannot save a document whose rectangle fell short.
    if (stopBelowThreshold && score < d.rects[static_cast<size_t>(i)].threshold / 100.0f) break;
  }
  return 0;
}

// Returns 0 for an accepted document, 1 for a rejected one and another code when an area could not
// be examined. S ends as the lowest score among the rectangles that count. With rectIndex -1 it
// checks the rectangles without conflicts, otherwise just the given one.
int32_t IdentifyRectSearchM::checkDocument(int32_t /*docId*/, IdentifyRectDocument& d, int32_t format,
                                           imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                                           int32_t rectIndex, int32_t largestDeviation, float& S,
                                           std::set<int32_t>& errors) {
  S = 0;
  for (WorkEntry& e : work) e = WorkEntry{};
  if (d.rects.size() > kMaxRects) return 1;
  std::vector<int32_t> indices =
      rectIndex == -1 ? d.plainRectIndices() : std::vector<int32_t>{rectIndex};
  std::vector<int32_t> group[4];
  for (int32_t i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= d.rects.size()) continue;
    const int32_t role = d.rects[static_cast<size_t>(i)].role;
    if (role == -1 || role == 0) group[0].push_back(i);
    else if (role == 1) group[1].push_back(i);
    else if (role == 2 || role == 4) group[2].push_back(i);
    else if (role == 3) group[3].push_back(i);
  }
  auto rectOf = [&](int32_t i) -> const IdentifyRect& { return d.rects[static_cast<size_t>(i)]; };
  std::vector<MatchResult> res;
  // A mandatory or geometric rectangle that cannot be cut or matched makes
  // the check answer that code (29 when the page lacks the light's image),
  // not a plain rejection: the search rejects the type for it, and conflict
  // resolution keeps a type it could not look at undecided.
  if (!group[1].empty()) {
    const int32_t code = checkFilteredRects(d, format, group[1], holder, resolution, res);
    if (code != 0) errors.insert(code);
    // Scores obtained before an error are judged first, so a mandatory rectangle that fell short
    // gives a plain rejection even if a later one could not be matched.
    for (size_t n = 0; n < res.size(); ++n)
      if (rectOf(group[1][n]).threshold / 100.0f > res[n].score) {
        S = res[n].score;
        return 1;
      }
    if (code != 0) return code;
  }
  std::vector<int32_t> a, b;
  // Each required rectangle has to pass on its own, while the optional ones are judged together by
  // their best score.
  for (int32_t i : group[0]) (rectOf(i).required ? a : b).push_back(i);
  for (int32_t i : a) {
    const int32_t code = checkFilteredRects(d, format, {i}, holder, resolution, res);
    if (code != 0) {
      S = 0;
      errors.insert(code);
      return code;
    }
    if (res[0].score < rectOf(i).threshold / 100.0f) {
      S = 0;
      return 1;
    }
    // A value below kEpsilon means no score has been taken yet; after that the lowest one wins.
    // Scores of 0.9 and then 0.85 leave 0.85.
    if (!rectOf(i).unscored && (S < kEpsilon || S > res[0].score)) S = res[0].score;
  }
  if (!b.empty()) {
    const int32_t code = checkFilteredRects(d, format, b, holder, resolution, res);
    if (code != 0) errors.insert(code);
    float best = -1;
    for (const MatchResult& m : res) best = std::max(best, m.score);
    // The individual thresholds are not used here: one optional rectangle reaching 0.7 is enough.
    // If none could be matched, best is still -1 and the document is rejected. An error is noted
    // in `errors` without ending the check.
    if (best < 0.7f) return 1;
    if (S > best || S == 0) S = best;
  }
  if (group[2].empty()) return 0;
  const int32_t code = checkFilteredRects(d, format, group[2], holder, resolution, res, true);
  if (code != 0) {
    errors.insert(code);
    return code;
  }
  for (size_t n = 0; n < res.size(); ++n)
    if (res[n].score < rectOf(group[2][n]).threshold / 100.0f) return 1;
  for (size_t n = 0; n < res.size(); ++n) {
    const IdentifyRect& r = rectOf(group[2][n]);
    if (r.required && !r.unscored && (S > res[n].score || !(S > 0))) S = res[n].score;
  }
  int32_t P = 0;
  cv::Size size;
  holder.getImageInfo(work[group[2].front()].light, P, size);
  if (P == 0) P = resolution.second;
  // Takes distances between the document's rectangles from its own resolution to that of the page.
  const double K = d.resolution != 0 ? static_cast<double>(P) / d.resolution : 0.0;
  // L is the largest deviation among pairs of required rectangles, M the smallest among the other
  // pairs, and -1 means no such pair was seen. So all required pairs must agree, while of the
  // others one good pair is enough.
  double L = -1, M = -1;
  bool J = true;
  int32_t corrected = 0;
  auto skipped = [&](size_t n) { return rectOf(group[2][n]).threshold > res[n].score * 100.0f; };
  for (size_t i = 0; i < res.size(); ++i) {
    const IdentifyRect& ri = rectOf(group[2][i]);
    if (ri.role == 4) J = false;
    if (skipped(i)) continue;
    for (size_t j = i + 1; j < res.size(); ++j) {
      if (skipped(j)) continue;
      const IdentifyRect& rj = rectOf(group[2][j]);
      const bool pair = J && rj.role != 4;
      // Once a rectangle of role 4 takes part, J turns false and stays so, because `pair` needs J
      // and J is then set from `pair`. From there the pairs correct the resolution instead of
      // testing the geometry.
      const double cxi = ri.left() + std::max(rnd(ri.width() * 0.5), 0), cyi = ri.top() + std::max(rnd(ri.height() * 0.5), 0);
      const double cxj = rj.left() + std::max(rnd(rj.width() * 0.5), 0), cyj = rj.top() + std::max(rnd(rj.height() * 0.5), 0);
      const double dx = rnd((cxi - cxj) * K), dy = rnd((cyi - cyj) * K);
      const double fx = rnd(res[i].x - res[j].x), fy = rnd(res[i].y - res[j].y);
      const double Dt = std::sqrt(dx * dx + dy * dy), Df = std::sqrt(fx * fx + fy * fy);
      // Compares the expected offset with the found one as vectors. Centres 400 apart at K = 0.5
      // should be 200 pixels apart; found 206 apart in the same direction, Dv is 6 and the
      // deviation 3 percent.
      const double Dv = std::sqrt((dx - fx) * (dx - fx) + (dy - fy) * (dy - fy));
      double percent = 100, ratio = 0;
      if (std::fabs(Dt) > kEpsilon) {
        percent = Dv / Dt * 100;
        ratio = Dv / Dt;
        // The sign tells whether the page is smaller or larger than assumed. A ratio of 0.03 at P
        // = 4000 corrects the resolution to about 4120, and -0.03 to about 3880.
        if (Dt > Df) ratio = -ratio;
      }
      if (pair) {
        if (ri.required && rj.required) {
          if (percent > L || L == -1) L = percent;
        } else if (percent < M || M == -1) {
          M = percent;
        }
      } else {
        corrected = static_cast<int32_t>(P * (1 + ratio));
      }
      J = pair;
    }
  }
  const double V = std::max(L, M);
  if (J) {
    // V is still -1 when there was no pair to compare, so geometric rectangles without role 4 need
    // at least two to confirm each other.
    if (V > largestDeviation || V == -1) {
      S = 0;
      return 1;
    }
    return 0;
  }
  resolution.first = corrected;
  return 0;
}

// Tries each angle with both scales and matches just the anchor rectangle in a widened area. The
// best trial fixes shift, scale and angle, and the full check then runs at that placement. `found`
// is what search() needs to repeat the placement during conflict resolution.
int32_t IdentifyRectSearchM::checkPlacedDocument(int32_t docId, IdentifyRectDocument& d, int32_t format,
                                                 imageholder::IImageHolder& holder, ResolutionRecord& resolution,
                                                 int32_t largestDeviation, float& S, std::set<int32_t>& errors,
                                                 Placement& found) {
  S = 0;
  if (d.rects.size() > kMaxRects) return 1;
  const int32_t anchor = anchorRect(d);
  if (anchor < 0) return 1;
  const float threshold = d.rects[static_cast<size_t>(anchor)].threshold / 100.0f;
  float best = -1;
  std::vector<MatchResult> res;
  for (double angle : kPlacementAngles)
    for (int32_t scale : {1, 2}) {
      placement = Placement{{0, 0}, scale, kPlacementSlack, angle};
      for (WorkEntry& e : work) e = WorkEntry{};
      if (checkFilteredRects(d, format, {anchor}, holder, resolution, res) != 0 || res.empty()) continue;
      // A trial must reach the anchor's own threshold and beat the best so far; on a tie the
      // earlier angle and scale stay.
      if (res[0].score < threshold || res[0].score <= best) continue;
      best = res[0].score;
      const MatchResult& m = d.matches[static_cast<size_t>(anchor)];
      const WorkEntry& e = work[anchor];
      // The shift is the found corner less the expected one: expected at 100 and found at 130
      // gives 30. The trial itself runs unshifted, so the difference is the whole shift. The slack
      // goes back to 0, because the full check looks at the exact place.
      found = Placement{{static_cast<int32_t>(m.x) - e.templ[0], static_cast<int32_t>(m.y) - e.templ[1]}, scale, 0,
                        angle};
    }
  if (best < 0) {
    placement = Placement{};
    return 1;
  }
  placement = found;
  const int32_t code = checkDocument(docId, d, format, holder, resolution, -1, largestDeviation, S, errors);
  // Placement is state of the searcher and is read by each searchArea call, so it is put back;
  // otherwise the next document would be searched at this one's position.
  placement = Placement{};
  return code;
}

// Narrows the candidates in stages: a coarse match when there are many, the full check, a placed
// search if nothing passed, and last the conflicts between the survivors. `scores` receives the
// documents that remain, `rejected` those that failed before the conflict stage.
void IdentifyRectFilter::search(const std::vector<int32_t>& candidates,
                                const std::vector<std::pair<int32_t, int32_t>>& relatedPairs,
                                imageholder::IImageHolder& holder, std::map<int32_t, float>& scores,
                                std::vector<int32_t>& rejected, const std::map<int32_t, int32_t>& formats,
                                int32_t expectedDocId) {
  common::log::function_scope fs_("IdentifyRectFilter::search");
  errors.clear();
  scores.clear();
  rejected.clear();
  eliminatingDocId = 0;
  // Lives for one search, so its cached crops belong to one page. The template pool belongs to the
  // filter and carries decoded pictures from page to page.
  IdentifyRectSearchM searcher;
  searcher.pool = &templates_;
  auto formatOf = [&](int32_t id) {
    const auto it = formats.find(id);
    return it == formats.end() ? 0 : it->second;
  };
  std::vector<int32_t> W = candidates;
  if (coarseCandidates != 0 && W.size() > coarseCandidates) {
    // Many candidates: each one's first geometric rectangle is matched
    // coarsely, and only the best ones go on to the full search. Scores
    // closer than the coarse match tells apart count as equal, the lower
    // type number first, as the final choice takes it.
    // This departs from searching every candidate in full, for time: a
    // large database sends dozens of types of one size here, and the full
    // check of each crops and matches all its rectangles, so the page's
    // time grew with the database. The price is that a type ranked
    // below the kept ones by that one rectangle can no longer win; it is
    // listed as rejected. On the generated pages the kept ones always hold
    // the type the full search chooses; coarseCandidates = 0 searches every
    // candidate in full.
    struct Ranked {
      // Score step and document number, the two values the order of the kept candidates depends
      // on.
      int32_t bucket, docId;
    };
    std::vector<Ranked> ranked;
    std::vector<int32_t> kept;
    for (int32_t d : W) {
      IdentifyRectDocument* doc = storage_.find(d);
      const float score = doc == nullptr ? -1 : searcher.coarseScore(*doc, formatOf(d), holder, resolutions[d]);
      // Candidates that cannot be judged are kept, and they use up places: the ranked ones fill
      // only what remains up to coarseCandidates.
      if (score < 0) kept.push_back(d);  // nothing to judge it by
      else ranked.push_back({static_cast<int32_t>(std::floor(score / kCoarseTie)), d});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      return a.bucket != b.bucket ? a.bucket > b.bucket : a.docId < b.docId;
    });
    for (size_t n = 0; n < ranked.size(); ++n)
      if (kept.size() < coarseCandidates) kept.push_back(ranked[n].docId);
      else rejected.push_back(ranked[n].docId);
    std::vector<int32_t> ordered;
    // Puts the kept candidates back in the order they were given, which is the order the full
    // search follows.
    for (int32_t d : W)
      if (std::find(kept.begin(), kept.end(), d) != kept.end()) ordered.push_back(d);
    fs_.log("{} of {} candidates kept by the coarse match", ordered.size(), W.size());
    W = std::move(ordered);
  }
  const size_t originals = W.size();
  std::map<int32_t, float> T;
  // Loops by index because W can grow inside the loop, which would invalidate iterators.
  for (size_t p = 0; p < W.size(); ++p) {
    const int32_t d = W[p];
    // A candidate without rectangle data has nothing to fail on and passes with a score of 1.
    float S = 1;
    if (IdentifyRectDocument* doc = storage_.find(d)) {
      const int32_t code = searcher.checkDocument(d, *doc, formatOf(d), holder, resolutions[d], -1,
                                                  relatedRectThreshold, S, errors);
      if (code != 0) S = 0;
      if (S == 0) {
        rejected.push_back(d);
        continue;
      }
    }
    T[d] = S;
    // Only the given candidates bring in their related documents. Those added here are checked
    // too, but do not add more in turn.
    if (p < originals)
      for (const auto& [s, b] : relatedPairs)
        if (s == d && std::find(W.begin(), W.end(), b) == W.end()) W.push_back(b);
  }
  // Nothing found where the page's own size puts each document: a page cut
  // off its document, with room beside it or out of proportion. The few
  // candidates are looked for where their first geometric rectangle puts
  // them.
  std::map<int32_t, IdentifyRectSearchM::Placement> placements;
  if (T.empty() && W.size() <= kPlacedSearchCandidates)
    for (int32_t d : W) {
      IdentifyRectDocument* doc = storage_.find(d);
      if (doc == nullptr) continue;
      float S = 0;
      IdentifyRectSearchM::Placement where;
      if (searcher.checkPlacedDocument(d, *doc, formatOf(d), holder, resolutions[d], relatedRectThreshold, S, errors,
                                       where) != 0 ||
          S == 0)
        continue;
      fs_.log("document {} found shifted by ({}, {}) at scale {}, turned by {} degrees", d, where.shift.x, where.shift.y,
              where.scale, where.angle);
      T[d] = S;
      // Kept because the conflict stage matches further rectangles of this document, which have to
      // be looked for at the same shift, scale and angle.
      placements[d] = where;
      rejected.erase(std::remove(rejected.begin(), rejected.end(), d), rejected.end());
    }
  struct Record {
    // One rectangle that names conflicts, with the document it belongs to. A document has as many
    // records as it has such rectangles.
    std::vector<int32_t> conflicts;
    int32_t rect;
    float score;
    int32_t docId;
  };
  std::vector<Record> records;
  std::vector<int32_t> L;
  for (const auto& [d, s] : T) {
    L.push_back(d);
    const IdentifyRectDocument* doc = storage_.find(d);
    if (doc == nullptr) continue;
    for (size_t i = 0; i < doc->rects.size(); ++i)
      if (!doc->rects[i].conflicts.empty())
        records.push_back({doc->rects[i].conflicts, static_cast<int32_t>(i), s, d});
  }
  auto inL = [&](int32_t id) { return std::find(L.begin(), L.end(), id) != L.end(); };
  auto dropFromL = [&](int32_t id) { L.erase(std::remove(L.begin(), L.end(), id), L.end()); };
  std::vector<int32_t> aside;
  while (true) {
    std::vector<Record> kept;
    for (Record& r : records) {
      if (!inL(r.docId)) continue;
      // Conflicts with documents already dropped no longer matter. A record whose list becomes
      // empty still stays and is checked, so a document must match its own rectangle even without
      // a rival left.
      r.conflicts.erase(std::remove_if(r.conflicts.begin(), r.conflicts.end(), [&](int32_t id) { return !inL(id); }),
                        r.conflicts.end());
      kept.push_back(std::move(r));
    }
    records = std::move(kept);
    if (records.empty()) break;
    // The record with the most remaining conflicts goes first, as its answer can settle the most
    // at once. The sort is stable, so equal ones keep their order by document number.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.conflicts.size() > b.conflicts.size(); });
    const Record r = records.front();
    // Each round takes out one record whatever the result, so the loop ends.
    records.erase(records.begin());
    float S = 0;
    IdentifyRectDocument* doc = storage_.find(r.docId);
    const auto placed = placements.find(r.docId);
    // Set for each record, the default one included, because the searcher would otherwise keep the
    // placement of the record before.
    searcher.placement = placed == placements.end() ? IdentifyRectSearchM::Placement{} : placed->second;
    const int32_t code = doc == nullptr ? 1
                                        : searcher.checkDocument(r.docId, *doc, formatOf(r.docId), holder,
                                                                 resolutions[r.docId], r.rect, relatedRectThreshold, S,
                                                                 errors);
    // The page has no image of the rectangle's light, so the question stays open: the document
    // leaves the contest without dropping its rivals and still gets a score at the end.
    if (code == 29) {
      dropFromL(r.docId);
      aside.push_back(r.docId);
    } else if (code != 0) {
      dropFromL(r.docId);
    } else {
      // A match settles it for this document. If 1 and 2 name each other and 1's rectangle
      // matches, 2 is dropped and its record disappears in the next round; if it does not match, 1
      // is dropped and 2's rectangle is checked next.
      for (int32_t id : r.conflicts) dropFromL(id);
    }
    // Notes the document checked in the first round that ends without the expected one in L. That
    // can be the expected document itself, when its own rectangle did not match.
    if (expectedDocId != 0 && eliminatingDocId == 0 && !inL(expectedDocId)) eliminatingDocId = r.docId;
  }
  // Both the undecided documents and the survivors get the score of their earlier check; the score
  // of the conflict rectangle is not used.
  aside.insert(aside.end(), L.begin(), L.end());
  for (int32_t id : aside) scores[id] = T[id];
}

}  // namespace recpass
