// JSON of the session tree: the session record, data files, applications,
// access controls with their options, security objects, signer infos,
// certificates, names, attributes, extensions, revocation entries and lists;
// and the visible digital seals.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/json/rfid_json_util.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "results/json/json_depth.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

using rapidjson::Value;
using rfidjson::Load;

namespace {

// Wraps a 32-bit word as an unsigned JSON number, so 0xFFFFFFFF comes out as 4294967295 and not as
// -1. Fields where a negative value matters go through RFIDJson_Widened or a cast to int32_t
// instead.
Value Unsigned(uint32_t value) { return Value(value); }
// Turns a numeric flag into a JSON boolean: 0 gives false, and any other value, such as 2, gives
// true.
Value Flag(uint32_t value) { return Value(value != 0); }

// Declared apart from the definition because GCC does not accept the attribute on a function
// definition in this position. It makes the compiler check the arguments from the third parameter
// on against the format in the second.
Value Formatted(RFIDJsonAllocator& allocator, const char* format, ...) __attribute__((format(printf, 2, 3)));
Value Formatted(RFIDJsonAllocator& allocator, const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The text sits in a local buffer, so the allocator overload is used to copy it into the
  // document. A formatting error (negative n) becomes an empty string.
  return Value(text, static_cast<rapidjson::SizeType>(n < 0 ? 0 : n), allocator);
}

// Writes the item with the last argument of RFIDJson_WriteBinaryData set to false, where
// BinaryValue passes true. The choice between the two helpers is part of the output format of the
// member, so they can't be swapped freely.
Value BinaryFull(const RFIDBinaryData& item, RFIDJsonAllocator& allocator) {
  Value v;
  const RFIDBinaryData copy = Load(&item);
  RFIDJson_WriteBinaryData(&copy, v, allocator, false);
  return v;
}

Value BinaryValue(const RFIDBinaryData& item, RFIDJsonAllocator& allocator) {
  Value v;
  const RFIDBinaryData copy = Load(&item);
  RFIDJson_WriteBinaryData(&copy, v, allocator, true);
  return v;
}

Value TextItem(const RFIDStringData& item, RFIDJsonAllocator& allocator) {
  Value v;
  const RFIDStringData copy = Load(&item);
  RFIDJson_WriteTextItem(&copy, v, allocator, false);
  return v;
}

// The OID text of an item whose Data holds a dotted OID.
template <typename Item>
Value Oid(const Item& item, RFIDJsonAllocator& allocator) {
  // ItemString fills this local string, and c_str() points into it, so it has to live until
  // RFIDJson_OidText returns. An item without text is passed on as a null pointer, not as an empty
  // string.
  std::string text;
  return RFIDJson_OidText(rfidjson::ItemString(item, text) ? text.c_str() : nullptr, allocator);
}

// {"Data": text} when the item's text is set, else {}.
Value DataOnly(const RFIDStringData& item, RFIDJsonAllocator& allocator) {
  // The object type is set up front because AddMember needs an object; a default Value is null.
  // The text is then copied through the allocator, since the local string is gone once the
  // function returns.
  Value v(rapidjson::kObjectType);
  std::string text;
  if (rfidjson::ItemString(item, text))
    v.AddMember("Data", Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator), allocator);
  return v;
}

// An array of the list's records through an appending writer.
template <typename Record, typename Writer>
Value ListArray(const RFIDList* list, RFIDJsonAllocator& allocator, Writer writer) {
  // The array exists even when the list has no items, so an empty list gives []. Null entries are
  // passed over, and a writer may append nothing for a record, so the array can be shorter than
  // Count and its indexes need not match those of the list.
  Value array(rapidjson::kArrayType);
  const RFIDList l = Load(list);
  for (uint32_t i = 0; l.Items != nullptr && i < l.Count; ++i) {
    // RFIDList does not say what its items are: the Record argument named by the caller decides
    // how they are read. It has to match the list's real content, as the compiler can only check
    // it against the writer's parameter.
    const Record* record = rfidjson::ListItem<Record>(l, i);
    if (record != nullptr) writer(record, array, allocator);
  }
  return array;
}

bool HasBytes(const RFIDBinaryData& block) {
  // Presence is judged by the pointer alone. A block with Data set and Length 0 still counts as
  // present.
  const RFIDBinaryData copy = Load(&block);
  return copy.Data != nullptr;
}

}  // namespace

// --- Session ---

void RFIDJson_WriteSessionData(const TRFID_Session_Access* session, Value& object, RFIDJsonAllocator& allocator,
                               bool includeDeviceInfo) {
  // Returns with the object unchanged. Otherwise the caller has to pass a Value that is already of
  // object type, as AddMember requires it.
  if (session == nullptr) return;
  const TRFID_Session_Access& s = *session;
  if (includeDeviceInfo) {
    object.AddMember("VirtualMode", Flag(s.VirtualMode), allocator);
    // The upper and lower 16 bits are printed as two decimal numbers: 0x00030005 gives "3.5".
    object.AddMember("SDKVersion", Formatted(allocator, "%u.%u", s.SDKVersion >> 16, s.SDKVersion & 0xFFFFu), allocator);
    const uint8_t* d = s.DriverVersion;
    object.AddMember("DriverVersion", Formatted(allocator, "%u.%u.%u.%u", d[3], d[2], d[1], d[0]), allocator);
    // The two lowest bytes are used, the higher of them first: 0x0203 gives "2.3". Bits above the
    // lower 16 are dropped.
    object.AddMember("FirmwareVersion",
                     Formatted(allocator, "%u.%u", (s.FirmwareVersion >> 8) & 0xFFu, s.FirmwareVersion & 0xFFu),
                     allocator);
    object.AddMember("RFControlMode", Formatted(allocator, "0x%08X", s.RFControlMode), allocator);
  }
  // Works on a local copy of the card properties, so the clamped lengths below and the arrays they
  // index come from the same snapshot.
  const TRFIDCardProperties c = Load(&s.CardProperties);
  Value card(rapidjson::kObjectType);
  card.AddMember("RFID_Type", Unsigned(c.RFID_Type), allocator);
  card.AddMember("Baudrate1", Formatted(allocator, "0x%08X", static_cast<unsigned>(c.Baudrate1)), allocator);
  card.AddMember("Baudrate2", Formatted(allocator, "0x%08X", static_cast<unsigned>(c.Baudrate2)), allocator);
  card.AddMember("Support_4", Flag(c.Support_4), allocator);
  card.AddMember("ChipType_A", Unsigned(c.ChipType_A), allocator);
  card.AddMember("Support_Mifare", Flag(c.Support_Mifare), allocator);
  card.AddMember("MifareMemory", Unsigned(c.MifareMemory), allocator);
  // The lengths index fixed arrays: clamped (a record loaded from a session
  // block is host data).
  const uint32_t uidLength = c.UIDLength < sizeof c.UID ? c.UIDLength : sizeof c.UID;
  card.AddMember("UID", RFIDJson_HexText(c.UID, uidLength, allocator), allocator);
  card.AddMember("ATQ_A", Unsigned(c.ATQ_A), allocator);
  card.AddMember("SAK", Unsigned(c.SAK), allocator);
  // ATQ_B has a fixed size of 12 bytes here, unlike UID and ATR, whose lengths come from the
  // record and have to be clamped.
  card.AddMember("ATQ_B", RFIDJson_HexText(c.ATQ_B, 12, allocator), allocator);
  card.AddMember("BitRateS", Unsigned(c.BitRateS), allocator);
  card.AddMember("BitRateR", Unsigned(c.BitRateR), allocator);
  const uint32_t atrLength = c.ATRLength < sizeof c.ATR ? c.ATRLength : sizeof c.ATR;
  card.AddMember("ATR", RFIDJson_HexText(c.ATR, atrLength, allocator), allocator);
  // AddMember moves the value out of card and leaves it null, so the members of card have to be in
  // place before this line. The same holds for the other nested objects and arrays built in these
  // writers.
  object.AddMember("CardProperties", card, allocator);
  object.AddMember("ExtLeSupport", Unsigned(s.ExtLeSupport), allocator);
  object.AddMember("TotalBytesSent", Unsigned(s.TotalBytesSent), allocator);
  object.AddMember("TotalBytesReceived", Unsigned(s.TotalBytesReceived), allocator);
  object.AddMember("ProcessTime", Unsigned(s.ProcessTime), allocator);
  // Keys and PINs: only their kinds are written, "AccessKey" stays empty.
  if (HasBytes(s.Session_key.AccessKey)) {
    Value key(rapidjson::kObjectType);
    key.AddMember("AccessType", Unsigned(s.Session_key.AccessType), allocator);
    key.AddMember("KeyType", Unsigned(s.Session_key.KeyType), allocator);
    key.AddMember("AccessKey", Value(""), allocator);
    // This flag belongs to the session record, not to the key record. It is written inside the key
    // object, so it is missing from the JSON when the session has no access key; eSignPIN_Index
    // below depends on the PIN in the same way.
    key.AddMember("CheckFullKeyMatching", Flag(s.CheckFullKeyMatching), allocator);
    object.AddMember("Session_key", key, allocator);
  }
  const TRFIDSessionTerminal terminal = Load(&s.Session_terminal);
  Value term(rapidjson::kObjectType);
  term.AddMember("TermType", Unsigned(terminal.TermType), allocator);
  term.AddMember("AuthReq", Unsigned(terminal.AuthReq), allocator);
  term.AddMember("AuthReq2", Unsigned(terminal.AuthReq2), allocator);
  // The terminal's text is the path its certificate was read from; the
  // certificate's own bytes are not a text and are not written.
  if (terminal.CertificateFile != nullptr)
    term.AddMember("AuthReq2", RFIDJson_Text(terminal.CertificateFile, allocator), allocator);
  object.AddMember("Session_terminal", term, allocator);
  object.AddMember("Session_procedure", Unsigned(s.Session_procedure), allocator);
  if (HasBytes(s.Session_eSignPIN.AccessKey)) {
    Value pin(rapidjson::kObjectType);
    pin.AddMember("AccessType", Unsigned(s.Session_eSignPIN.AccessType), allocator);
    pin.AddMember("KeyType", Unsigned(s.Session_eSignPIN.KeyType), allocator);
    pin.AddMember("AccessKey", Value(""), allocator);
    pin.AddMember("eSignPIN_Index", Unsigned(s.eSignPIN_Index), allocator);
    object.AddMember("Session_eSignPIN", pin, allocator);
  }
  // The three blocks are loaded first so that VerifiedData can be left out when none of them has
  // data. With one block set, the object holds just that one.
  const RFIDBinaryData expiry = Load(&s.DateOfExpiry);
  const RFIDBinaryData birth = Load(&s.DateOfBirth);
  const RFIDBinaryData community = Load(&s.CommunityID);
  if (expiry.Data != nullptr || birth.Data != nullptr || community.Data != nullptr) {
    Value verified(rapidjson::kObjectType);
    // Builds one {"Value", "Status"} entry. The hex switch picks the form of the value: the two
    // dates are written as characters, the community identifier as hex digits.
    auto add = [&](const char* name, const RFIDBinaryData& block, bool hex) {
      if (block.Data == nullptr) return;
      Value v(rapidjson::kObjectType);
      v.AddMember("Value",
                  hex ? RFIDJson_HexText(block.Data, block.Length, allocator)
                      : RFIDJson_RawText(block.Data, block.Length, allocator),
                  allocator);
      // The block's Type word holds the verification's result code.
      v.AddMember("Status", RFIDJson_Widened(static_cast<int32_t>(block.Type)), allocator);
      // StringRef keeps the pointer and does not copy the name. Names passed to this lambda must
      // therefore be string literals, or otherwise outlive the document.
      verified.AddMember(rapidjson::StringRef(name), v, allocator);
    };
    add("DateOfExpiry", expiry, false);
    add("DateOfBirth", birth, false);
    add("CommunityID", community, true);
    object.AddMember("VerifiedData", verified, allocator);
  }
  // A null list leaves the member out, while a list without items gives an empty array, so a
  // reader of the JSON can tell the two apart. The three lists below follow the same rule.
  if (s.RootFiles != nullptr)
    object.AddMember("RootFiles", ListArray<TRFIDDataFile>(s.RootFiles, allocator, RFIDJson_WriteDataFile), allocator);
  if (s.Applications != nullptr)
    object.AddMember("Applications", ListArray<TRFIDApplication>(s.Applications, allocator, RFIDJson_WriteApplication),
                     allocator);
  if (s.AccessControls != nullptr)
    object.AddMember("AccessControls",
                     ListArray<TRFIDAccessControlInfo>(s.AccessControls, allocator, RFIDJson_WriteAccessControl),
                     allocator);
  if (s.SecurityObjects != nullptr)
    object.AddMember("SecurityObjects",
                     ListArray<TRFIDSecurityObject>(s.SecurityObjects, allocator, RFIDJson_WriteSecurityObject),
                     allocator);
  object.AddMember("Status", Unsigned(s.Status), allocator);
}

// --- Data files and applications ---

namespace {

// Writes just the type numbers of a field array, not the fields themselves. The callback gets the
// address of a field as raw bytes and reads the type from its start, so it relies on the type
// being the first member of Record. The name is held by reference and must be a literal.
template <typename Record, typename TypeOf>
void FieldTypes(Value& object, const char* name, const TRFIDFieldArray<Record>* fields, RFIDJsonAllocator& allocator,
                TypeOf typeOf) {
  if (fields == nullptr) return;
  const TRFIDFieldArray<Record> f = Load(fields);
  // Unlike the lists of the session, a field array without entries leaves its member out and does
  // not give an empty array.
  if (f.Count == 0 || f.Fields == nullptr) return;
  Value array(rapidjson::kArrayType);
  for (uint32_t i = 0; i < f.Count; ++i) array.PushBack(typeOf(reinterpret_cast<const uint8_t*>(&f.Fields[i])), allocator);
  object.AddMember(rapidjson::StringRef(name), array, allocator);
}

// Decides whether the parse result of a file of this type may be read as TASN_SignedData.
// RFIDJson_WriteDataFile casts an untyped pointer on the strength of this answer, so a type
// accepted here must have a parse result of that class.
bool HasCertificateSet(uint32_t type) { return RFIDIsSignedObjectFileType(type); }

}  // namespace

// Appends one object for the file. Type, the file's bytes if there are any, and ReadingStatus come
// first; the identifier, timing, parse results and field types follow when the file was available.
// It serves both the root files of the session and the files of an application.
void RFIDJson_WriteDataFile(const TRFIDDataFile* file, Value& array, RFIDJsonAllocator& allocator) {
  if (file == nullptr) return;
  const TRFIDDataFile f = Load(file);
  Value o(rapidjson::kObjectType);
  o.AddMember("Type", Unsigned(f.Type), allocator);
  if (f.FileData.Data != nullptr) {
    // The member name for the bytes depends on the file type: 500 gives "PK_Data_Object", 501
    // gives "Signature", and other types give "FileData". All three are literals, as StringRef
    // needs.
    const char* name = f.Type == 500 ? "PK_Data_Object" : f.Type == 501 ? "Signature" : "FileData";
    o.AddMember(rapidjson::StringRef(name), BinaryFull(f.FileData, allocator), allocator);
  }
  o.AddMember("ReadingStatus", Unsigned(f.ReadingStatus), allocator);
  // A file that was not available ends here, with no identifier, time or PA_Status. Other reading
  // states, failures included, get the full set of members.
  if (f.ReadingStatus != kRFIDStatusNotAvailable) {
    o.AddMember("FileID", RFIDJson_HexText(f.FileID.Data, f.FileID.Length, allocator), allocator);
    o.AddMember("ReadingTime", Unsigned(f.ReadingTime), allocator);
    const RFIDList parsing = Load(f.ParsingNotifications);
    // A notification list with a Count of 0 is treated like a missing one, so ParsedData gets no
    // empty array from it.
    const bool hasParsingCodes = f.ParsingNotifications != nullptr && parsing.Count != 0;
    // ParsedData shows that a parse result exists even when there is nothing to report: with
    // ParsedData set and no codes it is written as {}. The parsed content itself is not put there.
    if (f.ParsedData != nullptr || hasParsingCodes) {
      Value parsed(rapidjson::kObjectType);
      if (hasParsingCodes)
        parsed.AddMember("ParsingNotifications", RFIDJson_Notifications(f.ParsingNotifications, allocator), allocator);
      o.AddMember("ParsedData", parsed, allocator);
    }
    if (f.Notifications != nullptr)
      o.AddMember("Notifications", RFIDJson_Notifications(f.Notifications, allocator), allocator);
    o.AddMember("PA_Status", Unsigned(f.PA_Status), allocator);
    FieldTypes(o, "DocFields_Text", f.DocFields_Text, allocator, [](const uint8_t* field) {
      // Text fields start with a 16-bit type, graphic and original fields with a signed 32-bit
      // one. Reading the wrong width here would mix the neighbouring bytes into the number. The
      // memcpy also works when the field is not aligned for its type.
      uint16_t type;
      std::memcpy(&type, field, sizeof type);
      return Value(static_cast<unsigned>(type));
    });
    FieldTypes(o, "DocFields_Graphics", f.DocFields_Graphics, allocator, [](const uint8_t* field) {
      int32_t type;
      std::memcpy(&type, field, sizeof type);
      return RFIDJson_Widened(type);
    });
    FieldTypes(o, "DocFields_Originals", f.DocFields_Originals, allocator, [](const uint8_t* field) {
      int32_t type;
      std::memcpy(&type, field, sizeof type);
      return RFIDJson_Widened(type);
    });
    // The file type is tested before the cast. ParsedData carries no type of its own, so without
    // the test the parse result of another kind of file would be read as signed data.
    const auto* signedData = HasCertificateSet(f.Type) ? static_cast<const TASN_SignedData*>(f.ParsedData) : nullptr;
    if (signedData != nullptr && !signedData->certificates.empty()) {
      Value set(rapidjson::kObjectType);
      for (const auto& certificate : signedData->certificates) {
        if (certificate == nullptr) continue;
        Value data(rapidjson::kObjectType);
        // Length goes in before the data is looked at, so a certificate without bytes still shows
        // its length and merely lacks "Data". The number is widened to 64 bits to have one defined
        // JSON type.
        data.AddMember("Length", Value(static_cast<uint64_t>(certificate->length)), allocator);
        if (certificate->data != nullptr)
          data.AddMember("Data",
                         RFIDJson_Base64(certificate->data, static_cast<uint32_t>(certificate->length), allocator),
                         allocator);
        set.AddMember("Certificate_Data", data, allocator);
      }
      o.AddMember("SecurityObject_Certificates", set, allocator);
    }
  }
  array.PushBack(o, allocator);
}

void RFIDJson_WriteApplication(const TRFIDApplication* application, Value& array, RFIDJsonAllocator& allocator) {
  // A null application adds nothing to the array. Its files go through the same writer as the
  // session's root files, so a change to RFIDJson_WriteDataFile shows up in both places.
  if (application == nullptr) return;
  const TRFIDApplication a = Load(application);
  Value o(rapidjson::kObjectType);
  o.AddMember("Type", Unsigned(a.Type), allocator);
  o.AddMember("ApplicationID", RFIDJson_HexText(a.ApplicationID.Data, a.ApplicationID.Length, allocator), allocator);
  o.AddMember("Status", Unsigned(a.Status), allocator);
  o.AddMember("Version", rfidjson::ItemText(a.Version, allocator), allocator);
  o.AddMember("UnicodeVersion", rfidjson::ItemText(a.UnicodeVersion, allocator), allocator);
  o.AddMember("DataHashAlgorithm", Oid(a.DataHashAlgorithm, allocator), allocator);
  if (a.Files != nullptr)
    o.AddMember("Files", ListArray<TRFIDDataFile>(a.Files, allocator, RFIDJson_WriteDataFile), allocator);
  array.PushBack(o, allocator);
}

// --- Access control ---

void RFIDJson_WriteAccessControl(const TRFIDAccessControlInfo* info, Value& array, RFIDJsonAllocator& allocator) {
  if (info == nullptr) return;
  const TRFIDAccessControlInfo a = Load(info);
  Value o(rapidjson::kObjectType);
  o.AddMember("Type", Unsigned(a.Type), allocator);
  o.AddMember("Status", Unsigned(a.Status), allocator);
  if (a.Notifications != nullptr)
    o.AddMember("Notifications", RFIDJson_Notifications(a.Notifications, allocator), allocator);
  // A procedure that was not available keeps just its type, status and notifications. The options,
  // the active index and the data blocks are written for the other states.
  if (a.Status != kRFIDStatusNotAvailable) {
    const RFIDList options = Load(a.AccessControlOptions);
    // With no options the member is left out, where ListArray would give an empty array.
    if (a.AccessControlOptions != nullptr && options.Count != 0 && options.Items != nullptr) {
      Value list(rapidjson::kArrayType);
      for (uint32_t i = 0; i < options.Count; ++i) {
        const auto* option = rfidjson::ListItem<TRFIDAccessControlOption>(options, i);
        // ListArray can't be used here because the option writer needs the procedure type as well.
        // Without it the writer would not know what Data1 and Data2 mean.
        if (option != nullptr) RFIDJson_WriteAccessControlOption(option, list, allocator, a.Type);
      }
      o.AddMember("AccessControlOptions", list, allocator);
    }
    // The cast makes an index with all 32 bits set appear as -1 and not as 4294967295.
    o.AddMember("ActiveOptionIdx", Value(static_cast<int32_t>(a.ActiveOptionIdx)), allocator);
    if (a.Type == acptRI || a.Type == acptTA) {
      // Adds one data block under a name that depends on the procedure, and adds nothing when the
      // block has no data. For acptRI the object gets a "Status" as well; for acptTA it holds the
      // data alone.
      auto block = [&](const char* name, const RFIDBinaryData& data) {
        if (data.Data == nullptr) return;
        Value v(rapidjson::kObjectType);
        // A sector identifier's result code is in the block's Type word.
        if (a.Type == acptRI) v.AddMember("Status", RFIDJson_Widened(static_cast<int32_t>(data.Type)), allocator);
        v.AddMember("Data", RFIDJson_Base64(data.Data, data.Length, allocator), allocator);
        o.AddMember(rapidjson::StringRef(name), v, allocator);
      };
      // The same two record fields serve both procedures: Data1 and Data2 are the sector
      // identifiers for acptRI, and the challenge and the hash value for acptTA.
      block(a.Type == acptRI ? "SectorID1" : "Challenge", a.Data1);
      block(a.Type == acptRI ? "SectorID2" : "HashValue", a.Data2);
    }
  }
  array.PushBack(o, allocator);
}

// Appends one option. The record has generic fields, and procedureType decides which member names
// they get and whether a text is written as it is or as an OID, so it has to be the type of the
// procedure that owns the option.
void RFIDJson_WriteAccessControlOption(const TRFIDAccessControlOption* option, Value& array,
                                       RFIDJsonAllocator& allocator, uint32_t procedureType) {
  if (option == nullptr) return;
  const TRFIDAccessControlOption p = Load(option);
  // These strings own the characters that first and second point to, so they are declared at
  // function level and must not change until the members are written. A pointer is null when its
  // item has no text.
  std::string firstText, secondText;
  const char* first = rfidjson::ItemString(p.Data1, firstText) ? firstText.c_str() : nullptr;
  const char* second = rfidjson::ItemString(p.Data2, secondText) ? secondText.c_str() : nullptr;
  Value o(rapidjson::kObjectType);
  if (procedureType == acptCardInfo) {
    o.AddMember("URL", RFIDJson_Text(first, allocator), allocator);
    // For acptCardInfo the second item is read as bytes and shown as hex, so the text prepared in
    // second is not used in this branch.
    if (p.Data2.Data != nullptr && p.Data2.Length != 0)
      o.AddMember("FID", RFIDJson_HexText(p.Data2.Data, p.Data2.Length, allocator), allocator);
    // The whole value is compared with -1, which stands for no short identifier, and just the low
    // byte is printed, with two digits. So 5 gives "05", and 255 is still written, as "FF".
    if (p.Extra != -1) o.AddMember("SFID", Formatted(allocator, "%02X", static_cast<unsigned>(p.Extra & 0xFF)), allocator);
  } else {
    o.AddMember("Version", Unsigned(p.Version), allocator);
    if (procedureType == acptPACE) {
      // In this branch Data1 is a plain text and Data2 an OID. For acptTA below it is the other
      // way round, and for the remaining procedures both are OIDs.
      o.AddMember("StdDomainParams", RFIDJson_Text(first, allocator), allocator);
      o.AddMember("KeyAlgorithm", RFIDJson_OidText(second, allocator), allocator);
    } else if (procedureType == acptTA) {
      o.AddMember("Scheme", RFIDJson_OidText(first, allocator), allocator);
      o.AddMember("CAR", RFIDJson_Text(second, allocator), allocator);
    } else {
      o.AddMember("Scheme", RFIDJson_OidText(first, allocator), allocator);
      o.AddMember("KeyAlgorithm", RFIDJson_OidText(second, allocator), allocator);
      // Extra has a different meaning per procedure: here it is a yes or no value, while for
      // acptCardInfo it holds the short identifier.
      if (procedureType == acptCA) o.AddMember("ChipIndividual", Flag(static_cast<uint32_t>(p.Extra)), allocator);
    }
  }
  array.PushBack(o, allocator);
}

// --- Security objects and PKI descriptions ---

void RFIDJson_WriteSecurityObject(const TRFIDSecurityObject* object, Value& array, RFIDJsonAllocator& allocator) {
  if (object == nullptr) return;
  const TRFIDSecurityObject s = Load(object);
  Value o(rapidjson::kObjectType);
  o.AddMember("Version", Unsigned(s.Version), allocator);
  o.AddMember("ObjectType", Oid(s.ObjectType, allocator), allocator);
  // Without a referenced file the member is still written, with this value, and shows as
  // 4294967295. Just the type of the file is taken from the reference; its content is written with
  // the file lists.
  uint32_t fileType = 0xFFFFFFFFu;
  if (s.FileReference != nullptr) std::memcpy(&fileType, &s.FileReference->Type, sizeof fileType);
  o.AddMember("FileReference", Unsigned(fileType), allocator);
  if (s.SignerInfos != nullptr)
    o.AddMember("SignerInfos", ListArray<RFIDSignerInfoEx>(s.SignerInfos, allocator, RFIDJson_WriteSignerInfo),
                allocator);
  if (s.Notifications != nullptr)
    o.AddMember("Notifications", RFIDJson_Notifications(s.Notifications, allocator), allocator);
  array.PushBack(o, allocator);
}

namespace {

// RFIDJson_WriteName fills an object that exists already, so this helper creates one and returns
// it for use as a member. A null name would give {}, but the callers test the pointer first and
// leave the member out.
Value NameObject(const TRFIDDistinguishedName* name, RFIDJsonAllocator& allocator) {
  Value v(rapidjson::kObjectType);
  RFIDJson_WriteName(name, v, allocator);
  return v;
}

}  // namespace

// Appends one signer. From here the tree goes down into the issuer's name, the signed and unsigned
// attributes and the certificate chain, each left out when its pointer is null.
void RFIDJson_WriteSignerInfo(const RFIDSignerInfoEx* signerInfo, Value& array, RFIDJsonAllocator& allocator) {
  if (signerInfo == nullptr) return;
  const RFIDSignerInfoEx s = Load(signerInfo);
  Value o(rapidjson::kObjectType);
  o.AddMember("Version", Unsigned(s.Version), allocator);
  if (s.Issuer != nullptr) o.AddMember("Issuer", NameObject(s.Issuer, allocator), allocator);
  // CMS identifies a signer either by issuer and serial number or by subject key identifier. Both
  // binary items are written in either case; of the three, just the issuer's name depends on being
  // present.
  o.AddMember("SerialNumber", BinaryFull(s.SerialNumber, allocator), allocator);
  o.AddMember("SubjectKeyIdentifier", BinaryFull(s.SubjectKeyIdentifier, allocator), allocator);
  o.AddMember("DigestAlgorithm", Oid(s.DigestAlgorithm, allocator), allocator);
  if (s.SignedAttributes != nullptr)
    o.AddMember("SignedAttributes",
                ListArray<RFIDAttributeData>(s.SignedAttributes, allocator, RFIDJson_WriteAttributeData), allocator);
  o.AddMember("SignatureAlgorithm", Oid(s.SignatureAlgorithm, allocator), allocator);
  o.AddMember("Signature", BinaryFull(s.Signature, allocator), allocator);
  if (s.UnsignedAttributes != nullptr)
    o.AddMember("UnsignedAttributes",
                ListArray<RFIDAttributeData>(s.UnsignedAttributes, allocator, RFIDJson_WriteAttributeData), allocator);
  o.AddMember("PA_Status", Unsigned(s.PA_Status), allocator);
  if (s.CertificateChain != nullptr)
    o.AddMember("CertificateChain",
                ListArray<RFIDCertificateEx>(s.CertificateChain, allocator, RFIDJson_WriteCertificate), allocator);
  o.AddMember("DataToHash", BinaryValue(s.DataToHash, allocator), allocator);
  if (s.Notifications != nullptr)
    o.AddMember("Notifications", RFIDJson_Notifications(s.Notifications, allocator), allocator);
  array.PushBack(o, allocator);
}

void RFIDJson_WriteName(const TRFIDDistinguishedName* name, Value& object, RFIDJsonAllocator& allocator) {
  // Leaves the object as it was, so a caller that passed a fresh object gets {}.
  if (name == nullptr) return;
  const TRFIDDistinguishedName n = Load(name);
  object.AddMember("Data", BinaryValue(n.Data, allocator), allocator);
  object.AddMember("FriendlyName", TextItem(n.FriendlyName, allocator), allocator);
  if (n.Attributes != nullptr)
    object.AddMember("Attributes",
                     ListArray<TRFIDAttributeName>(n.Attributes, allocator, RFIDJson_WriteAttributeName), allocator);
}

void RFIDJson_WriteAttributeName(const TRFIDAttributeName* attribute, Value& array, RFIDJsonAllocator& allocator) {
  if (attribute == nullptr) return;
  Value o(rapidjson::kObjectType);
  o.AddMember("Type", Oid(attribute->Type, allocator), allocator);
  o.AddMember("Value", TextItem(attribute->Value, allocator), allocator);
  array.PushBack(o, allocator);
}

// Writes the type as an OID and the data as binary. It is used for signed and unsigned attributes
// and, through RFIDJson_WriteExtension, for the extensions of certificates and revocation data, so
// a change of its members affects all of these.
void RFIDJson_WriteAttributeData(const RFIDAttributeData* attribute, Value& array, RFIDJsonAllocator& allocator) {
  if (attribute == nullptr) return;
  Value o(rapidjson::kObjectType);
  o.AddMember("Type", Oid(attribute->Type, allocator), allocator);
  o.AddMember("Data", BinaryValue(attribute->Data, allocator), allocator);
  array.PushBack(o, allocator);
}

void RFIDJson_WriteExtension(const RFIDAttributeData* extension, Value& array, RFIDJsonAllocator& allocator) {
  RFIDJson_WriteAttributeData(extension, array, allocator);
}

void RFIDJson_WriteCertificate(const RFIDCertificateEx* certificate, Value& array, RFIDJsonAllocator& allocator) {
  // kRFIDSelfIssuedCertificate is recognised by its address and must be turned away before Load
  // reads the record. A chain that contains it gives one array entry less.
  if (certificate == nullptr || certificate == kRFIDSelfIssuedCertificate) return;
  const RFIDCertificateEx c = Load(certificate);
  Value o(rapidjson::kObjectType);
  o.AddMember("Origin", Unsigned(c.Origin), allocator);
  o.AddMember("Type", Unsigned(c.Type), allocator);
  // The file name is reduced to its text, as {"Data": text}, or {} when there is none.
  // RFIDJson_WriteRevocationList writes its file name through TextItem instead.
  o.AddMember("FileName", DataOnly(c.FileName, allocator), allocator);
  o.AddMember("PA_Status", Unsigned(c.PA_Status), allocator);
  // Starts the path from certificate to revocation entry to the list that owns it. The path ends
  // there, because RFIDJson_WriteRevocationList does not write the list's entries; writing them
  // would lead back to their owner and never finish.
  if (c.RevocationInfo != nullptr) {
    Value entry(rapidjson::kObjectType);
    RFIDJson_WriteRevocationInfo(c.RevocationInfo, entry, allocator);
    o.AddMember("RevocationInfo", entry, allocator);
  }
  o.AddMember("Version", Unsigned(c.Version), allocator);
  o.AddMember("SerialNumber", BinaryValue(c.SerialNumber, allocator), allocator);
  o.AddMember("SignatureAlgorithm", Oid(c.SignatureAlgorithm, allocator), allocator);
  if (c.Issuer != nullptr) o.AddMember("Issuer", NameObject(c.Issuer, allocator), allocator);
  // The dates sit in a separate record, so the pointer has to be tested before its two items are
  // taken. Without the record the whole member is missing, not just its dates.
  if (c.Validity != nullptr) {
    Value validity(rapidjson::kObjectType);
    validity.AddMember("NotBefore", TextItem(c.Validity->NotBefore, allocator), allocator);
    validity.AddMember("NotAfter", TextItem(c.Validity->NotAfter, allocator), allocator);
    o.AddMember("Validity", validity, allocator);
  }
  if (c.Subject != nullptr) o.AddMember("Subject", NameObject(c.Subject, allocator), allocator);
  o.AddMember("SubjectPKAlgorithm", Oid(c.SubjectPKAlgorithm, allocator), allocator);
  if (c.Extensions != nullptr)
    o.AddMember("Extensions", ListArray<RFIDAttributeData>(c.Extensions, allocator, RFIDJson_WriteExtension),
                allocator);
  if (c.Notifications != nullptr)
    o.AddMember("Notifications", RFIDJson_Notifications(c.Notifications, allocator), allocator);
  array.PushBack(o, allocator);
}

// Fills the caller's object and does not append to an array, since a certificate has a single
// revocation entry. The serial number and the date are written even when they hold no data.
void RFIDJson_WriteRevocationInfo(const TRFIDRevocationInfo* entry, Value& object, RFIDJsonAllocator& allocator) {
  if (entry == nullptr) return;
  const TRFIDRevocationInfo r = Load(entry);
  object.AddMember("CertificateSerialNumber", BinaryValue(r.CertificateSerialNumber, allocator), allocator);
  object.AddMember("RevocationDate", DataOnly(r.RevocationDate, allocator), allocator);
  if (r.EntryExtensions != nullptr)
    object.AddMember("EntryExtensions",
                     ListArray<RFIDAttributeData>(r.EntryExtensions, allocator, RFIDJson_WriteExtension), allocator);
  if (r.Owner_CRL != nullptr) {
    Value list(rapidjson::kObjectType);
    RFIDJson_WriteRevocationList(r.Owner_CRL, list, allocator);
    object.AddMember("Owner_CRL", list, allocator);
  }
}

// Describes the list as a whole: its origin, status, issuer, update times and extensions. The
// revoked entries are left out, which is also what keeps the recursion from the certificate writer
// finite.
void RFIDJson_WriteRevocationList(const RFIDCrlEx* list, Value& object, RFIDJsonAllocator& allocator) {
  if (list == nullptr) return;
  const RFIDCrlEx l = Load(list);
  object.AddMember("FileName", TextItem(l.FileName, allocator), allocator);
  object.AddMember("PA_Status", Unsigned(l.PA_Status), allocator);
  object.AddMember("Version", Unsigned(l.Version), allocator);
  object.AddMember("SignatureAlgorithm", Oid(l.SignatureAlgorithm, allocator), allocator);
  if (l.Issuer != nullptr) object.AddMember("Issuer", NameObject(l.Issuer, allocator), allocator);
  object.AddMember("ThisUpdate", TextItem(l.ThisUpdate, allocator), allocator);
  object.AddMember("NextUpdate", TextItem(l.NextUpdate, allocator), allocator);
  if (l.Extensions != nullptr)
    object.AddMember("Extensions", ListArray<RFIDAttributeData>(l.Extensions, allocator, RFIDJson_WriteExtension),
                     allocator);
  if (l.Notifications != nullptr)
    object.AddMember("Notifications", RFIDJson_Notifications(l.Notifications, allocator), allocator);
}

// --- Visible digital seals ---

namespace {

// A seal header text: written when Length is not 0 and Data is set.
void AddHeaderText(Value& object, const char* name, const RFIDStringData& item, RFIDJsonAllocator& allocator) {
  const RFIDStringData copy = Load(&item);
  // A member is added just for a text with content, whereas DataOnly gives {} in that case. A
  // Length of 0 hides the text even if Data points to characters.
  if (copy.Length == 0 || copy.Data == nullptr) return;
  object.AddMember(rapidjson::StringRef(name), rfidjson::ItemText(copy, allocator), allocator);
}

}  // namespace

void RFIDJson_WriteVDSFeature(const RFIDSealFeature* feature, Value& array, RFIDJsonAllocator& allocator) {
  if (feature == nullptr) return;
  Value o(rapidjson::kObjectType);
  o.AddMember("Type", Unsigned(feature->Type), allocator);
  o.AddMember("Data", BinaryFull(feature->Data, allocator), allocator);
  array.PushBack(o, allocator);
}

void RFIDJson_WriteVDS(const RFIDVisibleSeal* seal, Value& object, RFIDJsonAllocator& allocator) {
  if (seal == nullptr) return;
  const RFIDVisibleSeal& s = *seal;
  object.AddMember("Type", Unsigned(s.Type), allocator);
  object.AddMember("Version", Unsigned(s.Version), allocator);
  AddHeaderText(object, "IssuingCountry", s.IssuingCountry, allocator);
  AddHeaderText(object, "Signer", s.Signer, allocator);
  AddHeaderText(object, "Certificate", s.Certificate, allocator);
  AddHeaderText(object, "DocIssueDate", s.DocIssueDate, allocator);
  AddHeaderText(object, "SignatureDate", s.SignatureDate, allocator);
  object.AddMember("FeatureRef", Unsigned(s.FeatureRef), allocator);
  object.AddMember("DocType", Unsigned(s.DocType), allocator);
  RFIDSealFeature** features;
  // The pointer is copied out as bytes, which makes no demand on the alignment of the member
  // inside the record. The notification and chain pointers below are read in the same way.
  std::memcpy(&features, &s.Features, sizeof features);
  if (s.FeatureCount != 0 && features != nullptr) {
    Value list(rapidjson::kArrayType);
    // The features are an array of pointers. A null entry is dropped by RFIDJson_WriteVDSFeature,
    // so DocFeatures can have fewer elements than FeatureCount.
    for (uint32_t i = 0; i < s.FeatureCount; ++i) RFIDJson_WriteVDSFeature(rfidjson::PointerAt(features, i), list, allocator);
    object.AddMember("DocFeatures", list, allocator);
  }
  object.AddMember("Signature", BinaryFull(s.Signature, allocator), allocator);
  RFIDList* notifications;
  RFIDList* chain;
  std::memcpy(&notifications, &s.Notifications, sizeof notifications);
  std::memcpy(&chain, &s.CertificateChain, sizeof chain);
  if (notifications != nullptr)
    object.AddMember("Notifications", RFIDJson_Notifications(notifications, allocator), allocator);
  if (chain != nullptr)
    object.AddMember("CertificateChain", ListArray<RFIDCertificateEx>(chain, allocator, RFIDJson_WriteCertificate),
                     allocator);
}

namespace {

// The seal's message as one JSON value: outside data, so its size and
// nesting are bounded before it is parsed; nothing on any failure.
bool ParseSealMessage(const RFIDStringData& message, Value& out, RFIDJsonAllocator& allocator) {
  const RFIDStringData m = Load(&message);
  const char* text = m.Data;
  if (text == nullptr) return false;
  // A Length from 1 up to the limit is the most that is read. For 0 or a larger value the scan
  // runs to one byte past the limit, so a text that is too long gives limit + 1 and is rejected
  // below, while a shorter terminated one is still accepted. With Length 40 and a terminator at
  // index 25, the text has 25 bytes.
  const size_t bound = m.Length != 0 && m.Length <= kRFIDSealMessageMaxBytes ? m.Length : kRFIDSealMessageMaxBytes + 1;
  const size_t length = strnlen(text, bound);
  if (length == 0 || length > kRFIDSealMessageMaxBytes) return false;
  const std::string_view view(text, length);
  // Has to come before Parse: RapidJSON's default parser calls itself for nested values, so deep
  // nesting uses up the call stack while parsing, before any error could be returned.
  if (!JsonTextNestingWithin(view, kRFIDSealMessageMaxDepth)) return false;
  // Standard JSON only; a second value or other text after the first is a
  // parse error.
  rapidjson::Document parsed;
  parsed.Parse(text, length);
  if (parsed.HasParseError()) return false;
  // A deep copy is needed because the parsed values live in the allocator of the local document,
  // which is freed on return. The copy belongs to the allocator of the result and can be added to
  // it.
  out.CopyFrom(parsed, allocator);
  return true;
}

}  // namespace

void RFIDJson_WriteVDSNC(const RFIDVisibleSealNC* seal, Value& object, RFIDJsonAllocator& allocator) {
  // This seal differs from RFIDVisibleSeal in its forms: Type is a text and not a number, and
  // Certificate is binary data and not a header text. The two writers therefore can't share these
  // lines.
  if (seal == nullptr) return;
  const RFIDVisibleSealNC& s = *seal;
  AddHeaderText(object, "Type", s.Type, allocator);
  object.AddMember("Version", Unsigned(s.Version), allocator);
  AddHeaderText(object, "IssuingCountry", s.IssuingCountry, allocator);
  // The message is embedded as a JSON value, not as a quoted string. When it is missing or can't
  // be parsed, the member is left out and the rest of the seal is still written.
  Value message;
  if (ParseSealMessage(s.Message, message, allocator)) object.AddMember("Message", message, allocator);
  AddHeaderText(object, "SignatureAlg", s.SignatureAlg, allocator);
  object.AddMember("Signature", BinaryFull(s.Signature, allocator), allocator);
  object.AddMember("Certificate", BinaryFull(s.Certificate, allocator), allocator);
  RFIDList* notifications;
  RFIDList* chain;
  std::memcpy(&notifications, &s.Notifications, sizeof notifications);
  std::memcpy(&chain, &s.CertificateChain, sizeof chain);
  if (notifications != nullptr)
    object.AddMember("Notifications", RFIDJson_Notifications(notifications, allocator), allocator);
  if (chain != nullptr)
    object.AddMember("CertificateChain", ListArray<RFIDCertificateEx>(chain, allocator, RFIDJson_WriteCertificate),
                     allocator);
}
