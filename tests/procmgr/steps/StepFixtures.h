// Small result containers for the step tests, each added to a holder as an
// owned deep copy, and a description store answering the description
// module's command 2700.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "CannedModule.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/visual_field_records.h"

namespace step_fixtures {

using common::container::RclHolder;
using Holder = std::shared_ptr<RclHolder>;

inline Holder holder() { return std::make_shared<RclHolder>(); }

inline TResultContainer* last(RclHolder& h) { return &h.list().List[h.list().Count - 1]; }

inline void addImage(RclHolder& h, int32_t width, int32_t height, uint32_t page, uint32_t light = 6,
                     int32_t ppm = 0) {
  TRawImageContainer* image = rclhelp::createRawImage(width, height, 3);
  image->bmi->bmiHeader.biXPelsPerMeter = ppm;
  image->bmi->bmiHeader.biYPelsPerMeter = ppm;
  TResultContainer c{};
  c.result_type = 1;
  c.light = light;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(image);
  c.page_idx = page;
  h.addOwned(c);
}

inline const TRawImageContainer* image(const TResultContainer* c) {
  return reinterpret_cast<const TRawImageContainer*>(c->buffer);
}

template <class Record>
void addRecord(RclHolder& h, uint32_t type, const Record& record, uint32_t page, uint32_t length = sizeof(Record)) {
  Record copy = record;
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = length;
  c.buffer = reinterpret_cast<uint8_t*>(&copy);
  c.page_idx = page;
  // Copied by the records' own counts: the fixtures build their arrays on
  // the stack.
  std::unique_ptr<TResultContainer> made(makeHostResultContainerCopy(&c, page));
  h.addOwned(*made);
}

inline TDocumentPosition position(int32_t width, int32_t height, POINT lt, POINT rt, POINT rb, POINT lb) {
  TDocumentPosition p{};
  p.Width = width;
  p.Height = height;
  p.LeftTop = lt;
  p.RightTop = rt;
  p.RightBottom = rb;
  p.LeftBottom = lb;
  p.Dpi = 300;
  return p;
}

// A text-field list (type 3 for the MRZ, 17 visual, 18 barcode text) of
// (field type, text, mask) entries, each with the rectangle given.
struct Field {
  uint32_t type;
  std::string text;
  std::string mask;
  TRect rect{0, 0, 0, 0};
};
inline void addTexts(RclHolder& h, uint32_t resultType, const std::vector<Field>& fields, uint32_t page) {
  TDocVisualExtendedInfo info{};
  for (const Field& f : fields) {
    TDocVisualExtendedField* made = info.AddTextField(f.text, 0, f.type, f.mask);
    made->FieldRect = f.rect;
  }
  TResultContainer c{};
  c.result_type = resultType;
  c.buf_length = sizeof(info);
  c.buffer = reinterpret_cast<uint8_t*>(&info);
  c.page_idx = page;
  h.addCopy(c);
  info.Clear();
}

inline const TDocVisualExtendedInfo* texts(const TResultContainer* c) {
  return reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
}

inline void addMrzDetector(RclHolder& h, int32_t format, const std::vector<float>& quad, uint32_t page) {
  auto record = std::make_unique<TResultMRZDetector>();
  std::memset(record.get(), 0, sizeof(TResultMRZDetector));
  record->MRZFormat = format;
  for (size_t i = 0; i < 8 && i < quad.size(); ++i) record->boundingQuadrangle[i] = quad[i];
  TResultContainer c{};
  c.result_type = 87;
  c.buf_length = sizeof(TResultMRZDetector);
  c.buffer = reinterpret_cast<uint8_t*>(record.get());
  c.page_idx = page;
  h.addCopy(c);
}

inline void addCandidate(RclHolder& h, int32_t id, uint32_t page, bool rotated180 = false, double p = 0.9) {
  TOneCandidate candidate{};
  candidate.ID = id;
  candidate.P = p;
  candidate.Rotated180 = rotated180 ? 1 : 0;
  addRecord(h, 9, candidate, page);
}

inline void addFocusCheck(RclHolder& h, int32_t result, uint32_t page) {
  TImageQualityCheck check{};
  check.type = 1;
  check.result = result;
  TImageQualityCheck* checks[] = {&check};
  TImageQualityCheckList list{1, result, checks};
  addRecord(h, 30, list, page);
}

inline void addValue(RclHolder& h, uint32_t type, int64_t value, uint32_t page) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(value));
  c.page_idx = page;
  h.addOwned(c);
}

// An owned processing-parameters (51) container holding {}.
inline void addProcessParams(RclHolder& h, uint32_t page) {
  Json::Value params(Json::objectValue);
  TResultContainer c{};
  c.result_type = 51;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(&params);
  c.page_idx = page;
  h.addCopy(c);
}

// One barcode field per entry: (decoded symbology, detected type, payload).
struct Barcode {
  int32_t decode;
  int32_t detect;
  std::string payload;
  int32_t result = 0;
};
inline void addBarcodes(RclHolder& h, const std::vector<Barcode>& codes, uint32_t page) {
  std::vector<TDocBarCodeField> fields(codes.size());
  std::vector<TBarCodeModule> modules(codes.size());
  std::vector<std::string> data;
  data.reserve(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    data.push_back(codes[i].payload);
    TDocBarCodeField& f = fields[i];
    f = TDocBarCodeField{};
    f.bcCodeResult = codes[i].result;
    f.bcType_DECODE = codes[i].decode;
    f.bcType_DETECT = codes[i].detect;
    f.bcCountModule = 1;
    modules[i] = TBarCodeModule{};
    modules[i].mLength = int32_t(data.back().size());
    modules[i].mData = reinterpret_cast<uint8_t*>(data.back().data());
    f.bcDataModule = &modules[i];
  }
  TDocBarCodeInfo info{uint32_t(fields.size()), fields.data()};
  addRecord(h, 5, info, page);
}

inline const TDocBarCodeInfo* barcodes(const TResultContainer* c) {
  return reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
}

// Adds an owned byte-array (64) container holding the text.
inline void addBytes(RclHolder& h, const std::string& text, uint32_t type = 64) {
  std::string bytes = text;
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = uint32_t(bytes.size());
  c.buffer = reinterpret_cast<uint8_t*>(bytes.data());
  h.addCopy(c);
}

// Answers 2700 {"id": N} with the description text stored for N (nothing
// for an unknown N) and 2703 with 0.
class DescriptionStore {
 public:
  explicit DescriptionStore(tavrin_test::CannedModule& module) {
    module.respondWith(2700, [this](const TResultContainerList*, const std::string& json) {
      tavrin_test::CannedModule::Answer answer;
      Json::Value request;
      Json::CharReaderBuilder builder;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      std::string errors;
      if (!reader->parse(json.data(), json.data() + json.size(), &request, &errors) || !request["id"].isInt())
        return answer;
      const auto it = texts.find(request["id"].asInt());
      if (it == texts.end()) return answer;
      answer.output = holder();
      addBytes(*answer.output, it->second);
      return answer;
    });
  }
  std::map<int32_t, std::string> texts;
};

}  // namespace step_fixtures
