// The session data block: size, pack, validate and relink walks, save and
// load of a block.
#include "RFIDSDKLib/results/rfid_session_block.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "RFIDSDKLib/results/rfid_flat_parts.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

using namespace RFIDFlat;

namespace {

std::atomic<RFIDSignerInfoLayout> gSignerInfoLayout{RFIDSignerInfoLayout::Extended};
constexpr size_t kBitmapHeaderBytes = 1064;  // BITMAPINFOHEADER and 256 palette entries

// A record list: the 12-byte head, the entry pointers, then each non-null
// entry's record and its parts.
template <typename Fn>
void RecordList(RFIDFlatWalk& w, Span owner, size_t offset, size_t recordSize, Fn record) {
  const Span head = Part(w, owner, offset, sizeof(RFIDList));
  if (!head) return;
  const uint64_t count = Read<uint32_t>(head.src, offsetof(RFIDList, Count));
  const Span entries = Part(w, head, offsetof(RFIDList, Items), count * 8);
  for (uint64_t i = 0; entries && i < count && w.ok; ++i) {
    const Span r = Part(w, entries, i * 8, recordSize);
    if (r) record(r);
  }
}

// A notification list: the head and its 8-byte entries as they are.
void CodeList(RFIDFlatWalk& w, Span owner, size_t offset) {
  const Span head = Part(w, owner, offset, sizeof(RFIDList));
  if (head) RFIDCodeList_Walk(head.src, head.dst, w);
}

// A zero-terminated text with its zero; a loaded block must hold the zero.
void ZeroText(RFIDFlatWalk& w, Span owner, size_t offset) {
  if (!owner || !w.ok) return;
  const uint8_t* p = ReadPtr(owner.src, offset);
  if (p == nullptr) return;
  uint64_t length = 0;
  switch (w.mode) {
    case Mode::Size:
    case Mode::Pack: length = std::strlen(reinterpret_cast<const char*>(p)) + 1; break;
    case Mode::Relink: length = std::strlen(reinterpret_cast<const char*>(w.cursor)) + 1; break;
    case Mode::Check: {
      const void* zero = std::memchr(w.cursor, 0, w.remaining);
      if (zero == nullptr) {
        w.ok = false;
        return;
      }
      length = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - w.cursor) + 1;
      break;
    }
  }
  Part(w, owner, offset, length, true);
}

// Enters one more certificate or revocation-list link; false (and the walk
// fails) past the depth limit, which ends cycles.
bool Enter(RFIDFlatWalk& w) {
  if (++w.depth > kRFIDSessionChainDepthLimit) w.ok = false;
  return w.ok;
}

void NameWalk(RFIDFlatWalk& w, Span name) {
  ByteData(w, name, offsetof(TRFIDDistinguishedName, Data));
  TextData(w, name, offsetof(TRFIDDistinguishedName, FriendlyName));
  RecordList(w, name, offsetof(TRFIDDistinguishedName, Attributes), sizeof(TRFIDAttributeName), [&w](Span a) {
    TextData(w, a, offsetof(TRFIDAttributeName, Type));
    TextData(w, a, offsetof(TRFIDAttributeName, Value));
  });
}

void Name(RFIDFlatWalk& w, Span owner, size_t offset) {
  const Span name = Part(w, owner, offset, sizeof(TRFIDDistinguishedName));
  if (name) NameWalk(w, name);
}

void AttributeList(RFIDFlatWalk& w, Span owner, size_t offset) {
  RecordList(w, owner, offset, sizeof(RFIDAttributeData), [&w](Span a) {
    TextData(w, a, offsetof(RFIDAttributeData, Type));
    ByteData(w, a, offsetof(RFIDAttributeData, Data));
  });
}

void CertificateWalk(RFIDFlatWalk& w, Span c);

void IssuerCertificate(RFIDFlatWalk& w, Span owner, size_t offset) {
  if (!owner || !w.ok) return;
  const uint8_t* p = ReadPtr(owner.src, offset);
  if (p == reinterpret_cast<const uint8_t*>(kRFIDSelfIssuedCertificate)) return;  // kept as it is
  const Span c = Part(w, owner, offset, kRFIDCertificateExPublicSize);
  if (c) CertificateWalk(w, c);
}

void CrlWalk(RFIDFlatWalk& w, Span crl) {
  if (!Enter(w)) return;
  TextData(w, crl, offsetof(RFIDCrlEx, SignatureAlgorithm));
  TextData(w, crl, offsetof(RFIDCrlEx, ThisUpdate));
  TextData(w, crl, offsetof(RFIDCrlEx, NextUpdate));
  TextData(w, crl, offsetof(RFIDCrlEx, FileName));
  Name(w, crl, offsetof(RFIDCrlEx, Issuer));
  AttributeList(w, crl, offsetof(RFIDCrlEx, Extensions));
  Drop(w, crl, offsetof(RFIDCrlEx, RevokedCertificates));
  CodeList(w, crl, offsetof(RFIDCrlEx, Notifications));
  IssuerCertificate(w, crl, offsetof(RFIDCrlEx, IssuerCertificate));
  --w.depth;
}

void RevocationWalk(RFIDFlatWalk& w, Span r) {
  ByteData(w, r, offsetof(TRFIDRevocationInfo, CertificateSerialNumber));
  TextData(w, r, offsetof(TRFIDRevocationInfo, RevocationDate));
  const Span crl = Part(w, r, offsetof(TRFIDRevocationInfo, Owner_CRL), 256);
  if (crl) CrlWalk(w, crl);
  AttributeList(w, r, offsetof(TRFIDRevocationInfo, EntryExtensions));
}

void CertificateWalk(RFIDFlatWalk& w, Span c) {
  if (!Enter(w)) return;
  ByteData(w, c, offsetof(RFIDCertificateEx, SerialNumber));
  TextData(w, c, offsetof(RFIDCertificateEx, SignatureAlgorithm));
  TextData(w, c, offsetof(RFIDCertificateEx, SubjectPKAlgorithm));
  TextData(w, c, offsetof(RFIDCertificateEx, FileName));
  Name(w, c, offsetof(RFIDCertificateEx, Issuer));
  const Span validity = Part(w, c, offsetof(RFIDCertificateEx, Validity), sizeof(TRFIDValidity));
  TextData(w, validity, offsetof(TRFIDValidity, NotBefore));
  TextData(w, validity, offsetof(TRFIDValidity, NotAfter));
  Name(w, c, offsetof(RFIDCertificateEx, Subject));
  AttributeList(w, c, offsetof(RFIDCertificateEx, Extensions));
  CodeList(w, c, offsetof(RFIDCertificateEx, Notifications));
  const Span revocation = Part(w, c, offsetof(RFIDCertificateEx, RevocationInfo), 88);
  if (revocation) RevocationWalk(w, revocation);
  IssuerCertificate(w, c, offsetof(RFIDCertificateEx, IssuerCertificate));
  --w.depth;
}

void SignerInfoExWalk(RFIDFlatWalk& w, Span s) {
  ByteData(w, s, offsetof(RFIDSignerInfoEx, SerialNumber));
  ByteData(w, s, offsetof(RFIDSignerInfoEx, SubjectKeyIdentifier));
  TextData(w, s, offsetof(RFIDSignerInfoEx, DigestAlgorithm));
  TextData(w, s, offsetof(RFIDSignerInfoEx, SignatureAlgorithm));
  ByteData(w, s, offsetof(RFIDSignerInfoEx, Signature));
  ByteData(w, s, offsetof(RFIDSignerInfoEx, DataToHash));
  Name(w, s, offsetof(RFIDSignerInfoEx, Issuer));
  AttributeList(w, s, offsetof(RFIDSignerInfoEx, SignedAttributes));
  AttributeList(w, s, offsetof(RFIDSignerInfoEx, UnsignedAttributes));
  RecordList(w, s, offsetof(RFIDSignerInfoEx, CertificateChain), kRFIDCertificateExPublicSize,
             [&w](Span c) { CertificateWalk(w, c); });
  CodeList(w, s, offsetof(RFIDSignerInfoEx, Notifications));
}

void SignerCertificateWalk(RFIDFlatWalk& w, Span c);

void SignerInfo30Walk(RFIDFlatWalk& w, Span s) {
  for (size_t i = 0; i < 5; ++i) ByteData(w, s, offsetof(TRFIDSignerInfo, Data) + i * sizeof(RFIDBinaryData));
  CodeList(w, s, offsetof(TRFIDSignerInfo, Notifications));
  const Span c = Part(w, s, offsetof(TRFIDSignerInfo, Certificate), sizeof(TRFIDSignerCertificate));
  if (c) SignerCertificateWalk(w, c);
}

void SignerCertificateWalk(RFIDFlatWalk& w, Span c) {
  for (size_t i = 0; i < 7; ++i) ByteData(w, c, offsetof(TRFIDSignerCertificate, Data) + i * sizeof(RFIDBinaryData));
  CodeList(w, c, offsetof(TRFIDSignerCertificate, Notifications));
}

// Text fields of a data file: the fields, then per field its string
// results, value, name and symbols.
void TextFieldsWalk(RFIDFlatWalk& w, Span head) {
  const uint64_t count = Read<uint32_t>(head.src, 0);
  const Span fields = Part(w, head, 4, count * sizeof(TDocVisualExtendedField));
  for (uint64_t i = 0; fields && i < count && w.ok; ++i) {
    const Span f = fields.At(i * sizeof(TDocVisualExtendedField));
    const uint64_t strings = Count(Read<int32_t>(f.src, offsetof(TDocVisualExtendedField, StringsCount)));
    const Span results = Part(w, f, offsetof(TDocVisualExtendedField, StringsResult), strings * sizeof(TStringResultSDK));
    Part(w, f, offsetof(TDocVisualExtendedField, Buf_Text),
         Count(Read<int32_t>(f.src, offsetof(TDocVisualExtendedField, Buf_Length))), true);
    ZeroText(w, f, offsetof(TDocVisualExtendedField, FieldMask));
    for (uint64_t j = 0; results && j < strings && w.ok; ++j) {
      const Span r = results.At(j * sizeof(TStringResultSDK));
      Part(w, r, offsetof(TStringResultSDK, StringResult),
           uint64_t{Read<uint32_t>(r.src, offsetof(TStringResultSDK, SymbolsCount))} * sizeof(TSymbolResult));
    }
  }
}

void TextFields(RFIDFlatWalk& w, Span file) {
  const Span head = Part(w, file, offsetof(TRFIDDataFile, DocFields_Text), 12);
  if (head) TextFieldsWalk(w, head);
}

// Graphic fields: the fields, then per field its bitmap header and pixels.
// The pixel count of the header must fit the image's width, height and
// depth, so no copy reads past the pixels.
void GraphicFields(RFIDFlatWalk& w, Span file) {
  const Span head = Part(w, file, offsetof(TRFIDDataFile, DocFields_Graphics), 12);
  if (!head) return;
  const uint64_t count = Read<uint32_t>(head.src, 0);
  const Span fields = Part(w, head, 4, count * sizeof(TDocGraphicField));
  const size_t image = offsetof(TDocGraphicField, image);
  for (uint64_t i = 0; fields && i < count && w.ok; ++i) {
    const Span f = fields.At(i * sizeof(TDocGraphicField));
    const Span header = Part(w, f, image + offsetof(TRawImageContainer, bmi), kBitmapHeaderBytes);
    if (!header) {
      Drop(w, f, image + offsetof(TRawImageContainer, bits));
      continue;
    }
    const int32_t width = Read<int32_t>(header.src, 4);
    const int32_t height = Read<int32_t>(header.src, 8);
    const uint16_t bits = Read<uint16_t>(header.src, 14);
    const uint32_t sizeImage = Read<uint32_t>(header.src, 20);
    const uint64_t stride = ((static_cast<uint64_t>(width < 0 ? 0 : width) * bits + 31) / 32) * 4;
    const uint64_t rows = height < 0 ? 0 - static_cast<int64_t>(height) : static_cast<uint64_t>(height);
    if (sizeImage > stride * rows) {
      w.ok = false;
      return;
    }
    Part(w, f, image + offsetof(TRawImageContainer, bits), sizeImage, true);
  }
}

void OriginalFields(RFIDFlatWalk& w, Span file) {
  const Span head = Part(w, file, offsetof(TRFIDDataFile, DocFields_Originals), 12);
  if (!head) return;
  const uint64_t count = Read<uint32_t>(head.src, 0);
  const Span fields = Part(w, head, 4, count * sizeof(TOriginalRFIDGraphicsField));
  for (uint64_t i = 0; fields && i < count && w.ok; ++i) {
    const Span f = fields.At(i * sizeof(TOriginalRFIDGraphicsField));
    Part(w, f, offsetof(TOriginalRFIDGraphicsField, Buffer),
         Read<uint32_t>(f.src, offsetof(TOriginalRFIDGraphicsField, Buf_Length)), true);
  }
}

// `application` is where the file's application lies in the block (null
// for root files and the file copies of security objects).
void DataFileWalk(RFIDFlatWalk& w, Span file, uint8_t* application) {
  if (w.mode == Mode::Pack || w.mode == Mode::Relink) WritePtr(file.dst, offsetof(TRFIDDataFile, Application), application);
  ByteData(w, file, offsetof(TRFIDDataFile, FileID));
  ByteData(w, file, offsetof(TRFIDDataFile, FileData));
  const uint32_t type = Read<uint32_t>(file.src, offsetof(TRFIDDataFile, Type));
  const RFIDParsedDataLayout layout = RFIDParsedData_Layout(type);
  if (layout.size == 0) {
    Drop(w, file, offsetof(TRFIDDataFile, ParsedData));
  } else {
    const Span parsed = Part(w, file, offsetof(TRFIDDataFile, ParsedData), layout.size);
    if (parsed) layout.walk(parsed.src, parsed.dst, w);
  }
  CodeList(w, file, offsetof(TRFIDDataFile, Notifications));
  CodeList(w, file, offsetof(TRFIDDataFile, ParsingNotifications));
  TextFields(w, file);
  GraphicFields(w, file);
  OriginalFields(w, file);
}

void ApplicationWalk(RFIDFlatWalk& w, Span app) {
  ByteData(w, app, offsetof(TRFIDApplication, ApplicationID));
  ByteData(w, app, offsetof(TRFIDApplication, Version));
  ByteData(w, app, offsetof(TRFIDApplication, UnicodeVersion));
  RecordList(w, app, offsetof(TRFIDApplication, Files), sizeof(TRFIDDataFile),
             [&w, &app](Span f) { DataFileWalk(w, f, app.dst); });
  ByteData(w, app, offsetof(TRFIDApplication, DataHashAlgorithm));
}

void AccessControlWalk(RFIDFlatWalk& w, Span info) {
  RecordList(w, info, offsetof(TRFIDAccessControlInfo, AccessControlOptions), sizeof(TRFIDAccessControlOption),
             [&w](Span o) {
               ByteData(w, o, offsetof(TRFIDAccessControlOption, Data1));
               ByteData(w, o, offsetof(TRFIDAccessControlOption, Data2));
             });
  CodeList(w, info, offsetof(TRFIDAccessControlInfo, Notifications));
  Drop(w, info, offsetof(TRFIDAccessControlInfo, Procedure));
  ByteData(w, info, offsetof(TRFIDAccessControlInfo, Data1));
  ByteData(w, info, offsetof(TRFIDAccessControlInfo, Data2));
}

void SecurityObjectWalk(RFIDFlatWalk& w, Span so) {
  ByteData(w, so, offsetof(TRFIDSecurityObject, ObjectType));
  const Span file = Part(w, so, offsetof(TRFIDSecurityObject, FileReference), sizeof(TRFIDDataFile));
  if (file) DataFileWalk(w, file, nullptr);
  if (gSignerInfoLayout.load() == RFIDSignerInfoLayout::Format30)
    RecordList(w, so, offsetof(TRFIDSecurityObject, SignerInfos), sizeof(TRFIDSignerInfo),
               [&w](Span s) { SignerInfo30Walk(w, s); });
  else
    RecordList(w, so, offsetof(TRFIDSecurityObject, SignerInfos), sizeof(RFIDSignerInfoEx),
               [&w](Span s) { SignerInfoExWalk(w, s); });
  CodeList(w, so, offsetof(TRFIDSecurityObject, Notifications));
}

// An access key: never written by a save; a loaded block may hold its bytes
// (for the session key followed by one byte its Length does not count), and
// the working copy of a loaded block keeps them with that byte.
void AccessKey(RFIDFlatWalk& w, Span session, size_t keyOffset, uint64_t extra) {
  const size_t field = keyOffset + offsetof(TRFIDAccessKey, AccessKey);
  if (!session || !w.ok) return;
  if (w.keepAccessKeys && (w.mode == Mode::Size || w.mode == Mode::Pack)) {
    Part(w, session, field + offsetof(RFIDBinaryData, Data),
         uint64_t{Read<uint32_t>(session.src, field + offsetof(RFIDBinaryData, Length))} + extra, true);
    return;
  }
  switch (w.mode) {
    case Mode::Size: return;
    case Mode::Pack: {
      const uint32_t zero = 0;
      std::memcpy(session.dst + field + offsetof(RFIDBinaryData, Length), &zero, sizeof zero);
      WritePtr(session.dst, field + offsetof(RFIDBinaryData, Data), nullptr);
      return;
    }
    case Mode::Relink:
    case Mode::Check:
      Part(w, session, field + offsetof(RFIDBinaryData, Data),
           uint64_t{Read<uint32_t>(session.src, field + offsetof(RFIDBinaryData, Length))} + extra, true);
      return;
  }
}

void SessionWalk(RFIDFlatWalk& w, Span s) {
  if (w.mode == Mode::Check) {
    // Counts of the fixed UID and ATR arrays: a loaded block is host data.
    const size_t card = offsetof(TRFID_Session_Access, CardProperties);
    if (Read<uint8_t>(s.src, card + offsetof(TRFIDCardProperties, UIDLength)) > sizeof(TRFIDCardProperties::UID) ||
        Read<uint32_t>(s.src, card + offsetof(TRFIDCardProperties, ATRLength)) > sizeof(TRFIDCardProperties::ATR)) {
      w.ok = false;
      return;
    }
  }
  RecordList(w, s, offsetof(TRFID_Session_Access, Applications), sizeof(TRFIDApplication),
             [&w](Span a) { ApplicationWalk(w, a); });
  RecordList(w, s, offsetof(TRFID_Session_Access, RootFiles), sizeof(TRFIDDataFile),
             [&w](Span f) { DataFileWalk(w, f, nullptr); });
  RecordList(w, s, offsetof(TRFID_Session_Access, AccessControls), kRFIDAccessControlInfoPublicSize,
             [&w](Span a) { AccessControlWalk(w, a); });
  RecordList(w, s, offsetof(TRFID_Session_Access, SecurityObjects), sizeof(TRFIDSecurityObject),
             [&w](Span o) { SecurityObjectWalk(w, o); });
  ByteData(w, s, offsetof(TRFID_Session_Access, DateOfExpiry));
  ByteData(w, s, offsetof(TRFID_Session_Access, DateOfBirth));
  ByteData(w, s, offsetof(TRFID_Session_Access, CommunityID));
  AccessKey(w, s, offsetof(TRFID_Session_Access, Session_key), 1);
  AccessKey(w, s, offsetof(TRFID_Session_Access, Session_eSignPIN), 0);
  const size_t terminal = offsetof(TRFID_Session_Access, Session_terminal);
  ByteData(w, s, terminal + offsetof(TRFIDSessionTerminal, Certificate));
  ZeroText(w, s, terminal + offsetof(TRFIDSessionTerminal, CertificateFile));
}

bool Walk(RFIDFlatWalk& w, const uint8_t* session) {
  uint8_t* at = w.Fixed(session, kRFIDSessionAccessPublicSize);
  if (at == nullptr) return false;
  SessionWalk(w, Span{w.mode == Mode::Pack ? session : at, at});
  return w.ok;
}

// The signer infos of a format-3.0 block have a layout that the result
// writers and the save walk (both extended) cannot read: the loaded session
// is shown without them.
void HideFormat30SignerInfos(uint8_t* session) {
  const uint8_t* list = ReadPtr(session, offsetof(TRFID_Session_Access, SecurityObjects));
  if (list == nullptr) return;
  const uint32_t count = Read<uint32_t>(list, offsetof(RFIDList, Count));
  const uint8_t* items = ReadPtr(list, offsetof(RFIDList, Items));
  for (uint32_t i = 0; items != nullptr && i < count; ++i) {
    auto* object = const_cast<uint8_t*>(ReadPtr(items, i * 8));
    if (object != nullptr) WritePtr(object, offsetof(TRFIDSecurityObject, SignerInfos), nullptr);
  }
}

}  // namespace

void RFIDTextFieldList_Pack(const TDocVisualExtendedInfo* list, uint8_t** cursor) {
  if (list == nullptr || cursor == nullptr || *cursor == nullptr) return;
  RFIDFlatWalk w;
  w.mode = Mode::Pack;
  w.cursor = *cursor;
  uint8_t* copy = w.Fixed(list, 12);
  TextFieldsWalk(w, Span{reinterpret_cast<const uint8_t*>(list), copy});
  *cursor = w.cursor;
}

void TRFIDSignerCertificate_Pack(const TRFIDSignerCertificate* certificate, uint8_t** cursor) {
  if (certificate == nullptr || cursor == nullptr || *cursor == nullptr) return;
  RFIDFlatWalk w;
  w.mode = Mode::Pack;
  w.cursor = *cursor;
  uint8_t* copy = w.Fixed(certificate, sizeof *certificate);
  SignerCertificateWalk(w, Span{reinterpret_cast<const uint8_t*>(certificate), copy});
  *cursor = w.cursor;
}

RFIDSignerInfoLayout RFIDSession_SignerInfoLayout() { return gSignerInfoLayout.load(); }
void RFIDSession_SetSignerInfoLayout(RFIDSignerInfoLayout layout) { gSignerInfoLayout.store(layout); }

void RFIDSession_SetSignerInfoLayoutFromVersion(uint32_t sdkVersion) {
  const uint32_t major = sdkVersion >> 16, minor = sdkVersion & 0xFFFFu;
  if (major < 3) return;
  RFIDSession_SetSignerInfoLayout(major == 3 && minor == 0 ? RFIDSignerInfoLayout::Format30
                                                           : RFIDSignerInfoLayout::Extended);
}

uint32_t RFIDSession_GetPackedSize(const TRFID_Session_Access* session) {
  if (session == nullptr) return 0;
  RFIDFlatWalk w;
  w.countAbsentData = false;
  if (!Walk(w, reinterpret_cast<const uint8_t*>(session))) return 0;
  return w.size > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(w.size);
}

void RFIDSession_Pack(const TRFID_Session_Access* session, uint8_t** cursor) {
  if (session == nullptr || cursor == nullptr || *cursor == nullptr) return;
  RFIDFlatWalk w;
  w.mode = Mode::Pack;
  w.cursor = *cursor;
  Walk(w, reinterpret_cast<const uint8_t*>(session));
  *cursor = w.cursor;
}

uint64_t RFIDSession_AlignedSize(const TRFID_Session_Access* session) {
  if (session == nullptr) return 0;
  RFIDFlatWalk w;
  w.countAbsentData = false;
  w.align = true;
  w.keepAccessKeys = true;
  if (!Walk(w, reinterpret_cast<const uint8_t*>(session))) return 0;
  return w.size + 8;
}

bool RFIDSession_PackAligned(const TRFID_Session_Access* session, uint8_t* out) {
  if (session == nullptr || out == nullptr) return false;
  RFIDFlatWalk w;
  w.mode = Mode::Pack;
  w.cursor = out;
  w.align = true;
  w.keepAccessKeys = true;
  return Walk(w, reinterpret_cast<const uint8_t*>(session));
}

bool RFIDSession_ValidatePacked(const uint8_t* cursor, uint64_t remaining) {
  if (cursor == nullptr) return false;
  RFIDFlatWalk w;
  w.mode = Mode::Check;
  w.cursor = const_cast<uint8_t*>(cursor);
  w.remaining = remaining;
  return Walk(w, cursor);
}

void RFIDSession_Relink(uint8_t* cursor) {
  if (cursor == nullptr) return;
  RFIDFlatWalk w;
  w.mode = Mode::Relink;
  w.cursor = cursor;
  Walk(w, cursor);
}

uint32_t RFIDSession_SaveData(RFIDSessionOutput* output, const TRFID_Session_Access* session) {
  if (output == nullptr || session == nullptr) return RFID_Error_InvalidParameter;
  RFIDSession_SetSignerInfoLayout(RFIDSignerInfoLayout::Extended);
  const uint32_t body = RFIDSession_GetPackedSize(session);
  if (body == 0) return RFID_Error_Session_IncorrectData;  // a chain past the depth limit
  const uint64_t total = uint64_t{body} + kRFIDSessionBlockHeaderSize;
  if (total > std::numeric_limits<uint32_t>::max()) return RFID_Error_Session_IncorrectData;
  if (output->Buffer != nullptr && output->Size >= total) {
    std::memcpy(output->Buffer, kRFIDSessionBlockHeader, kRFIDSessionBlockHeaderSize);
    uint8_t* cursor = output->Buffer + kRFIDSessionBlockHeaderSize;
    RFIDSession_Pack(session, &cursor);
  }
  output->Size = static_cast<uint32_t>(total);
  return RFID_Error_NoError;
}

uint32_t RFIDSession_LoadBlock(RFIDSessionInput* input, TRFID_Session_Access** session) {
  if (input == nullptr || session == nullptr) return RFID_Error_InvalidParameter;
  *session = nullptr;
  if (input->Data == nullptr || input->Length <= kRFIDSessionBlockHeaderSize) return RFID_Error_Session_IncorrectData;
  char header[kRFIDSessionBlockHeaderSize + 1] = {};
  std::memcpy(header, input->Data, kRFIDSessionBlockHeaderSize);
  int major = 0, minor = 0;
  if (std::sscanf(header, "RFID %1d.%1d", &major, &minor) != 2) major = minor = 0;
  if (major != 6) {
    if (RFIDLog_IsOn())
      RFIDLog_Printf(0, nullptr, 0, "Session's SDKVersion (%d.%d) doesn't match current system bit rate!", major,
                     minor);
    return RFID_Error_Session_IncorrectData;
  }
  uint8_t* body = input->Data + kRFIDSessionBlockHeaderSize;
  const uint64_t length = input->Length - kRFIDSessionBlockHeaderSize;
  try {
    if (length >= offsetof(TRFID_Session_Access, SDKVersion) + 4)
      RFIDSession_SetSignerInfoLayoutFromVersion(Read<uint32_t>(body, offsetof(TRFID_Session_Access, SDKVersion)));
    if (!RFIDSession_ValidatePacked(body, length)) return RFID_Error_Session_IncorrectData;
    RFIDSession_Relink(body);
    if (RFIDSession_SignerInfoLayout() == RFIDSignerInfoLayout::Format30) HideFormat30SignerInfos(body);
  } catch (const std::exception&) {
    return RFID_Error_Session_IncorrectData;
  }
  *session = reinterpret_cast<TRFID_Session_Access*>(body);
  return RFID_Error_NoError;
}

static_assert(sizeof(TDocVisualExtendedField) == 324);
static_assert(sizeof(TStringResultSDK) == 16);
static_assert(sizeof(TSymbolResult) == 72);
static_assert(sizeof(TRFIDFieldArray<TDocGraphicField>) == 12);
