// Finger records: the binary finger image record (FIR "010"), the tagged
// finger image data block and the binary finger minutiae record (FMR).
#include <algorithm>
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

void Items(ASN_DER_Buffer* record, const Obj& block, uint8_t max, uint32_t incorrect, uint32_t unexpected) {
  for (const Obj& c : block.children) {
    if (BioTagNumber(c) == kNone)
      Add(record, incorrect);
    else if (BioTagNumber(c) > max)
      Add(record, unexpected);
  }
}

void InitItems(RFIDIntegerData* first, int count) {
  for (int i = 0; i < count; ++i) first[i].Status = 1;
}

RFIDFingerBDB* NewFingerBDB(RFIDBiometricTemplate* t) {
  auto* bdb = new RFIDFingerBDB{};
  InitItems(&bdb->CaptureDeviceID, 10);
  t->ParsedBDB = bdb;
  return bdb;
}

void AllocViews(RFIDFingerRecord& r, uint32_t views) {
  r.ViewCount = static_cast<uint8_t>(views);
  r.ViewLengths = new uint32_t[views]();
  r.ViewData = new uint8_t*[views]();
}

void CopyView(RFIDFingerRecord& r, uint32_t j, const uint8_t* bytes, uint32_t length) {
  r.ViewLengths[j] = length;
  if (length != 0) {
    r.ViewData[j] = new uint8_t[length];
    std::memcpy(r.ViewData[j], bytes, length);
  }
}

// Quality blocks of the finger and iris blocks, with their code base.
void QualityList(const Obj& list, ASN_DER_Buffer* rec, uint32_t base) {
  std::vector<uint32_t> f;
  for (const Obj& q : list.children) {
    if (!BioIsSequence(q)) {
      Add(rec, base);
      continue;
    }
    Items(rec, q, 1, base + 1, base + 2);
    if (const Obj* alg = FindChildOrNull(q, 0)) {
      CheckRegistryIdBlock(*alg, f);
      BioTranslate(rec, f, 0x9205F000u, 6, base + 4);
    } else {
      Add(rec, base + 3);
    }
    if (const Obj* soe = FindChildOrNull(q, 1)) {
      CheckScoreOrErrorBlock(*soe, f);
      BioTranslate(rec, f, 0x9205F006u, 7, base + 11);
    } else {
      Add(rec, base + 10);
    }
  }
}

uint32_t PositionOf(uint8_t code) {
  if ((code >= 1 && code <= 10) || code == 13 || code == 14 || code == 15 || code == 20 || code == 21 || code == 22 ||
      code == 34 || code == 35 || code == 36)
    return code;
  static constexpr uint8_t kMap[] = {25, 26, 29, 31, 32, 33, 23, 24, 27, 28, 30};  // 23..33
  if (code >= 23 && code <= 33) return kMap[code - 23];
  return 0;
}

}  // namespace

// Capture device of the finger and iris blocks: the finger block refuses
// technology code 8 and codes above 22, the iris block codes above 1.
void BioCaptureDevice(const Obj& dev, RFIDIntegerData& deviceId, ASN_DER_Buffer* rec, bool finger) {
  std::vector<uint32_t> f;
  Items(rec, dev, 2, 0x920500A0u, 0x920500A1u);
  if (const Obj* model = FindChildOrNull(dev, 0)) {
    CheckRegistryIdBlock(*model, f);
    const Obj* id = FindChildOrNull(*model, 1);
    if (id == nullptr) Add(rec, 0x92050110u);
    BioTranslate(rec, f, 0x9205F000u, 6, 0x920500A2u);
    if (id != nullptr) deviceId.Value = static_cast<uint32_t>(BioIntValue(*id)) & 0xFFFFu;
  } else {
    Add(rec, 0x92050110u);
  }
  if (const Obj* tech = FindChildOrNull(dev, 1)) {
    uint8_t code = 0;
    if (!BioCodeElement(*tech, code))
      Add(rec, 0x92050111u);
    else if (finger ? (code == 8 || code > 22) : code > 1)
      Add(rec, 0x92050112u);
  }
  if (const Obj* certs = FindChildOrNull(dev, 2)) {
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

void BioQualityList(const Obj& list, ASN_DER_Buffer* rec) { QualityList(list, rec, 0x92050050u); }

// --- Tagged finger image data block ---

void ParseFingerImageDataBlock(RFIDBiometricTemplate* t, const Obj& block, ASN_DER_Buffer* rec) {
  if (t == nullptr) return;
  const Obj* R = block.FirstRepresentationBlock();
  if (R == nullptr) {
    Add(rec, kNtfBioRBIncorrect);
    return;
  }
  Items(rec, *R, 16, 0x92050008u, 0x92050009u);
  RFIDFingerBDB* bdb = NewFingerBDB(t);
  bdb->RecordCount = 1;
  bdb->Records = new RFIDFingerRecord[1]();
  RFIDFingerRecord& r = bdb->Records[0];
  InitItems(&r.Position, 5);
  std::vector<uint32_t> f;

  if (const Obj* e = FindChildOrNull(*R, 0)) {
    uint8_t code = 0;
    if (!BioCodeElement(*e, code)) {
      Add(rec, 0x92050101u);
    } else {
      if (!IsSupportedFingerPosition(code)) Add(rec, 0x92050102u);
      r.Position.Value = PositionOf(code);
    }
  } else {
    Add(rec, 0x92050100u);
  }
  if (const Obj* e = FindChildOrNull(*R, 1)) {
    uint8_t code = 0;
    if (!BioCodeElement(*e, code)) {
      Add(rec, 0x92050104u);
    } else {
      static constexpr uint8_t kOk[] = {0, 1, 4, 8, 24, 25, 28, 29, 41, 42};
      if (std::find(std::begin(kOk), std::end(kOk), code) == std::end(kOk)) Add(rec, 0x92050105u);
      uint32_t v = 0;
      if (code == 1) v = 1;
      if (code == 4) v = 7;
      if (code == 8) v = 8;
      if (code == 24 || code == 25 || code == 41 || code == 42) v = 9;
      r.ImpressionType.Value = v;
    }
  } else {
    Add(rec, 0x92050103u);
  }
  if (const Obj* e = FindChildOrNull(*R, 2)) {
    const Obj* source = nullptr;
    if (e->children.empty() || BioTagNumber(e->children[0]) != 0) {
      Add(rec, 0x92050107u);
      if (!e->children.empty() && !e->children[0].children.empty())
        source = &e->children[0].children[0];
      else
        Add(rec, 0x92050106u);
    } else {
      source = &e->children[0];
    }
    if (source != nullptr) {
      const uint8_t code = source->value.empty() ? 0 : static_cast<uint8_t>(source->value[0]);
      if (code == 1) {
        bdb->ImageCompressionAlgorithm.Value = 2;
      } else if (code == 2 || code == 3) {
        bdb->ImageCompressionAlgorithm.Value = 4;
      } else if (code == 4) {
        bdb->ImageCompressionAlgorithm.Value = 5;
      } else {
        bdb->ImageCompressionAlgorithm.Status = 0x901A0000u;
        if (code != 0) Add(rec, 0x92050108u);
      }
    }
  } else {
    Add(rec, 0x92050106u);
  }
  if (const Obj* e = FindChildOrNull(*R, 3)) {
    AllocViews(r, 1);
    CopyView(r, 0, reinterpret_cast<const uint8_t*>(e->value.data()), static_cast<uint32_t>(e->value.size()));
  } else {
    Add(rec, 0x92050109u);
  }
  if (const Obj* e = FindChildOrNull(*R, 4)) {
    CheckDateTimeBlock(*e, f);
    BioTranslate(rec, f, 0x9205F00Du, 4, 0x9205010Au);
  }
  if (const Obj* e = FindChildOrNull(*R, 5)) BioCaptureDevice(*e, bdb->CaptureDeviceID, rec, true);
  if (const Obj* e = FindChildOrNull(*R, 6)) QualityList(*e, rec, 0x92050050u);
  if (const Obj* e = FindChildOrNull(*R, 7)) {
    Items(rec, *e, 1, 0x92050140u, 0x92050141u);
    if (const Obj* s = FindChildOrNull(*e, 0)) {
      if (BioIsConstructed(*s)) {
        Add(rec, 0x92050146u);
      } else {
        const int32_t v = BioIntValue(*s);
        const uint32_t low = static_cast<uint32_t>(v) & 0xFFFFu;
        bdb->ScanResolutionHorz.Value = bdb->ScanResolutionVert.Value = low;
        bdb->ImageResolutionHorz.Value = bdb->ImageResolutionVert.Value = low;
        if (v > 65535) Add(rec, 0x92050147u);
      }
    } else {
      Add(rec, 0x92050145u);
    }
    if (const Obj* u = FindChildOrNull(*e, 1)) {
      if (BioIsConstructed(*u)) {
        Add(rec, 0x92050143u);
      } else {
        const int32_t v = BioIntValue(*u);
        if (v == 0)
          bdb->ScaleUnits.Value = 1;
        else if (v == 1)
          bdb->ScaleUnits.Value = 2;
        else
          Add(rec, 0x92050144u);
      }
    } else {
      Add(rec, 0x92050142u);
    }
  }
  if (const Obj* e = FindChildOrNull(*R, 8))
    if (BioIsConstructed(*e)) Add(rec, 0x92050148u);
  if (const Obj* e = FindChildOrNull(*R, 9)) {
    if (BioIsConstructed(*e))
      Add(rec, 0x92050149u);
    else if (BioIntValue(*e) > 359)
      Add(rec, 0x9205014Au);
  }
  if (const Obj* e = FindChildOrNull(*R, 10))
    if (BioIsConstructed(*e)) Add(rec, 0x9205014Bu);
  if (const Obj* e = FindChildOrNull(*R, 11))
    if (BioIsConstructed(*e)) Add(rec, 0x9205014Cu);
  if (const Obj* list = FindChildOrNull(*R, 12)) {
    for (const Obj& seg : list->children) {
      if (!BioIsSequence(seg)) {
        Add(rec, 0x92050150u);
        continue;
      }
      Items(rec, seg, 1, 0x92050151u, 0x92050152u);
      if (const Obj* alg = FindChildOrNull(seg, 0)) {
        CheckRegistryIdBlock(*alg, f);
        BioTranslate(rec, f, 0x9205F000u, 6, 0x92050154u);
      } else {
        Add(rec, 0x92050153u);
      }
      const Obj* segments = FindChildOrNull(seg, 1);
      if (segments == nullptr) {
        Add(rec, 0x9205015Au);
        continue;
      }
      for (const Obj& s : segments->children) {
        if (!BioIsSequence(s)) {
          Add(rec, 0x9205015Bu);
          continue;
        }
        Items(rec, s, 4, 0x9205015Cu, 0x9205015Du);
        if (const Obj* p = FindChildOrNull(s, 0)) {
          uint8_t code = 0;
          if (!BioCodeElement(*p, code))
            Add(rec, 0x9205015Fu);
          else if (!IsSupportedFingerPosition(code))
            Add(rec, 0x92050160u);
        } else {
          Add(rec, 0x9205015Eu);
        }
        if (const Obj* coords = FindChildOrNull(s, 1)) {
          if (coords->children.size() < 2) Add(rec, 0x92050163u);
          for (const Obj& c : coords->children) {
            if (!BioIsSequence(c)) {
              Add(rec, 0x92050162u);
              continue;
            }
            Items(rec, c, 2, 0x92050164u, 0x92050165u);
            if (FindChildOrNull(c, 0) == nullptr || FindChildOrNull(c, 1) == nullptr) Add(rec, 0x92050166u);
          }
        } else {
          Add(rec, 0x92050161u);
        }
        if (const Obj* o = FindChildOrNull(s, 2)) {
          if (BioIsConstructed(*o))
            Add(rec, 0x92050167u);
          else if (BioIntValue(*o) > 255)
            Add(rec, 0x92050168u);
        }
        if (const Obj* q = FindChildOrNull(s, 3)) QualityList(*q, rec, 0x92050170u);
        if (const Obj* c = FindChildOrNull(s, 4)) {
          CheckScoreOrErrorBlock(*c, f);
          BioTranslate(rec, f, 0x9205F006u, 7, 0x92050182u);
        }
      }
    }
  }
  if (const Obj* list = FindChildOrNull(*R, 13)) {
    for (const Obj& a : list->children) {
      if (!BioIsSequence(a)) {
        Add(rec, 0x92050189u);
        continue;
      }
      Items(rec, a, 1, 0x9205018Au, 0x9205018Bu);
      uint8_t code = 0;
      if (const Obj* p = FindChildOrNull(a, 0)) {
        if (!BioCodeElement(*p, code))
          Add(rec, 0x9205018Du);
        else if (!IsSupportedFingerPosition(code))
          Add(rec, 0x9205018Eu);
      } else {
        Add(rec, 0x9205018Cu);
      }
      if (const Obj* reason = FindChildOrNull(a, 1)) {
        if (!BioCodeElement(*reason, code))
          Add(rec, 0x92050190u);
        else if (!IsSupportedAnnotationReason(code))
          Add(rec, 0x92050191u);
      } else {
        Add(rec, 0x9205018Fu);
      }
    }
  }
  if (const Obj* e = FindChildOrNull(*R, 14)) {
    CheckPadBlock(*e, f);
    for (uint32_t code : f) Add(rec, code);
  }
  if (const Obj* e = FindChildOrNull(*R, 15))
    for (const Obj& c : e->children)
      if (!(BioTagNumber(c) == kNone && c.valueType == ASN_DER_VisibleString)) Add(rec, 0x92050192u);
  if (const Obj* list = FindChildOrNull(*R, 16)) {
    for (const Obj& v : list->children) {
      if (!BioIsSequence(v)) {
        Add(rec, 0x92050193u);
        continue;
      }
      Items(rec, v, 1, 0x92050194u, 0x92050195u);
      if (const Obj* reg = FindChildOrNull(v, 0)) {
        CheckRegistryIdBlock(*reg, f);
        BioTranslate(rec, f, 0x9205F000u, 6, 0x92050197u);
      } else {
        Add(rec, 0x92050196u);
      }
      if (FindChildOrNull(v, 1) == nullptr) Add(rec, 0x9205019Du);
    }
  }
}

// --- Binary finger image record ---

int32_t ParseFingerImageRecord(RFIDBiometricTemplate* t, ASN_DER_Buffer* rec, const ASN_DER_Node* block) {
  if (t == nullptr) return 1;
  const uint8_t* d = block != nullptr ? block->value : nullptr;
  const uint64_t size = d != nullptr ? block->valueLength : 0;
  RFIDFingerBDB* bdb = NewFingerBDB(t);
  auto lengthError = [&] {
    Add(rec, kNtfBioDataLengthIncorrect);
    return 1;
  };
  if (size < 14) return lengthError();  // not even the record length field
  const uint32_t recordLength = Be(d + 10, 4);
  BioLog("   Length of Record      :  %d", static_cast<int>(recordLength));
  bool mismatch = recordLength != size;
  if (size < 32) return lengthError();
  bdb->CaptureDeviceID.Value = Be(d + 14, 2);
  bdb->ImageAcquisitionLevel.Value = Be(d + 16, 2);
  const uint8_t fingers = d[18];
  bdb->ScaleUnits.Value = d[19];
  bdb->ScanResolutionHorz.Value = Be(d + 20, 2);
  bdb->ScanResolutionVert.Value = Be(d + 22, 2);
  bdb->ImageResolutionHorz.Value = Be(d + 24, 2);
  bdb->ImageResolutionVert.Value = Be(d + 26, 2);
  bdb->PixelDepth.Value = d[28];
  bdb->ImageCompressionAlgorithm.Value = d[29];
  bdb->Reserved.Value = Be(d + 30, 2);
  bdb->RecordCount = fingers;
  if (fingers != 0) bdb->Records = new RFIDFingerRecord[fingers]();
  const uint8_t deviceBytes[2] = {static_cast<uint8_t>(bdb->CaptureDeviceID.Value),
                                  static_cast<uint8_t>(bdb->CaptureDeviceID.Value >> 8)};
  BioLogData(deviceBytes, 2, "   Capture Device ID     :");
  BioLog("   Image Acquisition Lvl :  %08X", bdb->ImageAcquisitionLevel.Value);
  BioLog("   Number of Fingers     :  %d", fingers);
  BioLog("   Scale Units           :  %d", static_cast<int>(bdb->ScaleUnits.Value));
  BioLog("   Scan Resolution (hor) :  %d", static_cast<int>(bdb->ScanResolutionHorz.Value));
  BioLog("   Scan Resolution (ver) :  %d", static_cast<int>(bdb->ScanResolutionVert.Value));
  BioLog("   Image Resolution (hor):  %d", static_cast<int>(bdb->ImageResolutionHorz.Value));
  BioLog("   Image Resolution (ver):  %d", static_cast<int>(bdb->ImageResolutionVert.Value));
  BioLog("   Pixel Depth           :  %d", static_cast<int>(bdb->PixelDepth.Value));
  BioLog("   Image Compression Alg.:  %d", static_cast<int>(bdb->ImageCompressionAlgorithm.Value));

  uint64_t pos = 32;
  for (uint32_t i = 0; i < fingers; ++i) {
    if (size - pos < 14) return mismatch ? lengthError() : 1;
    uint64_t L = Be(d + pos, 4);
    if (L == 0 || L > size || pos + L > size + 6) return lengthError();
    RFIDFingerRecord& r = bdb->Records[i];
    InitItems(&r.Position, 5);
    r.Position.Value = d[pos + 4];
    const uint32_t views = d[pos + 5] == 0 ? 1u : d[pos + 5];
    r.ImageQuality.Value = d[pos + 7];
    r.ImpressionType.Value = d[pos + 8];
    r.HorzLineLength.Value = Be(d + pos + 9, 2);
    r.VertLineLength.Value = Be(d + pos + 11, 2);
    BioLog("   ------- Finger Image #%d -------", static_cast<int>(i + 1));
    BioLog("   Length of Image Block :  %d", static_cast<int>(L));
    BioLog("   Position              :  %d", static_cast<int>(r.Position.Value));
    BioLog("   Views Count           :  %d", static_cast<int>(views));
    BioLog("   Image Quality         :  %d", static_cast<int>(r.ImageQuality.Value));
    BioLog("   Impression Type       :  %d", static_cast<int>(r.ImpressionType.Value));
    BioLog("   Horiz. Line Length    :  %d", static_cast<int>(r.HorzLineLength.Value));
    BioLog("   Vert. Line Length     :  %d", static_cast<int>(r.VertLineLength.Value));
    AllocViews(r, views);
    pos += 14;
    for (uint32_t j = 0; j < views; ++j) {
      if (L < 14 || L - 14 > size - pos) return lengthError();
      CopyView(r, j, d + pos, static_cast<uint32_t>(L - 14));
      pos += L - 14;
      if (j + 1 == views) break;
      if (size - pos < 14) return lengthError();
      L = Be(d + pos, 4);
      if (d[pos + 6] == 1) break;  // the next finger's first view
      pos += 14;
    }
    if (mismatch) return lengthError();
  }
  return 1;
}

// --- Binary finger minutiae record ---

int32_t ParseFingerMinutiaeRecord19794(RFIDBiometricTemplate* t, const ASN_DER_Node* block, ASN_DER_Buffer* rec) {
  if (t == nullptr) return 1;
  const uint8_t* d = block != nullptr ? block->value : nullptr;
  const uint64_t size = d != nullptr ? block->valueLength : 0;
  auto* bdb = new RFIDFingerMinutiaeBDB{};
  InitItems(&bdb->CaptureDeviceID, 5);
  t->ParsedBDB = bdb;
  auto shortRecord = [&] {
    Add(rec, kNtfBioDataLengthIncorrect);
    return 1;
  };
  if (size < 24) return shortRecord();
  bdb->CaptureDeviceID.Value = Be(d + 12, 2);
  bdb->ImageWidth.Value = Be(d + 14, 2);
  bdb->ImageHeight.Value = Be(d + 16, 2);
  bdb->ResolutionX.Value = Be(d + 18, 2);
  bdb->ResolutionY.Value = Be(d + 20, 2);
  const uint32_t views = d[22];
  bdb->ViewCount = static_cast<int32_t>(views);
  if (views != 0) bdb->Views = new RFIDFingerMinutiaeRecord[views]();
  uint64_t pos = 24;
  for (uint32_t v = 0; v < views; ++v) {
    RFIDFingerMinutiaeRecord& view = bdb->Views[v];
    if (size - pos < 4) return shortRecord();
    view.FingerPosition = d[pos];
    view.ViewNumber = d[pos + 1] >> 4;
    view.Impression = d[pos + 1] & 0x0F;
    view.Quality = d[pos + 2];
    const uint32_t count = d[pos + 3];
    pos += 4;
    if (count != 0) {
      view.Minutiae = new RFIDMinutia[count]();
      for (uint32_t m = 0; m < count; ++m) {
        if (size - pos < 6) return shortRecord();
        const uint8_t* p = d + pos;
        RFIDMinutia& mi = view.Minutiae[m];
        mi.Type = p[0] >> 6;
        mi.X = static_cast<int32_t>(Be(p, 2) & 0x3FFF);
        mi.Y = static_cast<int32_t>(Be(p + 2, 2) & 0x3FFF);
        mi.Angle = p[4];
        mi.Quality = p[5];
        view.MinutiaCount = static_cast<int32_t>(m + 1);
        pos += 6;
      }
    }
    if (size - pos < 2) return shortRecord();
    const uint32_t L = Be(d + pos, 2);
    pos += 2;
    if (L == 0) continue;
    if (L > size - pos) return shortRecord();
    const uint64_t end = pos + L;
    // Count the areas first, then decode each.
    uint32_t areas = 0;
    for (uint64_t at = pos; end - at >= 4;) {
      const uint32_t len = Be(d + at + 2, 2);
      if (len > end - at - 4) break;
      ++areas;
      at += 4 + len;
    }
    if (areas != 0) view.ExtData = new RFIDMinutiaeExtData[areas]();
    uint64_t at = pos;
    for (uint32_t k = 0; k < areas; ++k) {
      const uint16_t type = static_cast<uint16_t>(Be(d + at, 2));
      const uint32_t len = Be(d + at + 2, 2);
      const uint8_t* a = d + at + 4;
      RFIDMinutiaeExtData& ext = view.ExtData[k];
      ext.DataType = type;
      view.ExtDataCount = static_cast<int32_t>(k + 1);
      if (type == 1 && len >= 2) {
        auto* rc = new RFIDRidgeCountData{};
        rc->ExtractionMethod = static_cast<int32_t>(Be(a, 2));
        rc->ItemCount = static_cast<int32_t>((len - 2) / 3);
        if (rc->ItemCount != 0) {
          rc->Items = new RFIDRidgeCountItem[rc->ItemCount];
          std::memcpy(rc->Items, a + 2, static_cast<size_t>(rc->ItemCount) * 3);
        }
        ext.Block = rc;
      } else if (type == 2) {
        auto* cd = new RFIDCoreAndDeltaData{};
        ext.Block = cd;
        uint32_t o = 0;
        auto has = [&](uint32_t n) { return len - o >= n; };
        if (has(1)) {
          cd->CoreInfo = a[o] & 0xC0;
          const uint32_t cores = a[o] & 0x0F;
          ++o;
          const uint32_t each = cd->CoreInfo != 0 ? 5 : 4;
          const uint32_t fit = std::min<uint32_t>(cores, (len - o) / each);
          cd->CoreCount = static_cast<int32_t>(fit);
          if (fit != 0) cd->Cores = new RFIDCoreItem[fit]();
          for (uint32_t c = 0; c < fit; ++c, o += each) {
            cd->Cores[c].X = static_cast<uint16_t>(Be(a + o, 2) & 0x3FFF);
            cd->Cores[c].Y = static_cast<uint16_t>(Be(a + o + 2, 2) & 0x3FFF);
            if (each == 5) cd->Cores[c].Angle = a[o + 4];
          }
          if (fit < cores) Add(rec, kNtfBioDataLengthIncorrect);
        }
        if (has(1)) {
          cd->DeltaInfo = a[o] & 0xC0;
          const uint32_t deltas = a[o] & 0x0F;
          ++o;
          const uint32_t each = cd->DeltaInfo != 0 ? 7 : 4;
          const uint32_t fit = std::min<uint32_t>(deltas, (len - o) / each);
          cd->DeltaCount = static_cast<int32_t>(fit);
          if (fit != 0) cd->Deltas = new RFIDDeltaItem[fit]();
          for (uint32_t c = 0; c < fit; ++c, o += each) {
            cd->Deltas[c].X = static_cast<uint16_t>(Be(a + o, 2) & 0x3FFF);
            cd->Deltas[c].Y = static_cast<uint16_t>(Be(a + o + 2, 2) & 0x3FFF);
            if (each == 7) {
              cd->Deltas[c].Angle1 = a[o + 4];
              cd->Deltas[c].Angle2 = a[o + 5];
              cd->Deltas[c].Angle3 = a[o + 6];
            }
          }
          if (fit < deltas) Add(rec, kNtfBioDataLengthIncorrect);
        }
      } else if (type == 3 && len >= 5) {
        auto* zq = new RFIDZonalQualityData{};
        zq->CellWidth = a[0];
        zq->CellHeight = a[1];
        const uint32_t dataLength = std::min<uint32_t>(Be(a + 2, 2), len - 5);
        zq->CellInfoBitDepth = a[4];
        zq->Length = static_cast<int32_t>(dataLength);
        if (dataLength != 0) {
          zq->Data = new uint8_t[dataLength];
          std::memcpy(zq->Data, a + 5, dataLength);
        }
        ext.Block = zq;
      } else {
        auto* bin = new RFIDBinaryData{};
        bin->Status = 1;
        bin->Length = len;
        if (len != 0) {
          bin->Data = new uint8_t[len];
          std::memcpy(bin->Data, a, len);
        }
        ext.Block = bin;
        ext.DataType = type == 1 || type == 3 ? 0 : type;
      }
      at += 4 + len;
    }
    pos = end;
  }
  return 1;
}
