// Face records: the binary face record (FAC "010"), the tagged face image
// data block, and the face record's chip-log dump.
#include <algorithm>
#include <cstring>

#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"

namespace {

constexpr uint32_t kNtfGender = 0x90100000u;
constexpr uint32_t kNtfEyeColor = 0x90110000u;
constexpr uint32_t kNtfHairColor = 0x90120000u;
constexpr uint32_t kNtfPoseAngle[3] = {0x90130000u, 0x90140000u, 0x90150000u};
constexpr uint32_t kNtfPoseAngleU[3] = {0x90160000u, 0x90170000u, 0x90180000u};
constexpr uint32_t kNtfFaceImageType = 0x90190000u;
constexpr uint32_t kNtfImageDataType = 0x901A0000u;

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void Add(ASN_DER_Buffer* record, uint32_t code) {
  if (record != nullptr) record->AddNotification(code, true);
}

void Flag(ASN_DER_Buffer* record, RFIDIntegerData& item, uint32_t code) {
  item.Status = code;
  Add(record, code);
}

RFIDFacialBDB* NewFaceRecord(RFIDBiometricTemplate* t, uint32_t faces) {
  auto* bdb = new RFIDFacialBDB{};
  bdb->RecordCount = static_cast<uint16_t>(faces);
  if (faces != 0) {
    bdb->Records = new RFIDFacialRecord[faces];
    for (uint32_t i = 0; i < faces; ++i) RFIDFacialRecord_Init(&bdb->Records[i]);
  }
  t->ParsedBDB = bdb;
  return bdb;
}

}  // namespace

// --- Binary face record ---

int32_t ParseFaceRecord19794(RFIDBiometricTemplate* t, const ASN_DER_Node* block, ASN_DER_Buffer* record) {
  if (t == nullptr) return 1;
  const uint8_t* d = block != nullptr ? block->value : nullptr;
  const uint64_t limit = d != nullptr ? block->valueLength : 0;
  if (limit < 14) {
    // Too short for the record length and the number of faces.
    NewFaceRecord(t, 0);
    Add(record, kNtfBioDataLengthIncorrect);
    return 1;
  }
  bool lengthFinding = Be(d + 8, 4) != limit;
  uint32_t faces = Be(d + 12, 2);
  // Every face takes at least its 20-byte header: the array holds no more
  // entries than the bytes can carry, and one more.
  faces = static_cast<uint32_t>(std::min<uint64_t>(faces, (limit - 14) / 20 + 1));
  RFIDFacialBDB* bdb = NewFaceRecord(t, faces);
  const uint32_t formatType = t->FormatType.Value;
  uint64_t pos = 14;
  for (uint32_t f = 0; f < faces && pos < limit; ++f) {
    RFIDFacialRecord& r = bdb->Records[f];
    // The facial record header is 20 bytes, its own length field included:
    // those are what must be there before it is read.
    if (limit - pos < 20) {
      lengthFinding = true;
      break;
    }
    uint64_t faceLength = Be(d + pos, 4);
    if (faces == 1 && faceLength < limit - 14) {
      faceLength = limit - 14;
      lengthFinding = true;
    }
    const uint8_t* p = d + pos + 4;
    const uint32_t points = Be(p, 2);
    r.Gender.Value = p[2];
    r.EyeColor.Value = p[3];
    r.HairColor.Value = p[4];
    r.FeatureMask.Value = Be(p + 5, 3);
    r.Expression.Value = Be(p + 8, 2);
    RFIDIntegerData* pose[3] = {&r.PoseYaw, &r.PosePitch, &r.PoseRoll};
    RFIDIntegerData* poseU[3] = {&r.YawUncertainty, &r.PitchUncertainty, &r.RollUncertainty};
    for (int k = 0; k < 3; ++k) {
      pose[k]->Value = p[10 + k];
      poseU[k]->Value = p[13 + k];
    }
    if (r.Gender.Value > 2 && r.Gender.Value != 255) Flag(record, r.Gender, kNtfGender);
    if (r.EyeColor.Value >= 8 && r.EyeColor.Value <= 254) Flag(record, r.EyeColor, kNtfEyeColor);
    if (r.HairColor.Value >= 8 && r.HairColor.Value <= 254) Flag(record, r.HairColor, kNtfHairColor);
    for (int k = 0; k < 3; ++k)
      if (pose[k]->Value > 181) Flag(record, *pose[k], kNtfPoseAngle[k]);
    for (int k = 0; k < 3; ++k)
      if (poseU[k]->Value > 181) Flag(record, *poseU[k], kNtfPoseAngleU[k]);
    uint64_t at = pos + 20;
    if (static_cast<uint64_t>(points) * 8 > limit - at) {
      lengthFinding = true;
      break;
    }
    r.FeaturePointCount = static_cast<uint16_t>(points);
    if (points != 0) {
      r.FeaturePoints = new RFIDFeaturePoint[points];
      for (uint32_t k = 0; k < points; ++k) {
        RFIDFeaturePoint& fp = r.FeaturePoints[k];
        RFIDFeaturePoint_Init(&fp);
        const uint8_t* q = d + at + 8 * k;
        fp.Type.Value = q[0];
        fp.Point.Value = q[1];
        fp.X.Value = Be(q + 2, 2);
        fp.Y.Value = Be(q + 4, 2);
        fp.Reserved.Value = Be(q + 6, 2);
      }
    }
    at += 8ull * points;
    if (limit - at < 12) {
      lengthFinding = true;
      break;
    }
    const uint8_t* q = d + at;
    r.FaceImageType.Value = q[0];
    r.ImageDataType.Value = q[1];
    r.Width.Value = Be(q + 2, 2);
    r.Height.Value = Be(q + 4, 2);
    r.ImageColorSpace.Value = q[6];
    r.SourceType.Value = q[7];
    r.DeviceType.Value = Be(q + 8, 2);
    r.Quality.Value = Be(q + 10, 2);
    if ((formatType == 0x0501 && r.FaceImageType.Value > 4) || (formatType == 0x0008 && r.FaceImageType.Value > 2))
      Flag(record, r.FaceImageType, kNtfFaceImageType);
    if (r.ImageDataType.Value > 1) Flag(record, r.ImageDataType, kNtfImageDataType);
    at += 12;
    const uint64_t header = 20 + 8ull * points + 12;
    if (faceLength < header || faceLength - header > limit - at) {
      lengthFinding = true;
      break;
    }
    const uint64_t imageLength = faceLength - header;
    r.ImageLength = static_cast<uint32_t>(imageLength);
    if (imageLength != 0) {
      r.ImageData = new uint8_t[imageLength];
      std::memcpy(r.ImageData, d + at, imageLength);
    }
    pos = at + imageLength;
  }
  if (pos < limit || lengthFinding) Add(record, kNtfBioDataLengthIncorrect);
  return 1;
}

void DumpFaceRecord(const RFIDBiometricTemplate* t) {
  if (t == nullptr || t->ParsedBDB == nullptr) return;
  const auto* bdb = static_cast<const RFIDFacialBDB*>(t->ParsedBDB);
  BioLogData(t->BDBFormatId.Data, static_cast<int32_t>(t->BDBFormatId.Length), "   Format ID :");
  BioLogData(t->BDBVersion.Data, static_cast<int32_t>(t->BDBVersion.Length), "   Version :");
  BioLog("   Number of Faces       :  %d", bdb->RecordCount);
  for (uint32_t f = 0; bdb->Records != nullptr && f < bdb->RecordCount; ++f) {
    const RFIDFacialRecord& r = bdb->Records[f];
    auto v = [](const RFIDIntegerData& item) { return static_cast<int>(item.Value); };
    BioLog("   ------- Face Image #%d -------", static_cast<int>(f + 1));
    BioLog("   Feature Point Number  :  %d", r.FeaturePointCount);
    BioLog("   Gender                :  %d", v(r.Gender));
    BioLog("   Eye Color             :  %d", v(r.EyeColor));
    BioLog("   Hair Color            :  %d", v(r.HairColor));
    BioLog("   Feature Mask          :  %08X", r.FeatureMask.Value);
    BioLog("   Expression            :  %d", v(r.Expression));
    BioLog("   Pose Angle (Yaw)      :  %d", v(r.PoseYaw));
    BioLog("   Pose Angle (Pitch)    :  %d", v(r.PosePitch));
    BioLog("   Pose Angle (Roll)     :  %d", v(r.PoseRoll));
    BioLog("   Pose Angle Unc.(Yaw)  :  %d", v(r.YawUncertainty));
    BioLog("   Pose Angle Unc.(Pitch):  %d", v(r.PitchUncertainty));
    BioLog("   Pose Angle Unc.(Roll) :  %d", v(r.RollUncertainty));
    BioLog("   Face Image Type       :  %d", v(r.FaceImageType));
    BioLog("   Image Data Type       :  %d", v(r.ImageDataType));
    BioLog("   Width                 :  %d", v(r.Width));
    BioLog("   Height                :  %d", v(r.Height));
    BioLog("   Image Color Space     :  %d", v(r.ImageColorSpace));
    BioLog("   Source Type           :  %d", v(r.SourceType));
    BioLog("   Device Type           :  %d", v(r.DeviceType));
    BioLog("   Quality               :  %d", v(r.Quality));
    for (uint32_t k = 0; r.FeaturePoints != nullptr && k < r.FeaturePointCount; ++k) {
      const RFIDFeaturePoint& fp = r.FeaturePoints[k];
      BioLog("   --- Feature Point #%d", static_cast<int>(k + 1));
      BioLog("   Feature Type  :  %d", v(fp.Type));
      BioLog("   Feature Point :  %d (%d.%d)", v(fp.Point), static_cast<int>(fp.Point.Value >> 4 & 0x0F),
             static_cast<int>(fp.Point.Value & 0x0F));
      BioLog("   X             :  %d", v(fp.X));
      BioLog("   Y             :  %d", v(fp.Y));
    }
  }
}

// --- Tagged face image data block ---

namespace {

using Obj = ASN_DER_Object;
constexpr uint8_t kNone = ASN_DER_Object::NoTagNumber;

void Items(ASN_DER_Buffer* record, const Obj& block, uint8_t max, uint32_t incorrect, uint32_t unexpected) {
  for (const Obj& c : block.children) {
    if (BioTagNumber(c) == kNone)
      Add(record, incorrect);
    else if (BioTagNumber(c) > max)
      Add(record, unexpected);
  }
}

bool IsTrue(const Obj& o) { return !o.value.empty() && o.value[0] != 0; }

uint8_t PoseValue(int32_t a) { return static_cast<uint8_t>(a < 0 ? a / 2 + 181 : a / 2 + 1); }

void ParseImageInformation(const Obj& ii, RFIDFacialRecord& r, ASN_DER_Buffer* rec) {
  Items(rec, ii, 10, 0x92050018u, 0x92050019u);
  if (const Obj* e = FindChildOrNull(ii, 0)) {
    // An empty [0] holds no code: the wrong shape, as for every coded element.
    if (e->children.empty() || BioTagNumber(e->children[0]) != 0 || e->children[0].value.empty()) {
      Add(rec, 0x9205001Bu);
    } else {
      const uint8_t code = static_cast<uint8_t>(e->children[0].value[0]);
      if (code >= 2 && code <= 4) {
        r.ImageDataType.Value = code - 2u;
      } else {
        r.ImageDataType.Status = kNtfImageDataType;
        Add(rec, 0x9205001Cu);
      }
    }
  } else {
    Add(rec, 0x9205001Au);
  }
  if (const Obj* e = FindChildOrNull(ii, 1)) {
    r.FaceImageType.Value = 1;
    uint8_t code = 0;
    if (!BioCodedValue(*e, code))
      Add(rec, 0x9205001Du);
    else if (code != 0)
      Add(rec, 0x9205001Eu);
  }
  if (const Obj* e = FindChildOrNull(ii, 2)) {
    bool anyTrue = false;
    for (const Obj& c : e->children) {
      if (BioTagNumber(c) == kNone) {
        Add(rec, 0x92050020u);
      } else if (BioTagNumber(c) >= 12) {
        Add(rec, 0x92050021u);
      } else {
        if (BioTagNumber(c) >= 5) Add(rec, 0x92050022u);
        if (BioTagNumber(c) <= 4 && IsTrue(c)) anyTrue = true;
      }
    }
    if (anyTrue) r.FaceImageType.Value = 3;
  }
  if (const Obj* e = FindChildOrNull(ii, 3)) {
    uint8_t code = 0;
    if (!BioCodedValue(*e, code))
      Add(rec, 0x92050023u);
    else if (code < 1 || code > 3)
      Add(rec, 0x92050024u);
  }
  struct Bound {
    uint8_t number;
    int32_t limit;
    uint32_t incorrect, unsupported;
  };
  for (const Bound& b : {Bound{4, 50001, 0x92050025u, 0x92050026u}, Bound{5, 2001, 0x92050027u, 0x92050028u},
                         Bound{6, 2001, 0x92050029u, 0x9205002Au}}) {
    if (const Obj* e = FindChildOrNull(ii, b.number)) {
      if (BioIsConstructed(*e))
        Add(rec, b.incorrect);
      else if (BioIntValue(*e) >= b.limit)
        Add(rec, b.unsupported);
    }
  }
  if (const Obj* size = FindChildOrNull(ii, 7)) {
    const Obj* w = FindChildOrNull(*size, 0);
    const Obj* h = FindChildOrNull(*size, 1);
    if (w == nullptr) Add(rec, 0x9205002Du);
    if (h == nullptr) Add(rec, 0x9205002Eu);
    for (auto [e, item] : {std::pair{w, &r.Width}, std::pair{h, &r.Height}}) {
      if (e == nullptr) continue;
      if (BioIsConstructed(*e)) {
        Add(rec, 0x9205002Bu);
        continue;
      }
      const int32_t v = BioIntValue(*e);
      if (v >= 65536) Add(rec, 0x9205002Cu);
      item->Value = static_cast<uint16_t>(v);
    }
  }
  if (const Obj* e = FindChildOrNull(ii, 8)) {
    for (const Obj& c : e->children) {
      if (BioTagNumber(c) == kNone || BioIsConstructed(c))
        Add(rec, 0x9205002Fu);
      else if (BioTagNumber(c) > 3)
        Add(rec, 0x92050030u);
    }
  }
  if (const Obj* e = FindChildOrNull(ii, 9)) {
    uint8_t code = 0;
    if (!BioCodedValue(*e, code)) {
      Add(rec, 0x92050031u);
    } else {
      if (code == 0 || code >= 5) Add(rec, 0x92050032u);
      static constexpr int kSpace[] = {0, 4, 1, -1, 2, 3};
      if (code <= 5 && kSpace[code] >= 0) r.ImageColorSpace.Value = static_cast<uint32_t>(kSpace[code]);
    }
  }
  if (const Obj* e = FindChildOrNull(ii, 10)) {
    Items(rec, *e, 1, 0x92050033u, 0x92050034u);
    if (const Obj* defs = FindChildOrNull(*e, 1)) {
      for (const Obj& def : defs->children) {
        if (!BioIsSequence(def)) {
          Add(rec, 0x92050035u);
          continue;
        }
        Items(rec, def, 1, 0x92050036u, 0x92050037u);
      }
    }
  }
}

void ParseCapture(const Obj& cd, RFIDFacialRecord& r, ASN_DER_Buffer* rec) {
  Items(rec, cd, 1, 0x92050040u, 0x92050041u);
  if (const Obj* spectral = FindChildOrNull(cd, 0)) {
    for (const Obj& c : spectral->children) {
      if (BioTagNumber(c) == kNone)
        Add(rec, 0x92050042u);
      else if (BioTagNumber(c) > 2)
        Add(rec, 0x92050043u);
      else if ((BioTagNumber(c) == 1 || BioTagNumber(c) == 2) && IsTrue(c))
        Add(rec, 0x92050044u);
    }
  }
  if (const Obj* e = FindChildOrNull(cd, 1)) {
    uint8_t code = 0;
    if (!BioCodedValue(*e, code)) {
      Add(rec, 0x92050045u);
    } else if (code > 6) {
      Add(rec, 0x92050046u);
    } else {
      r.SourceType.Value = code == 0 ? 7u : code;
    }
  }
}

void ParseQualityList(const Obj& list, ASN_DER_Buffer* rec) {
  std::vector<uint32_t> f;
  for (const Obj& q : list.children) {
    if (!BioIsSequence(q)) {
      Add(rec, 0x92050050u);
      continue;
    }
    Items(rec, q, 1, 0x92050051u, 0x92050052u);
    if (const Obj* alg = FindChildOrNull(q, 0)) {
      CheckRegistryIdBlock(*alg, f);
      BioTranslate(rec, f, 0x9205F000u, 6, 0x92050054u);
    } else {
      Add(rec, 0x92050053u);
    }
    if (const Obj* soe = FindChildOrNull(q, 1)) {
      CheckScoreOrErrorBlock(*soe, f);
      BioTranslate(rec, f, 0x9205F006u, 7, 0x9205005Bu);
    } else {
      Add(rec, 0x9205005Au);
    }
  }
}

void ParseMetadata(const Obj& md, RFIDFacialRecord& r, ASN_DER_Buffer* rec) {
  Items(rec, md, 6, 0x920500B0u, 0x920500B1u);
  if (const Obj* e = FindChildOrNull(md, 0)) {
    uint8_t code = 0;
    if (!BioCodedValue(*e, code)) {
      Add(rec, 0x920500B2u);
    } else if (code < 1 || code > 3) {
      r.Gender.Status = kNtfGender;
      Add(rec, 0x920500B3u);
    } else {
      static constexpr uint32_t kGender[] = {0, 255, 1, 2};
      r.Gender.Value = kGender[code];
    }
  }
  static constexpr uint32_t kEye[] = {0, 255, 1, 2, 3, 4, 5, 8, 6, 7};
  static constexpr uint32_t kHair[] = {0, 255, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Colour {
    uint8_t number;
    RFIDIntegerData* item;
    const uint32_t* table;
    uint32_t status, incorrect, unsupported;
  };
  for (const Colour& c : {Colour{1, &r.EyeColor, kEye, kNtfEyeColor, 0x920500B4u, 0x920500B5u},
                          Colour{2, &r.HairColor, kHair, kNtfHairColor, 0x920500B6u, 0x920500B7u}}) {
    const Obj* e = FindChildOrNull(md, c.number);
    if (e == nullptr) continue;
    uint8_t code = 0;
    if (!BioCodedValue(*e, code)) {
      Add(rec, c.incorrect);
    } else if (code > 9) {
      c.item->Status = c.status;
      Add(rec, c.unsupported);
    } else {
      c.item->Value = c.table[code];
    }
  }
  if (const Obj* e = FindChildOrNull(md, 3)) {
    if (BioIsConstructed(*e)) {
      Add(rec, 0x920500B8u);
    } else {
      const int32_t v = BioIntValue(*e);
      if (v < 1 || v > 65535) Add(rec, 0x920500B9u);
    }
  }
  if (const Obj* e = FindChildOrNull(md, 4)) {
    uint32_t mask = 0;
    for (const Obj& c : e->children) {
      if (BioTagNumber(c) == kNone) {
        Add(rec, 0x920500BAu);
        continue;
      }
      if (BioTagNumber(c) > 10) {
        Add(rec, 0x920500BBu);
        continue;
      }
      if (!IsTrue(c)) continue;
      if (BioTagNumber(c) == 3 || BioTagNumber(c) == 5) Add(rec, 0x920500BCu);
      if (BioTagNumber(c) <= 8) mask |= (1u << (BioTagNumber(c) + 1)) | 1u;
    }
    r.FeatureMask.Value = mask;
  }
  if (const Obj* e = FindChildOrNull(md, 5)) {
    static constexpr uint32_t kExpression[] = {1, 2, 4, 5, 6, 7};
    for (const Obj& c : e->children) {
      if (BioTagNumber(c) == kNone) {
        Add(rec, 0x920500BDu);
        continue;
      }
      if (BioTagNumber(c) > 5) {
        Add(rec, 0x920500BEu);
        continue;
      }
      if (!IsTrue(c)) continue;
      if (BioTagNumber(c) == 1 || BioTagNumber(c) == 2 || BioTagNumber(c) == 4 || BioTagNumber(c) == 5) Add(rec, 0x920500BFu);
      r.Expression.Value = kExpression[BioTagNumber(c)];
    }
  }
  if (const Obj* e = FindChildOrNull(md, 6)) {
    Items(rec, *e, 2, 0x920500C0u, 0x920500C1u);
    RFIDIntegerData* pose[3] = {&r.PoseYaw, &r.PosePitch, &r.PoseRoll};
    RFIDIntegerData* poseU[3] = {&r.YawUncertainty, &r.PitchUncertainty, &r.RollUncertainty};
    std::vector<uint32_t> f;
    for (uint8_t axis = 0; axis < 3; ++axis) {
      const Obj* block = FindChildOrNull(*e, axis);
      if (block == nullptr) continue;
      CheckAngleBlock(*block, f);
      BioTranslate(rec, f, 0x9205F011u, 5, 0x920500C2u + 5u * axis);
      if (const Obj* a = FindChildOrNull(*block, 0)) {
        const int32_t v = BioIntValue(*a);
        if (v < -180 || v > 180)
          pose[axis]->Status = kNtfPoseAngle[axis];
        else
          pose[axis]->Value = PoseValue(v);
      }
      if (const Obj* u = FindChildOrNull(*block, 1)) {
        const int32_t v = BioIntValue(*u);
        if (v > 180)
          poseU[axis]->Status = kNtfPoseAngleU[axis];
        else
          poseU[axis]->Value = static_cast<uint32_t>(v + 1);
      }
    }
  }
}

void ParseLandmarks(const Obj& list, RFIDFacialRecord& r, ASN_DER_Buffer* rec) {
  std::vector<RFIDFeaturePoint> points;
  for (const Obj& lm : list.children) {
    if (!BioIsSequence(lm)) {
      Add(rec, 0x920500D1u);
      continue;
    }
    Items(rec, lm, 1, 0x920500D2u, 0x920500D3u);
    int32_t index = -1;
    const Obj* kind = FindChildOrNull(lm, 0);
    if (kind == nullptr) {
      Add(rec, 0x920500D4u);
    } else {
      const Obj* alt = nullptr;
      if (!kind->children.empty() && BioTagNumber(kind->children[0]) == 0 && !kind->children[0].children.empty())
        alt = &kind->children[0].children[0];
      if (alt != nullptr && BioTagNumber(*alt) == 0) {
        uint8_t code = 0;
        if (!BioCodedValue(*alt, code))
          Add(rec, 0x920500D6u);
        else if (code > 87)
          Add(rec, 0x920500D7u);
        else
          index = code;
      } else if (alt != nullptr && BioTagNumber(*alt) == 1) {
        const Obj* choice = nullptr;
        if (!alt->children.empty() && BioTagNumber(alt->children[0]) == 0 && !alt->children[0].children.empty())
          choice = &alt->children[0].children[0];
        static constexpr uint8_t kMax[] = {60, 36, 62};
        if (choice != nullptr && BioTagNumber(*choice) <= 2) {
          uint8_t code = 0;
          if (!BioCodedValue(*choice, code))
            Add(rec, 0x920500D8u);
          else if (code > kMax[BioTagNumber(*choice)])
            Add(rec, 0x920500D9u);
        } else {
          Add(rec, 0x920500D8u);
        }
      } else {
        Add(rec, 0x920500D5u);
      }
    }
    int32_t x = -1, y = -1;
    if (const Obj* coords = FindChildOrNull(lm, 1)) {
      const Obj* alt = nullptr;
      if (!coords->children.empty() && BioTagNumber(coords->children[0]) == 0 && !coords->children[0].children.empty())
        alt = &coords->children[0].children[0];
      if (alt != nullptr && (BioTagNumber(*alt) == 0 || BioTagNumber(*alt) == 1)) {
        Items(rec, *alt, 1, 0x920500DBu, 0x920500DCu);
        if (const Obj* e = FindChildOrNull(*alt, 0)) x = BioIntValue(*e);
        if (const Obj* e = FindChildOrNull(*alt, 1)) y = BioIntValue(*e);
      } else {
        Add(rec, 0x920500DAu);
      }
    }
    if (index >= 0 && x >= 0 && y >= 0) {
      RFIDFeaturePoint fp;
      RFIDFeaturePoint_Init(&fp);
      fp.Type.Value = 1;
      fp.Point.Value = FacePointCodeFromIndex(static_cast<uint32_t>(index));
      fp.X.Value = static_cast<uint32_t>(x) & 0xFFFFu;
      fp.Y.Value = static_cast<uint32_t>(y) & 0xFFFFu;
      points.push_back(fp);
    }
  }
  if (points.empty()) return;
  const size_t n = std::min<size_t>(points.size(), 0xFFFF);
  r.FeaturePoints = new RFIDFeaturePoint[n];
  std::copy_n(points.begin(), n, r.FeaturePoints);
  r.FeaturePointCount = static_cast<uint16_t>(n);
}

}  // namespace

void ParseFaceDataBlock39794(RFIDBiometricTemplate* t, const ASN_DER_Object& block, ASN_DER_Buffer* rec) {
  if (t == nullptr) return;
  const Obj* R = block.FirstRepresentationBlock();
  if (R == nullptr) {
    Add(rec, kNtfBioRBIncorrect);
    return;
  }
  Items(rec, *R, 9, 0x92050008u, 0x92050009u);
  RFIDFacialBDB* bdb = NewFaceRecord(t, 1);
  RFIDFacialRecord& r = bdb->Records[0];

  if (const Obj* e = FindChildOrNull(*R, 0)) {
    if (BioIsConstructed(*e)) Add(rec, 0x92050011u);
  } else {
    Add(rec, 0x92050010u);
  }
  if (const Obj* e = FindChildOrNull(*R, 1)) {
    const Obj* ir = nullptr;
    if (e->children.size() == 1 && BioTagNumber(e->children[0]) == 0 && e->children[0].children.size() == 1 &&
        BioTagNumber(e->children[0].children[0]) == 0)
      ir = &e->children[0].children[0];
    if (ir == nullptr) {
      Add(rec, 0x92050013u);
    } else {
      Items(rec, *ir, 2, 0x92050014u, 0x92050015u);
      if (const Obj* data = FindChildOrNull(*ir, 0)) {
        r.ImageLength = static_cast<uint32_t>(data->value.size());
        if (!data->value.empty()) {
          r.ImageData = new uint8_t[data->value.size()];
          std::memcpy(r.ImageData, data->value.data(), data->value.size());
        }
      } else {
        Add(rec, 0x92050016u);
      }
      if (const Obj* ii = FindChildOrNull(*ir, 1))
        ParseImageInformation(*ii, r, rec);
      else
        Add(rec, 0x92050017u);
      if (const Obj* cd = FindChildOrNull(*ir, 2)) ParseCapture(*cd, r, rec);
    }
  } else {
    Add(rec, 0x92050012u);
  }
  std::vector<uint32_t> f;
  if (const Obj* e = FindChildOrNull(*R, 2)) {
    CheckDateTimeBlock(*e, f);
    BioTranslate(rec, f, 0x9205F00Du, 4, 0x92050047u);
  }
  if (const Obj* e = FindChildOrNull(*R, 3)) ParseQualityList(*e, rec);
  if (const Obj* e = FindChildOrNull(*R, 4)) {
    CheckPadBlock(*e, f);
    for (uint32_t code : f) Add(rec, code);
  }
  if (const Obj* e = FindChildOrNull(*R, 5))
    if (BioIsConstructed(*e)) Add(rec, 0x9205009Du);
  if (const Obj* e = FindChildOrNull(*R, 6))
    if (BioIsConstructed(*e)) Add(rec, 0x9205009Eu);
  if (const Obj* dev = FindChildOrNull(*R, 7)) {
    Items(rec, *dev, 1, 0x920500A0u, 0x920500A1u);
    if (const Obj* model = FindChildOrNull(*dev, 0)) {
      CheckRegistryIdBlock(*model, f);
      BioTranslate(rec, f, 0x9205F000u, 6, 0x920500A2u);
      if (const Obj* id = FindChildOrNull(*model, 1)) r.DeviceType.Value = static_cast<uint32_t>(BioIntValue(*id)) & 0xFFFFu;
    }
    if (const Obj* certs = FindChildOrNull(*dev, 1)) {
      for (const Obj& c : certs->children) {
        if (!BioIsSequence(c)) {
          Add(rec, 0x920500A8u);
          continue;
        }
        CheckRegistryIdBlock(c, f);
        BioTranslate(rec, f, 0x9205F000u, 6, 0x920500A9u);
      }
    }
  }
  if (const Obj* md = FindChildOrNull(*R, 8)) ParseMetadata(*md, r, rec);
  if (const Obj* lm = FindChildOrNull(*R, 9)) ParseLandmarks(*lm, r, rec);
}
