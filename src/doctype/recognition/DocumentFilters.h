// The recognition database's filters: one object per kind of reference data
// (main or child document, country and document codes, state codes, the MRZ
// filter mask, dates of expiry, groups and attributes), each holding the data
// of every document type in its storage, reading and writing one document's
// data as a byte blob, and answering the queries recognition narrows its
// candidate lists with.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace recpass {

// Filter kinds.
enum FilterKind : int32_t {
  kMainChildren = 0,
  kDocIdType = 1,
  kCountryCode = 2,
  kDocumentCode = 3,
  kFace = 4,
  kRects = 6,
  kAddRelatedByRects = 8,
  kStateCode = 9,
  kBarcode = 12,
  kDnn = 13,
  kDateOfExp = 14,
  kCountryCodeOriginal = 15,
  kFilterMask = 16,
  kDefaultKind = 17,
  kDocumentGroup = 18,
  kDocumentAttribute = 19,
};

// The kind's name in log lines; "Unknown(<kind>)" for kinds without one.
std::string filterKindName(int32_t kind);

// Reads one blob: 32-bit little-endian integers and length-prefixed texts.
// Reading past the end gives 0 or an empty text and marks the reader short;
// `fits` tells whether a count of fixed-size entries fits in what is left.
class BlobReader {
 public:
  BlobReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t readInt();
  uint8_t readByte();
  std::string readText();
  std::string readBytes(size_t length);
  void skip(size_t bytes);
  size_t left() const { return position_ < size_ ? size_ - position_ : 0; }
  size_t position() const { return position_; }
  bool fits(int64_t count, size_t entryBytes) const {
    return count >= 0 && static_cast<uint64_t>(count) * entryBytes <= left();
  }
  bool overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool overrun_ = false;
};

void appendInt(std::vector<uint8_t>& out, int32_t value);
void appendText(std::vector<uint8_t>& out, const std::string& text);

class IDocumentStorage {
 public:
  virtual ~IDocumentStorage() = default;
  virtual void clear() = 0;
};

// Result codes of `load`: 0, or kBlobRejected when a count or length of the
// blob announces more bytes than it holds (nothing of it is then taken).
inline constexpr int32_t kBlobRejected = 3;

class IDocumentFilter {
 public:
  virtual ~IDocumentFilter() = default;
  virtual int32_t getType() const { return kind_; }
  virtual int32_t save(int32_t docId, std::vector<uint8_t>& blob) = 0;
  virtual int32_t load(int32_t docId, const uint8_t* data, size_t size) = 0;
  virtual void remove(int32_t docId) = 0;
  virtual void clear() = 0;
  virtual IDocumentStorage* getStorage() = 0;
  // True when `load` would take the blob (its counts and lengths fit).
  virtual bool accepts(const uint8_t* data, size_t size) const = 0;

  int32_t load(int32_t docId, const std::vector<uint8_t>& blob) { return load(docId, blob.data(), blob.size()); }

 protected:
  int32_t kind_ = kDefaultKind;
};

// ---- Main and child documents (kind 0) ----

class MainDocumentStorage : public IDocumentStorage {
 public:
  void clear() override {
    mainDocuments.clear();
    childDocuments.clear();
  }
  bool isMain(int32_t docId) const;
  bool isChild(int32_t docId) const;
  std::vector<int32_t> mainDocuments;
  std::vector<int32_t> childDocuments;
};

class MainDocumentFilter : public IDocumentFilter {
 public:
  MainDocumentFilter() { kind_ = kMainChildren; }
  int32_t save(int32_t docId, std::vector<uint8_t>& blob) override;
  int32_t load(int32_t docId, const uint8_t* data, size_t size) override;
  using IDocumentFilter::load;
  void remove(int32_t docId) override;
  void clear() override { storage_.clear(); }
  IDocumentStorage* getStorage() override { return &storage_; }
  bool accepts(const uint8_t*, size_t) const override { return true; }
  MainDocumentStorage& storage() { return storage_; }

 private:
  void setChild(int32_t docId, bool child);
  MainDocumentStorage storage_;
};

// ---- Country and document codes, document-identifier type (kind 2) ----

class TextClassStorage : public IDocumentStorage {
 public:
  void clear() override;
  std::vector<std::string> getCountryCodes(int32_t docId) const;
  std::vector<std::string> getDocumentCodes(int32_t docId) const;
  int32_t getDocIdType(int32_t docId) const;
  std::map<int32_t, int32_t> getDocIdTypes(const std::vector<int32_t>& docIds) const;
  std::vector<int32_t> filterByDocIdTypes(std::vector<int32_t>& candidates, const std::vector<int32_t>& types) const;
  std::vector<int32_t> filterByCountryCodes(const std::vector<int32_t>& candidates,
                                            const std::vector<std::string>& codes, bool withUnknown) const;
  std::vector<int32_t> filterByDocumentCode(const std::vector<int32_t>& candidates, const std::string& code) const;

  std::multimap<int32_t, std::string> countryCodes;
  std::set<int32_t> equalMarker;     // "==="
  std::set<int32_t> unknownMarker;   // "???"
  std::set<int32_t> noneMarker;      // "!!!"
  std::multimap<int32_t, std::string> documentCodes;
  std::set<int32_t> noCodeMarker;    // "!!"
  std::map<int32_t, int32_t> docIdTypes;
};

class TextClassFilter : public IDocumentFilter {
 public:
  TextClassFilter() { kind_ = kCountryCode; }
  int32_t getType() const override { return kCountryCode; }
  int32_t save(int32_t docId, std::vector<uint8_t>& blob) override;
  int32_t load(int32_t docId, const uint8_t* data, size_t size) override;
  using IDocumentFilter::load;
  void remove(int32_t docId) override;
  void clear() override { storage_.clear(); }
  IDocumentStorage* getStorage() override { return &storage_; }
  bool accepts(const uint8_t* data, size_t size) const override;
  TextClassStorage& storage() { return storage_; }

 private:
  TextClassStorage storage_;
};

// ---- One text class (kinds 9, 15, 16) ----

class TextOneClassStorage : public IDocumentStorage {
 public:
  void clear() override {
    texts.clear();
    emptyTexts.clear();
  }
  virtual std::vector<int32_t> filter(const std::vector<int32_t>& candidates, const std::string& text) const;
  std::vector<int32_t> filterByTexts(const std::vector<int32_t>& candidates,
                                     const std::vector<std::string>& queries) const;
  std::vector<int32_t> documentsWithText(const std::string& text) const;

  std::multimap<int32_t, std::string> texts;
  std::set<int32_t> emptyTexts;
};

// The MRZ filter masks: "MRZ:<position>:<alternative>,<alternative>...".
class MaskFilterStorage : public TextOneClassStorage {
 public:
  std::vector<int32_t> filter(const std::vector<int32_t>& candidates, const std::string& mrzText) const override;
};

class TextOneClassFilter : public IDocumentFilter {
 public:
  explicit TextOneClassFilter(int32_t kind = kDefaultKind) { kind_ = kind; }
  int32_t save(int32_t docId, std::vector<uint8_t>& blob) override;
  int32_t load(int32_t docId, const uint8_t* data, size_t size) override;
  using IDocumentFilter::load;
  void remove(int32_t docId) override;
  void clear() override { textStorage().clear(); }
  IDocumentStorage* getStorage() override { return &textStorage(); }
  bool accepts(const uint8_t* data, size_t size) const override;
  virtual TextOneClassStorage& textStorage() { return storage_; }

 protected:
  // Byte scrambling of stored texts; none here.
  virtual std::string encodeText(const std::string& text) const { return text; }
  virtual std::string decodeText(const std::string& text) const { return text; }

 private:
  TextOneClassStorage storage_;
};

class TextStateCodeFilter : public TextOneClassFilter {
 public:
  TextStateCodeFilter() : TextOneClassFilter(kStateCode) {}
  int32_t getType() const override { return kStateCode; }
};

// Country codes of the document's own issuer, stored scrambled.
class TextCountryIDFilter : public TextOneClassFilter {
 public:
  TextCountryIDFilter() : TextOneClassFilter(kCountryCodeOriginal) {}
  int32_t getType() const override { return kCountryCodeOriginal; }
  static std::string scramble(const std::string& text);
  static std::string unscramble(const std::string& text);

 protected:
  std::string encodeText(const std::string& text) const override { return scramble(text); }
  std::string decodeText(const std::string& text) const override { return unscramble(text); }
};

class TextFilterMaskFilter : public TextOneClassFilter {
 public:
  TextFilterMaskFilter() : TextOneClassFilter(kFilterMask) {}
  int32_t getType() const override { return kFilterMask; }
  TextOneClassStorage& textStorage() override { return masks_; }
  MaskFilterStorage& masks() { return masks_; }
  // Adds a mask for the document (the options command).
  void addMask(int32_t docId, const std::string& mask) { masks_.texts.emplace(docId, mask); }

 private:
  MaskFilterStorage masks_;
};

// ---- Integer values (kinds 18, 19) ----

class IntClassStorage : public IDocumentStorage {
 public:
  void clear() override { values.clear(); }
  std::vector<int32_t> findDocumentsByValue(int32_t value) const;
  std::vector<int32_t> getValues(int32_t docId) const;
  std::multimap<int32_t, int32_t> values;
};

class IntClassFilter : public IDocumentFilter {
 public:
  explicit IntClassFilter(int32_t kind = kDefaultKind) { kind_ = kind; }
  int32_t save(int32_t docId, std::vector<uint8_t>& blob) override;
  int32_t load(int32_t docId, const uint8_t* data, size_t size) override;
  using IDocumentFilter::load;
  void remove(int32_t docId) override { storage_.values.erase(docId); }
  void clear() override { storage_.clear(); }
  IDocumentStorage* getStorage() override { return &storage_; }
  bool accepts(const uint8_t* data, size_t size) const override;
  IntClassStorage& storage() { return storage_; }

 private:
  IntClassStorage storage_;
};

class DocumentGroupFilter : public IntClassFilter {
 public:
  DocumentGroupFilter() : IntClassFilter(kDocumentGroup) {}
  int32_t getType() const override { return kDocumentGroup; }
};

// ---- Integer pairs (kind 14) ----

class Int2ClassStorage : public IDocumentStorage {
 public:
  void clear() override { values.clear(); }
  std::vector<int32_t> filterByDate(const std::vector<int32_t>& candidates, int32_t date) const;
  std::multimap<int32_t, std::pair<int32_t, int32_t>> values;
};

class Int2ClassFilter : public IDocumentFilter {
 public:
  explicit Int2ClassFilter(int32_t kind = kDefaultKind) { kind_ = kind; }
  int32_t save(int32_t docId, std::vector<uint8_t>& blob) override;
  int32_t load(int32_t docId, const uint8_t* data, size_t size) override;
  using IDocumentFilter::load;
  void remove(int32_t docId) override { storage_.values.erase(docId); }
  void clear() override { storage_.clear(); }
  IDocumentStorage* getStorage() override { return &storage_; }
  bool accepts(const uint8_t*, size_t) const override { return true; }
  Int2ClassStorage& storage() { return storage_; }

 private:
  Int2ClassStorage storage_;
};

class DateOfExpFilter : public Int2ClassFilter {
 public:
  DateOfExpFilter() : Int2ClassFilter(kDateOfExp) {}
  int32_t getType() const override { return kDateOfExp; }
};

}  // namespace recpass
