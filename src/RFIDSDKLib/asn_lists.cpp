// Defect lists and deviation lists.
#include "RFIDSDKLib/asn_lists.h"

#include <cstring>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/asn_node_helpers.h"

namespace {

using namespace rfid_asn;

constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;
// Used mostly for a wrong shape: a missing or unexpected element, a wrong tag or a wrong child
// count.
constexpr int32_t kBad = static_cast<int32_t>(errLDS_ASN_Contents_UnexpectedData);
// Used mostly when an element was recognised by its tag but its content could not be read.
constexpr int32_t kIncorrect = static_cast<int32_t>(errLDS_ASN_IncorrectData);
// Complete tag bytes as they stand in the encoding. SEQUENCE and SET therefore include the
// constructed bit 0x20: 0x10 becomes 0x30 and 0x11 becomes 0x31.
constexpr uint8_t kInteger = 0x02, kOctetString = 0x04, kOid = 0x06, kUtf8 = 0x0C, kSequence = 0x30, kSet = 0x31,
                  kPrintable = 0x13, kGeneralizedTime = 0x18, kUniversal = 0x1C;

// Binds this file's failure code. implicitTag is set by callers whose element carries a context
// tag in place of its type's own tag.
ASN_DER_ValuePtr Decode(const ASN_DER_Node* node, Kind kind, bool implicitTag = false) {
  return DecodeNode(node, kind, implicitTag, kBad);
}

// Wraps a node without interpreting it, for fields whose content depends on a type this code does
// not evaluate. The result is never left unset: a bad node gives a record whose status is kBad.
std::unique_ptr<ASN_DER_Buffer> Raw(const ASN_DER_Node* node) {
  auto r = OverNode<ASN_DER_Buffer>(node);
  if (!NodeOk(node)) r->status = kBad;
  return r;
}

// Signer by issuer and serial number; true when both are good.
bool ReadSigner(const ASN_DER_Node* name, const ASN_DER_Node* serial, std::unique_ptr<TASN_Name>& issuer,
                ASN_DER_ValuePtr& serialNumber, bool implicitName) {
  // Both outputs are assigned even when the function returns false, so callers must go by the
  // return value and not by whether the pointers are set.
  issuer = OverNode<TASN_Name>(name);
  issuer->Parse(implicitName);
  serialNumber = Decode(serial, Kind::Integer);
  // A name that parses but has no attributes is refused too, since it could not identify an
  // issuer.
  return issuer->status == kGood && !issuer->attributes.empty() && Good(serialNumber);
}

std::string In() { return RFIDLog_IndentText(); }
std::string Utf8(const std::u16string& s) { return RFIDUtils::ToUtf8String(s); }
int32_t Len(uint64_t n) { return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }
// Gives the name followed by the dotted form in parentheses. The null test on oid is needed
// because adding a null char pointer to a std::string is undefined.
std::string OidLine(const ASN_DER_Value* v) {
  const char* oid = v != nullptr ? v->OidText() : nullptr;
  return Utf8(RFIDUtils::OidToName(oid)) + " (" + (oid != nullptr ? oid : "") + ")";
}
// Stops at the first zero byte or at valueLength, so a value without a terminator is not read past
// its end.
std::string TextOf(const ASN_DER_Value* v) {
  if (v == nullptr || v->value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v->value), strnlen(reinterpret_cast<const char*>(v->value), v->valueLength));
}
void Bytes(const char* label, const uint8_t* p, uint64_t n) { RFIDLog_Printf(0, p, Len(n), "%s%s", In().c_str(), label); }
void Bytes(const char* label, const ASN_DER_Value* v) {
  if (v != nullptr) Bytes(label, v->value, v->valueLength);
}
void Blank() { RFIDLog_Printf(0, nullptr, 0, "%s", ""); }
void ErrorLine(const char* pad, int32_t status) {
  RFIDLog_Printf(0, nullptr, 0, "%s%sError: %s", In().c_str(), pad,
                 Utf8(RFIDUtils::CodeToName(static_cast<uint32_t>(status))).c_str());
}
void VersionLine(const ASN_DER_Value* version) {
  if (version != nullptr)
    RFIDLog_Printf(0, nullptr, 0, "%s       Version            :  %u", In().c_str(), version->GetInt32());
  else
    RFIDLog_Printf(0, nullptr, 0, "%s       Version            :  not specified", In().c_str());
}
// The issuer takes precedence: the key identifier is printed only when there is no issuer, and
// nothing is printed when both are missing.
void SignerLines(const TASN_Name* issuer, const ASN_DER_Value* serial, const ASN_DER_Value* keyId) {
  if (issuer != nullptr) {
    Bytes("       Issuer             :", issuer->data, issuer->length);
    for (const auto& a : issuer->attributes) a->Dump();
    Bytes("       Serial Number      :", serial);
  } else if (keyId != nullptr) {
    Bytes("       Subject Key ID     :", keyId);
  }
}

}  // namespace

// --- Defect lists ---

void TASN_KnownDefect::Parse() {
  // A status that is already bad, for instance from setting up the node, is kept; the tree is not
  // touched in that case.
  if (status != kGood) return;
  // The entry may be a plain SEQUENCE or a constructed context element holding the same children:
  // the defect type, then up to two optional fields.
  if (!(Is(tree, kSequence) || IsContextConstructed(tree)) || tree->childCount < 1 || tree->childCount > 3) {
    status = kBad;
    return;
  }
  // The type is mandatory and must come first; without it the other fields would have no meaning,
  // so parsing ends here.
  defectType = Decode(&tree->children[0], Kind::Oid);
  if (!Good(defectType)) {
    status = kBad;
    return;
  }
  for (uint64_t i = 1; i < tree->childCount; ++i) {
    const ASN_DER_Node* e = &tree->children[i];
    // Tag [0] is treated as an explicit wrapper: it must hold exactly one child, and that child
    // becomes the parameters. A [0] with two children matches none of the branches and ends as
    // kBad.
    if (IsContextConstructed(e) && TagNo(e) == 0 && e->childCount == 1) {
      parameters = Raw(&e->children[0]);
      // The loop goes on after this, so a later element of the wrong shape can still replace
      // kIncorrect with kBad.
      if (parameters->status != kGood) status = kIncorrect;
    } else if (IsContext(e) && (e->start[0] & 0x20) == 0 && TagNo(e) == 1) {
      // Reached only for a primitive [1], whose content is the string itself. The test reads bit
      // 0x20 of the tag byte: 0x81 & 0x20 is 0 and passes, while 0xA1 & 0x20 is 0x20 and does not.
      description = Decode(e, Kind::String, true);
      if (!Good(description)) status = kIncorrect;
    } else if (i == 1 && !IsContext(e)) {
      // Parameters may also come without a tag, but only directly after the type. An untagged
      // element in third place is refused.
      parameters = Raw(e);
      if (parameters->status != kGood) status = kIncorrect;
    } else {
      status = kBad;
      return;
    }
  }
}

// Elements are recognised by tag and shape, not by position, so their order is free and a repeated
// field replaces the earlier one. The order of the tests matters where shapes are related, as with
// the two context forms.
void TASN_Defect::Parse() {
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 1 || tree->childCount > 4) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* e = &tree->children[i];
    bool ok = true;
    // A SEQUENCE of two whose first child is again a SEQUENCE is read as issuer name plus serial
    // number.
    if (Is(e, kSequence) && e->childCount == 2 && Is(&e->children[0], kSequence)) {
      ok = ReadSigner(&e->children[0], &e->children[1], issuer, serialNumber, false);
    } else if (IsContextConstructed(e) && e->childCount >= 1 && Is(&e->children[0], kOctetString)) {
      // Explicit form of the key identifier: the context tag wraps an OCTET STRING. The tag number
      // is not looked at, here or in the primitive form below.
      subjectKeyIdentifier = Decode(&e->children[0], Kind::OctetString);
      ok = Good(subjectKeyIdentifier);
    } else if (IsContext(e) && (e->start[0] & 0x20) == 0) {
      // Implicit form: the context tag replaces the OCTET STRING tag, so the content is decoded
      // directly from this element.
      subjectKeyIdentifier = Decode(e, Kind::OctetString, true);
      ok = Good(subjectKeyIdentifier);
    } else if (Is(e, kOctetString)) {
      // An untagged OCTET STRING can only be the certificate hash, because both key identifier
      // forms carry a context tag.
      certificateHash = Decode(e, Kind::OctetString);
      ok = Good(certificateHash);
    } else if (Is(e, kUtf8) || Is(e, kUniversal)) {
      description = Decode(e, Kind::String);
      ok = Good(description);
    } else if (Is(e, kSet)) {
      // An empty SET is accepted and adds no entries.
      for (uint64_t k = 0; k < e->childCount; ++k) {
        auto known = OverNode<TASN_KnownDefect>(&e->children[k]);
        known->Parse();
        // The entry is kept whatever its status and does not affect the defect's own. One
        // unreadable entry therefore costs only its own details; its Dump shows the error and the
        // others print normally.
        knownDefects.push_back(std::move(known));
      }
    } else {
      ok = false;
    }
    if (!ok) {
      // This also covers an element that no branch recognised. Fields read before it stay set, so
      // status must be checked before they are used.
      status = kIncorrect;
      return;
    }
  }
}

void TASN_DefectList::Parse() {
  // Cleared before the status test, so that parsing again does not append to old entries and a bad
  // record ends up with none.
  defects.clear();
  if (status != kGood) return;
  // The shape is fixed at exactly INTEGER, OID and SET in that order; nothing here is optional.
  if (!Is(tree, kSequence) || tree->childCount != 3 || !Is(&tree->children[0], kInteger) ||
      !Is(&tree->children[1], kOid) || !Is(&tree->children[2], kSet)) {
    status = kBad;
    return;
  }
  version = Decode(&tree->children[0], Kind::Integer);
  hashAlgorithm = Decode(&tree->children[1], Kind::Oid);
  if (!Good(version)) {
    status = version->status;
    return;
  }
  if (!Good(hashAlgorithm)) {
    status = hashAlgorithm->status;
    return;
  }
  const ASN_DER_Node* set = &tree->children[2];
  for (uint64_t i = 0; i < set->childCount; ++i) {
    auto d = OverNode<TASN_Defect>(&set->children[i]);
    d->Parse();
    // The status is copied first because the move on the next line leaves d null.
    const int32_t s = d->status;
    // Stored before the status is acted on, so the defect that stopped the parse stays available
    // to Dump. If the third of five fails, the vector holds three and the last two are never read.
    defects.push_back(std::move(d));
    if (s != kGood) {
      status = s;
      return;
    }
  }
}

void TASN_KnownDefect::Dump(const std::string& number) const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s      Defect #%2s  ----------------------------------------------------------------",
                 In().c_str(), number.c_str());
  // The heading with the number is already out at this point, so a bad entry can still be located
  // in the list.
  if (status != kGood) {
    ErrorLine("        ", status);
    return;
  }
  RFIDLog_Printf(0, nullptr, 0, "%s        Defect Type   :  %s", In().c_str(), OidLine(defectType.get()).c_str());
  if (description)
    RFIDLog_Printf(0, nullptr, 0, "%s        Description   :  %s", In().c_str(), TextOf(description.get()).c_str());
  // The parameters are shown as raw bytes, since Raw recorded them without decoding.
  if (parameters) Bytes("        Parameters    :", parameters->data, parameters->length);
}

void TASN_Defect::Dump() const {
  if (!RFIDLog_IsOn()) return;
  if (status != kGood) {
    ErrorLine("        ", status);
    return;
  }
  if (description)
    RFIDLog_Printf(0, nullptr, 0, "%s       Description        :  %s", In().c_str(), TextOf(description.get()).c_str());
  // Handles the choice between issuer with serial number and key identifier; a defect that has
  // neither prints no signer lines.
  SignerLines(issuer.get(), serialNumber.get(), subjectKeyIdentifier.get());
  if (certificateHash) Bytes("       Certificate Hash   :", certificateHash.get());
  Blank();
  for (size_t i = 0; i < knownDefects.size(); ++i) {
    if (i > 0) Blank();
    knownDefects[i]->Dump(std::to_string(i + 1));
  }
}

void TASN_DefectList::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s    Defect List  ----------------------------------------------------------", In().c_str());
  // The list-level error is printed only when no defect was stored. If parsing stopped at a
  // defect, the readable ones are printed and the failing one, last in the vector, prints its own
  // error line.
  if (status != kGood && defects.empty()) {
    ErrorLine("    ", status);
  } else {
    VersionLine(version.get());
    RFIDLog_Printf(0, nullptr, 0, "%s       Digest algorithm   :  %s", In().c_str(), OidLine(hashAlgorithm.get()).c_str());
    for (const auto& d : defects) d->Dump();
  }
  RFIDLog_Printf(0, nullptr, 0, "%s%s", In().c_str(), std::string(82, '-').c_str());
}

// --- Deviation lists ---

void TASN_IssuancePeriod::Init(const ASN_DER_Node* node) {
  // Must run first: it sets the tree and status that the checks below read.
  InitFromNode(node, true);
  if (status != kGood) return;
  // Both times must be GeneralizedTime and not empty. The tag test comes after the childCount
  // test, which is what makes children[1] valid to read.
  if (!Is(tree, kSequence) || tree->childCount != 2 || !Is(&tree->children[0], kGeneralizedTime) ||
      !Is(&tree->children[1], kGeneralizedTime) || tree->children[0].valueLength == 0 ||
      tree->children[1].valueLength == 0) {
    status = kBad;
    return;
  }
  firstIssued = Decode(&tree->children[0], Kind::String);
  lastIssued = Decode(&tree->children[1], Kind::String);
  if (!Good(firstIssued) || !Good(lastIssued)) {
    status = kBad;
    return;
  }
  // Checked only once both values have decoded. The period's own status is not updated from these
  // calls.
  TASN_CheckTimeCoding(firstIssued.get());
  TASN_CheckTimeCoding(lastIssued.get());
}

void TASN_DeviationDescription::Parse() {
  // Keeps an earlier failure, as the other Parse methods here do.
  if (status != kGood) return;
  if (!Is(tree, kSequence) || tree->childCount < 1 || tree->childCount > 4) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < tree->childCount; ++i) {
    const ASN_DER_Node* e = &tree->children[i];
    bool ok = true;
    // Only PrintableString is taken as the text; a string of another type falls through to the
    // last branch and ends as kBad.
    if (Is(e, kPrintable)) {
      description = Decode(e, Kind::String);
      ok = Good(description);
    } else if (Is(e, kOid)) {
      deviationType = Decode(e, Kind::Oid);
      ok = Good(deviationType);
    } else if (IsContext(e)) {
      // Context tags other than [0] and [1] are passed over with ok still true, whereas an unknown
      // element without a context tag fails the record.
      if (TagNo(e) == 0) {
        // Wraps the tagged element itself, unlike TASN_KnownDefect::Parse, which steps inside [0]
        // and wraps its child.
        parameters = Raw(e);
        ok = parameters->status == kGood;
      } else if (TagNo(e) == 1) {
        nationalUseData = Raw(e);
        ok = nationalUseData->status == kGood;
      }
    } else {
      status = kBad;
      return;
    }
    if (!ok) {
      status = kIncorrect;
      return;
    }
  }
}

void TASN_Deviation::Parse() {
  if (status != kGood) return;
  // The first child groups the fields that say which documents are affected, at most one for each
  // of the tags 0 to 5. The second child, the SET of descriptions, is checked only after those
  // have been read.
  if (!Is(tree, kSequence) || tree->childCount != 2 || !Is(&tree->children[0], kSequence) ||
      tree->children[0].childCount > 6) {
    status = kBad;
    return;
  }
  const ASN_DER_Node* documents = &tree->children[0];
  // The loop condition includes status, so a case below reports failure just by setting it; its
  // break leaves only the switch.
  for (uint64_t i = 0; i < documents->childCount && status == kGood; ++i) {
    const ASN_DER_Node* e = &documents->children[i];
    // Elements without a context tag and tags above 5 are skipped without an error.
    if (!IsContext(e) || TagNo(e) > 5) continue;
    switch (TagNo(e)) {
      case 0:
        // The context tag replaces the string's own tag, hence the implicit decode.
        documentType = Decode(e, Kind::String, true);
        status = documentType->status;
        break;
      case 1:
        // Tag [1] must be constructed and hold the issuer name and the serial number directly. The
        // child count is tested before ReadSigner because the call uses both children.
        if ((e->start[0] & 0x20) == 0 || e->childCount != 2 ||
            !ReadSigner(&e->children[0], &e->children[1], issuer, serialNumber, false))
          status = kIncorrect;
        break;
      case 2:
      case 3: {
        // Tags [2] and [3] are explicit: the OCTET STRING lies inside the tagged element.
        if (e->childCount < 1 || !Is(&e->children[0], kOctetString)) {
          status = kBad;
          break;
        }
        // A reference, so that the decoded value lands in the member itself: tag 2 fills
        // subjectKeyIdentifier, tag 3 fills certificateDigest.
        ASN_DER_ValuePtr& slot = TagNo(e) == 2 ? subjectKeyIdentifier : certificateDigest;
        slot = Decode(&e->children[0], Kind::OctetString);
        if (!Good(slot)) status = kIncorrect;
        break;
      }
      case 4: {
        // The tagged element itself is the SEQUENCE of the two times.
        issuancePeriod = std::make_unique<TASN_IssuancePeriod>();
        // TASN_IssuancePeriod::Init cannot be used, since it insists on tag 0x30 and this element
        // carries the context tag instead. The same checks are therefore made here on its
        // children.
        issuancePeriod->InitFromNode(e, true);
        const bool shape = (e->start[0] & 0x20) != 0 && e->childCount == 2 &&
                           Is(&e->children[0], kGeneralizedTime) && Is(&e->children[1], kGeneralizedTime) &&
                           e->children[0].valueLength > 0 && e->children[1].valueLength > 0;
        if (shape) {
          issuancePeriod->firstIssued = Decode(&e->children[0], Kind::String);
          issuancePeriod->lastIssued = Decode(&e->children[1], Kind::String);
          if (!Good(issuancePeriod->firstIssued) || !Good(issuancePeriod->lastIssued)) {
            issuancePeriod->status = kBad;
          } else {
            TASN_CheckTimeCoding(issuancePeriod->firstIssued.get());
            TASN_CheckTimeCoding(issuancePeriod->lastIssued.get());
          }
        } else {
          issuancePeriod->status = kBad;
        }
        // A malformed period fails the whole deviation; copying its status also ends the loop over
        // the document fields.
        status = issuancePeriod->status;
        break;
      }
      case 5:
        // Tag [5] is a list, so it must be constructed. A constructed but empty one is accepted
        // and leaves documentNumbers empty.
        if ((e->start[0] & 0x20) == 0) {
          status = kBad;
          break;
        }
        for (uint64_t k = 0; k < e->childCount; ++k) {
          auto n = Decode(&e->children[k], Kind::String);
          // A bad number marks the deviation, but the remaining numbers are still read and stored
          // before the outer loop stops.
          if (!Good(n)) status = kIncorrect;
          documentNumbers.push_back(std::move(n));
        }
        break;
      default: break;
    }
  }
  // The descriptions are read only when the document fields were all accepted.
  if (status != kGood) return;
  const ASN_DER_Node* set = &tree->children[1];
  if (!Is(set, kSet)) {
    status = kBad;
    return;
  }
  for (uint64_t i = 0; i < set->childCount; ++i) {
    auto d = OverNode<TASN_DeviationDescription>(&set->children[i]);
    d->Parse();
    // The failing description is dropped here rather than stored, unlike a failing defect in
    // TASN_DefectList::Parse. Dump prints only the error line for such a deviation, so nothing of
    // it would be shown.
    if (d->status != kGood) {
      status = kIncorrect;
      return;
    }
    descriptions.push_back(std::move(d));
  }
}

void TASN_DeviationList::Parse() {
  deviations.clear();
  if (status != kGood) return;
  // The version is mandatory, the digest algorithm optional and the SET of deviations last, which
  // gives two or three children.
  if (!Is(tree, kSequence) || tree->childCount < 2 || tree->childCount > 3 || !Is(&tree->children[0], kInteger)) {
    status = kBad;
    return;
  }
  version = Decode(&tree->children[0], Kind::Integer);
  status = version->status;
  bool setRead = false;
  for (uint64_t i = 1; i < tree->childCount && status == kGood; ++i) {
    const ASN_DER_Node* e = &tree->children[i];
    // The digest OID counts only in second place and only when a third child follows. INTEGER,
    // OID, SET is accepted; INTEGER, SET, OID fails at i = 2 because the OID is then expected to
    // be a SET.
    if (i == 1 && Is(e, kOid) && tree->childCount == 3) {
      digestAlgorithm = Decode(e, Kind::Oid);
      status = digestAlgorithm->status;
      continue;
    }
    // setRead makes a second SET an error, so the deviations cannot come from two places.
    if (!Is(e, kSet) || setRead) {
      status = kBad;
      break;
    }
    setRead = true;
    for (uint64_t k = 0; k < e->childCount; ++k) {
      auto d = OverNode<TASN_Deviation>(&e->children[k]);
      d->Parse();
      status = d->status;
      deviations.push_back(std::move(d));
    }
    if (e->childCount == 0) status = kGood;
  }
  // Success requires both a decoded version and a SET that was actually reached.
  if (status == kGood && (!Good(version) || !setRead)) status = kBad;
}

void TASN_DeviationDescription::Dump(const std::string& number) const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s       ------ Description #%s ----------------------", In().c_str(), number.c_str());
  // The numbered heading comes before this test, so a failed description remains identifiable.
  if (status != kGood) {
    ErrorLine("        ", status);
    return;
  }
  if (deviationType)
    RFIDLog_Printf(0, nullptr, 0, "%s         Deviation Type   :  %s", In().c_str(), OidLine(deviationType.get()).c_str());
  if (description)
    RFIDLog_Printf(0, nullptr, 0, "%s         Description      :  %s", In().c_str(), TextOf(description.get()).c_str());
  if (parameters) Bytes("         Parameters       :", parameters->data, parameters->length);
  if (nationalUseData) Bytes("         National Use Data:", nationalUseData->data, nationalUseData->length);
}

void TASN_Deviation::Dump(const std::string& number) const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s     Deviation #%s  -----------------------------------------------------", In().c_str(),
                 number.c_str());
  if (status != kGood) {
    ErrorLine("        ", status);
    return;
  }
  if (documentType)
    RFIDLog_Printf(0, nullptr, 0, "%s       Document Type :  %s", In().c_str(), TextOf(documentType.get()).c_str());
  // When a deviation carries both an issuer and a key identifier, only the issuer and serial
  // number are shown.
  SignerLines(issuer.get(), serialNumber.get(), subjectKeyIdentifier.get());
  if (certificateDigest) Bytes("       Certificate Digest :", certificateDigest.get());
  // Reached only with a good status, and a deviation takes over its period's status, so both times
  // were decoded by then.
  if (issuancePeriod) {
    Bytes("       First Issued       :", issuancePeriod->firstIssued.get());
    Bytes("       Last Issued        :", issuancePeriod->lastIssued.get());
  }
  if (!documentNumbers.empty()) {
    RFIDLog_Printf(0, nullptr, 0, "%s       Document Numbers   :", In().c_str());
    // Numbers start at 1. The cast matches %u, which takes an unsigned int, while size_t may be
    // wider.
    for (size_t i = 0; i < documentNumbers.size(); ++i)
      RFIDLog_Printf(0, nullptr, 0, "%s         #%u: %s", In().c_str(), static_cast<unsigned>(i + 1),
                     TextOf(documentNumbers[i].get()).c_str());
  }
  if (!descriptions.empty()) {
    Blank();
    RFIDLog_Printf(0, nullptr, 0, "%s       Descriptions       :", In().c_str());
    for (size_t i = 0; i < descriptions.size(); ++i) descriptions[i]->Dump(std::to_string(i + 1));
  }
}

void TASN_DeviationList::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s    Deviation List  --------------------------------------------------------------",
                 In().c_str());
  // The list's status is not consulted: whatever was read is printed, and a deviation that failed
  // reports its own error. VersionLine accepts a null version, so this also works when parsing
  // ended before the version was read.
  VersionLine(version.get());
  if (digestAlgorithm)
    RFIDLog_Printf(0, nullptr, 0, "%s       Digest algorithm   :  %s", In().c_str(), OidLine(digestAlgorithm.get()).c_str());
  Blank();
  for (size_t i = 0; i < deviations.size(); ++i) {
    // Places the blank line between deviations only, not before the first or after the last.
    if (i > 0) Blank();
    deviations[i]->Dump(std::to_string(i + 1));
  }
  RFIDLog_Printf(0, nullptr, 0, "%s%s\n", In().c_str(), std::string(78, '-').c_str());
}
