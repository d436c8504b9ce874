// Iris records: the tagged iris image data block and the binary iris image
// records of the 2005 ("010") and 2011 ("020") editions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"

namespace {

using Obj = ASN_DER_Object;
constexpr uint8_t kNone = ASN_DER_Object::NoTagNumber;

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void Add(ASN_DER_Buffer* record, uint32_t code) {
  if (record != nullptr) record->AddNotification(code, true);
}

void InitItems(RFIDIntegerData* first, int count) {
  for (int i = 0; i < count; ++i) first[i].Status = 1;
}

RFIDIrisBDB* NewIrisBDB(RFIDBiometricTemplate* t) {
  auto* bdb = new RFIDIrisBDB{};
  InitItems(&bdb->CaptureDeviceID, 8);
  t->ParsedBDB = bdb;
  return bdb;
}

void InitImage(RFIDIrisImage& image) {
  std::memset(&image, 0, sizeof image);
  InitItems(&image.ImageNumber, 4);
}

uint32_t RoundedAngle(int32_t value, float scale) {
  const float v = static_cast<float>(value) * scale / 65534.0f;
  return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))) & 0xFFFFu;
}

}  // namespace

// --- Tagged iris image data block ---

void ParseIrisImageDataBlock(RFIDBiometricTemplate* t, const Obj& block, ASN_DER_Buffer* rec) {
  if (t == nullptr) return;
  const Obj* R = block.FirstRepresentationBlock();
  if (R == nullptr) {
    Add(rec, kNtfBioRBIncorrect);
    return;
  }
  for (const Obj& c : R->children) {
    if (BioTagNumber(c) == kNone)
      Add(rec, 0x92050008u);
    else if (BioTagNumber(c) > 14)
      Add(rec, 0x92050009u);
  }
  RFIDIrisBDB* bdb = NewIrisBDB(t);
  bdb->EyeRecordCount = 1;
  bdb->EyeRecords = new RFIDEyeRecord[1]();
  RFIDEyeRecord& eye = bdb->EyeRecords[0];
  eye.BiometricSubtype.Status = 1;
  eye.ImageCount = 1;
  eye.Images = new RFIDIrisImage[1];
  RFIDIrisImage& image = eye.Images[0];
  InitImage(image);
  image.ImageNumber.Value = 1;
  std::vector<uint32_t> f;

  // Primitive integer elements: missing and constructed codes, then the value.
  auto integer = [&](uint8_t number, uint32_t missed, uint32_t incorrect, int32_t& value) {
    const Obj* e = FindChildOrNull(*R, number);
    if (e == nullptr) {
      Add(rec, missed);
      return false;
    }
    if (BioIsConstructed(*e)) {
      Add(rec, incorrect);
      return false;
    }
    value = BioIntValue(*e);
    return true;
  };
  int32_t v = 0;
  if (integer(0, 0x92050200u, 0x92050201u, v)) {
    if (v >= 0 && v <= 2) {
      eye.BiometricSubtype.Value = static_cast<uint32_t>(v);
    } else {
      Add(rec, 0x92050202u);
      eye.BiometricSubtype.Status = 0x90070000u;
    }
  }
  if (const Obj* e = FindChildOrNull(*R, 1)) {
    uint8_t code = 0;
    if (!BioCodeElement(*e, code))
      Add(rec, 0x92050204u);
    else if (code != 1 && code != 2 && code != 3 && code != 7)
      Add(rec, 0x92050205u);
  } else {
    Add(rec, 0x92050203u);
  }
  if (integer(2, 0x92050206u, 0x92050207u, v)) {
    if (v < 8 || v > 24) Add(rec, 0x92050208u);
    bdb->IntensityDepth.Value = static_cast<uint32_t>(v) & 0xFFu;
  }
  if (const Obj* e = FindChildOrNull(*R, 3)) {
    // An empty [0] holds no code: the wrong shape, as for every coded element.
    if (e->children.empty() || BioTagNumber(e->children[0]) != 0 || e->children[0].value.empty()) {
      Add(rec, 0x9205020Au);
    } else {
      const uint8_t code = static_cast<uint8_t>(e->children[0].value[0]);
      if (code > 4) Add(rec, 0x9205020Bu);
      if (code == 0) bdb->ImageFormat.Value = 2;
      if (code == 1) bdb->ImageFormat.Value = 4;
      if (code == 3 || code == 4) bdb->ImageFormat.Value = 16;
    }
  } else {
    Add(rec, 0x92050209u);
  }
  struct Orientation {
    uint8_t number;
    uint32_t missed, incorrect, unsupported, bit1, bit2;
  };
  for (const Orientation& o : {Orientation{4, 0x9205020Cu, 0x9205020Du, 0x9205020Eu, 0x0001, 0x0002},
                               Orientation{5, 0x9205020Fu, 0x92050210u, 0x92050211u, 0x0004, 0x0008},
                               Orientation{6, 0x92050212u, 0x92050213u, 0x92050214u, 0x0040, 0x0080}}) {
    if (!integer(o.number, o.missed, o.incorrect, v)) continue;
    if (v == 1)
      bdb->ImageProperties.Value |= o.bit1;
    else if (v == 2)
      bdb->ImageProperties.Value |= o.bit2;
    else if (v != 0)
      Add(rec, o.unsupported);
  }
  if (const Obj* e = FindChildOrNull(*R, 7)) {
    CheckDateTimeBlock(*e, f);
    BioTranslate(rec, f, 0x9205F00Du, 4, 0x92050216u);
  } else {
    Add(rec, 0x92050215u);
  }
  if (const Obj* e = FindChildOrNull(*R, 8)) {
    image.ImageLength = static_cast<uint32_t>(e->value.size());
    image.ImageData = new uint8_t[e->value.size() + 1];
    std::memcpy(image.ImageData, e->value.data(), e->value.size());
  } else {
    Add(rec, 0x9205021Au);
  }
  if (const Obj* e = FindChildOrNull(*R, 9)) {
    const Obj* first = e->children.empty() ? nullptr : &e->children[0];
    if (first != nullptr && BioTagNumber(*first) == 0) {
      const int32_t r = BioIntValue(*first);
      if (r < 2 || r > 65533) Add(rec, 0x9205021Cu);
    } else if (first != nullptr && BioTagNumber(*first) == 1) {
      if (BioIntValue(*first) > 2) Add(rec, 0x9205021Du);
    } else {
      Add(rec, 0x9205021Bu);
    }
  }
  if (const Obj* e = FindChildOrNull(*R, 10)) BioCaptureDevice(*e, bdb->CaptureDeviceID, rec, false);
  if (const Obj* e = FindChildOrNull(*R, 11)) {
    BioQualityList(*e, rec);
    for (const Obj& q : e->children) {
      if (!BioIsSequence(q)) continue;
      const Obj* soe = FindChildOrNull(q, 1);
      if (soe != nullptr && !soe->children.empty() && BioTagNumber(soe->children[0]) == 0)
        image.Quality.Value = static_cast<uint32_t>(BioIntValue(soe->children[0])) & 0xFFu;
    }
  }
  if (const Obj* e = FindChildOrNull(*R, 12)) {
    for (const Obj& c : e->children) {
      if (BioTagNumber(c) == kNone)
        Add(rec, 0x9205021Eu);
      else if (BioTagNumber(c) > 1)
        Add(rec, 0x9205021Fu);
    }
    if (const Obj* a = FindChildOrNull(*e, 0)) {
      if (BioIsConstructed(*a)) {
        Add(rec, 0x92050221u);
      } else {
        const int32_t angle = BioIntValue(*a);
        if (angle > 65534) Add(rec, 0x92050222u);
        image.RotationAngle.Value = RoundedAngle(angle, 360.0f);
      }
    } else {
      Add(rec, 0x92050220u);
    }
    if (const Obj* u = FindChildOrNull(*e, 1)) {
      if (BioIsConstructed(*u)) {
        Add(rec, 0x92050223u);
      } else {
        const int32_t value = BioIntValue(*u);
        if (value > 65534) Add(rec, 0x92050224u);
        image.RotationUncertainty.Value = RoundedAngle(value, 180.0f);
      }
    }
  }
  if (const Obj* e = FindChildOrNull(*R, 13)) {
    for (const Obj& c : e->children) {
      if (BioTagNumber(c) == kNone || BioIsConstructed(c)) {
        Add(rec, 0x92050225u);
      } else if (BioTagNumber(c) >= 6) {
        Add(rec, 0x92050226u);
      } else {
        const int32_t value = BioIntValue(c);
        if (value < 1 || value > 65535) Add(rec, 0x92050227u);
      }
    }
    const Obj* d4 = FindChildOrNull(*e, 4);
    uint32_t diameter = d4 != nullptr ? static_cast<uint32_t>(BioIntValue(*d4)) & 0xFFFFu : 0;
    if (diameter == 0)
      if (const Obj* d5 = FindChildOrNull(*e, 5)) diameter = static_cast<uint32_t>(BioIntValue(*d5)) & 0xFFFFu;
    bdb->IrisDiameter.Value = diameter;
  }
  if (const Obj* e = FindChildOrNull(*R, 14)) {
    CheckPadBlock(*e, f);
    for (uint32_t code : f) Add(rec, code);
    if (const Obj* date = FindChildOrNull(*e, 9)) {
      CheckDateTimeBlock(*date, f);
      BioTranslate(rec, f, 0x9205F00Du, 4, 0x92050099u);
    }
  }
}

// --- Binary iris image records ---

int32_t ParseIrisImageRecord(RFIDBiometricTemplate* t, ASN_DER_Buffer* rec, const ASN_DER_Node* block) {
  if (t == nullptr) return 1;
  const uint8_t* d = block != nullptr ? block->value : nullptr;
  const uint64_t size = d != nullptr ? block->valueLength : 0;
  auto lengthError = [&] {
    Add(rec, kNtfBioDataLengthIncorrect);
    return 1;
  };
  const uint32_t kind = t->BDB.Type;
  if (size < 12) {
    // Not even the record length field.
    if (kind == kBdbKindIris) NewIrisBDB(t);
    if (kind == kBdbKindIris2011) {
      auto* v2 = new RFIDIrisBDB_v2{};
      InitItems(&v2->CertFlag, 2);
      t->ParsedBDB = v2;
    }
    return lengthError();
  }
  const uint32_t recordLength = Be(d + 8, 4);
  BioLog("   Length of Record      :  %d", static_cast<int>(recordLength));
  bool mismatch = recordLength != size;

  if (kind == kBdbKindIris) {
    RFIDIrisBDB* bdb = NewIrisBDB(t);
    if (size < 73) return lengthError();
    bdb->CaptureDeviceID.Value = Be(d + 12, 2);
    const uint8_t eyes = d[14];
    bdb->ImageProperties.Value = Be(d + 17, 2);
    bdb->IrisDiameter.Value = Be(d + 19, 2);
    bdb->ImageFormat.Value = Be(d + 21, 2);
    bdb->ImageWidth.Value = Be(d + 23, 2);
    bdb->ImageHeight.Value = Be(d + 25, 2);
    bdb->IntensityDepth.Value = d[27];
    bdb->ImageTransformation.Value = d[28];
    std::memcpy(bdb->DeviceUniqueID, d + 29, 16);
    bdb->EyeRecordCount = eyes;
    if (eyes != 0) bdb->EyeRecords = new RFIDEyeRecord[eyes]();
    const uint8_t deviceBytes[2] = {static_cast<uint8_t>(bdb->CaptureDeviceID.Value),
                                    static_cast<uint8_t>(bdb->CaptureDeviceID.Value >> 8)};
    BioLogData(deviceBytes, 2, "   Capture Device ID     :");
    BioLog("   Number of Iris Feats. :  %d", eyes);
    BioLog("   Image Properties      :  %08X", bdb->ImageProperties.Value);
    BioLog("   Iris Diameter         :  %d", static_cast<int>(bdb->IrisDiameter.Value));
    BioLog("   Image Format          :  %d", static_cast<int>(bdb->ImageFormat.Value));
    BioLog("   Image Width           :  %d", static_cast<int>(bdb->ImageWidth.Value));
    BioLog("   Image Height          :  %d", static_cast<int>(bdb->ImageHeight.Value));
    BioLog("   Intensity Depth       :  %d", static_cast<int>(bdb->IntensityDepth.Value));
    BioLog("   Image Transformation  :  %d", static_cast<int>(bdb->ImageTransformation.Value));
    BioLogData(bdb->DeviceUniqueID, 16, "   Device UID            :");
    uint64_t pos = 45;
    for (uint32_t e = 0; e < eyes; ++e) {
      if (size - pos < 4) return mismatch ? lengthError() : 1;
      RFIDEyeRecord& eye = bdb->EyeRecords[e];
      eye.BiometricSubtype.Status = 1;
      eye.BiometricSubtype.Value = d[pos];
      uint32_t images = Be(d + pos + 1, 2);
      pos += 3;
      // Each image takes at least its 11-byte header (one more entry keeps
      // the report of a cut image).
      images = static_cast<uint32_t>(std::min<uint64_t>(images, (size - pos) / 11 + 1));
      eye.ImageCount = static_cast<uint16_t>(images);
      if (images != 0) eye.Images = new RFIDIrisImage[images]();
      for (uint32_t i = 0; i < images; ++i) {
        if (size - pos < 11) return lengthError();
        RFIDIrisImage& image = eye.Images[i];
        InitImage(image);
        image.ImageNumber.Value = Be(d + pos, 2);
        image.Quality.Value = d[pos + 2];
        image.RotationAngle.Value = Be(d + pos + 3, 2);
        image.RotationUncertainty.Value = Be(d + pos + 5, 2);
        const uint32_t length = Be(d + pos + 7, 4);
        pos += 11;
        if (length > size - pos) return lengthError();
        image.ImageLength = length;
        image.ImageData = new uint8_t[length + 1];
        std::memcpy(image.ImageData, d + pos, length);
        pos += length;
      }
      if (mismatch) return lengthError();
    }
    return 1;
  }

  if (kind == kBdbKindIris2011) {
    auto* bdb = new RFIDIrisBDB_v2{};
    InitItems(&bdb->CertFlag, 2);
    t->ParsedBDB = bdb;
    if (size < 16) return lengthError();
    uint32_t count = Be(d + 12, 2);
    bdb->CertFlag.Value = d[14];
    bdb->EyesRepresentation.Value = d[15];
    BioLog("   Number of Iris Feats. :  %d", static_cast<int>(count));
    BioLog("   Certification Flag    :  %08X", bdb->CertFlag.Value);
    BioLog("   Eyes Representation   :  %d", static_cast<int>(bdb->EyesRepresentation.Value));
    // Each representation takes at least its 19 + 33 fixed bytes (one more
    // entry keeps the report of a cut one).
    count = static_cast<uint32_t>(std::min<uint64_t>(count, (size - 16) / 52 + 1));
    bdb->RepresentationCount = static_cast<uint16_t>(count);
    if (count != 0) {
      bdb->Representations = new RFIDIrisImage_v2[count];
      for (uint32_t i = 0; i < count; ++i) std::memset(&bdb->Representations[i], 0, sizeof(RFIDIrisImage_v2));
    }
    if (count == 0) return mismatch ? lengthError() : 1;
    uint64_t pos = 16;
    for (uint32_t i = 0; i < count; ++i) {
      if (mismatch) return lengthError();
      if (size - pos < 19) return lengthError();
      RFIDIrisImage_v2& r = bdb->Representations[i];
      RFIDIrisImage_v2_Init(&r);
      const uint8_t* p = d + pos;
      r.CaptureDateTime.Year = static_cast<uint16_t>(Be(p + 4, 2));
      r.CaptureDateTime.Month = p[6];
      r.CaptureDateTime.Day = p[7];
      r.CaptureDateTime.Hour = p[8];
      r.CaptureDateTime.Minute = p[9];
      r.CaptureDateTime.Second = p[10];
      r.CaptureDateTime.Milliseconds = static_cast<uint16_t>(Be(p + 11, 2));
      r.DeviceTechID.Value = p[13];
      r.DeviceVendorID.Value = Be(p + 14, 2);
      r.DeviceTypeID.Value = Be(p + 16, 2);
      const uint32_t n = p[18];
      pos += 19;
      if (n > 0) {
        if (size - pos < 5ull * n) return lengthError();
        r.QualityBlockCount = static_cast<uint8_t>(n);
        r.QualityBlocks = new RFIDQualityBlock[n]();
        for (uint32_t k = 0; k < n; ++k) {
          const uint8_t* q = d + pos + 5 * k;
          r.QualityBlocks[k].QualityScore = q[0];
          r.QualityBlocks[k].AlgorithmVendorID = static_cast<uint16_t>(Be(q + 1, 2));
          r.QualityBlocks[k].AlgorithmID = static_cast<uint16_t>(Be(q + 3, 2));
        }
        pos += 5ull * n;
      }
      if (size - pos < 33) return lengthError();
      const uint8_t* q = d + pos;
      r.ImageIndex.Value = Be(q, 2);
      r.EyeType.Value = q[2];
      r.ImageType.Value = q[3];
      r.ImageFormat.Value = q[4];
      r.ImageProperties.Value = q[5];
      r.ImageWidth.Value = Be(q + 6, 2);
      r.ImageHeight.Value = Be(q + 8, 2);
      r.IntensityDepth.Value = q[10];
      r.Range.Value = Be(q + 11, 2);
      r.RollAngle.Value = Be(q + 13, 2);
      r.RollUncertainty.Value = Be(q + 15, 2);
      r.IrisCenterMinX.Value = Be(q + 17, 2);
      r.IrisCenterMaxX.Value = Be(q + 19, 2);
      r.IrisCenterMinY.Value = Be(q + 21, 2);
      r.IrisCenterMaxY.Value = Be(q + 23, 2);
      r.IrisDiameterMin.Value = Be(q + 25, 2);
      r.IrisDiameterMax.Value = Be(q + 27, 2);
      const uint32_t length = Be(q + 29, 4);
      pos += 33;
      if (length > size - pos) return lengthError();
      r.ImageLength = length;
      r.ImageData = new uint8_t[length + 1];
      std::memcpy(r.ImageData, d + pos, length);
      pos += length;
    }
    return 1;
  }
  return mismatch ? lengthError() : 1;
}
