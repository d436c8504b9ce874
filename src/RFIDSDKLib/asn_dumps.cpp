// Chip-log dumps of certificates, revocation lists and their parts, and of
// the algorithm parameter records. Nothing is written while the log is off.
#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_parameters.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

// Records that carry a status are dumped in full only when it equals this value; otherwise their
// dump prints an error line in place of the contents.
constexpr int32_t kGood = ASN_DER_Buffer::StatusGood;

// Returned by value, so In().c_str() may only be used inside the log call itself: the temporary
// string lives until that full expression ends. The same holds for Utf8, Name and CodeName below.
std::string In() { return RFIDLog_IndentText(); }
std::string Utf8(const std::u16string& s) { return RFIDUtils::ToUtf8String(s); }
// Clamps a 64-bit length to the signed 32-bit range the log call takes. A length of 0x80000000
// becomes 0x7FFFFFFF instead of wrapping to a negative number.
int32_t Len(uint64_t n) { return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }
std::string Name(const char* oid) { return Utf8(RFIDUtils::OidToName(oid)); }
// Turns a null OID into an empty string, because passing a null pointer to a %s conversion is
// undefined.
const char* Dotted(const char* oid) { return oid != nullptr ? oid : ""; }
// One lookup serves two kinds of code: ErrorLine passes isStatus 1 for a record's status,
// Notifications passes 0 for a registered notification.
std::string CodeName(uint32_t code, int isStatus) { return Utf8(RFIDUtils::CodeToName(code, isStatus)); }
void Blank() { RFIDLog_Printf(0, nullptr, 0, "%s", ""); }
void Separator() { RFIDLog_Printf(0, nullptr, 0, "%s%s", In().c_str(), std::string(84, '=').c_str()); }
void ErrorLine(int32_t status) {
  RFIDLog_Printf(0, nullptr, 0, "%s    Error: %s", In().c_str(), CodeName(static_cast<uint32_t>(status), 1).c_str());
}
// The label goes out as the formatted text while the bytes travel beside it as pointer and clamped
// length, so the buffer is never treated as a format or a C string.
void Bytes(const char* label, const uint8_t* p, uint64_t n) {
  RFIDLog_Printf(0, p, Len(n), "%s%s", In().c_str(), label);
}
// Prints nothing, not even the label, when the value is null. Callers rely on this to pass
// optional members straight from get().
void Bytes(const char* label, const ASN_DER_Value* v) {
  if (v != nullptr) Bytes(label, v->value, v->valueLength);
}
void Closing() { RFIDLog_Printf(0, nullptr, 0, "%s  --------------------------------------------------------", In().c_str()); }

// Copies up to the first zero byte or valueLength bytes, whichever comes first, so the value needs
// no terminator. The five bytes 41 42 00 43 44 give "AB". A null value or null data gives an empty
// string.
std::string TextOf(const ASN_DER_Value* v) {
  if (v == nullptr || v->value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v->value), strnlen(reinterpret_cast<const char*>(v->value), v->valueLength));
}

// Writes nothing, heading included, when no notification is registered, so certificate and CRL
// dumps can call it unconditionally.
void Notifications(const ASN_DER_Buffer& b) {
  if (b.notificationCount == 0) return;
  Blank();
  RFIDLog_Printf(0, nullptr, 0, "%s    -------------------------------------------------------------", In().c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s      Registered Notifications :", In().c_str());
  // Each code is shown by name, padded to 50 columns, and again in hexadecimal, so it can still be
  // identified if the name says little.
  for (uint32_t i = 0; i < b.notificationCount; ++i)
    RFIDLog_Printf(0, nullptr, 0, "%s               %-50s\t(0x%08X)", In().c_str(),
                   CodeName(b.notifications[i], 0).c_str(), b.notifications[i]);
}

// Prints the name's raw bytes first and then one block per parsed attribute. A null name is
// skipped together with its label.
void NameDump(const char* label, const TASN_Name* name) {
  if (name == nullptr) return;
  Bytes(label, name->data, name->length);
  for (const auto& a : name->attributes) a->Dump();
}

// Numbers extensions from 1 in stored order. A null list means the optional extensions were not
// there and prints nothing.
void ExtensionsDump(const TASN_ExtensionList* list) {
  if (list == nullptr) return;
  for (size_t i = 0; i < list->extensions.size(); ++i) list->extensions[i]->Dump(std::to_string(i + 1));
}

}  // namespace

// Tells apart four forms of parameters: absent, an ASN.1 NULL, a curve given by number, and
// anything else, which is shown as raw bytes. The order of the tests matters, since the later ones
// read bytes that the first has shown to exist. The label is right-aligned in 19 columns.
void TASN_AlgorithmIdentifier::Dump(const char* label) const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s       %19s:  %s (%s)", In().c_str(), label, Name(algorithm).c_str(),
                 Dotted(algorithm));
  // Absent and zero-length parameters are reported alike; returning here is what makes reading
  // parameters[0] further down valid.
  if (parameters == nullptr || parametersLength == 0) {
    RFIDLog_Printf(0, nullptr, 0, "%s                parameters: (not specified)", In().c_str());
    return;
  }
  // 05 00 is the complete DER encoding of NULL, so both the length and the two bytes must match.
  if (parametersLength == 2 && parameters[0] == 0x05 && parameters[1] == 0x00) {
    RFIDLog_Printf(0, nullptr, 0, "%s                parameters: (NULL)", In().c_str());
    return;
  }
  // For this one algorithm an INTEGER (tag 0x02) in the parameters is a curve number and not a
  // structure to dump.
  if (algorithm != nullptr && std::strcmp(algorithm, "0.4.0.127.0.7.1.2") == 0 && parameters[0] == 0x02) {
    uint32_t id = 0;
    const uint64_t header = 2;
    // Skips the tag and length bytes and folds at most the last four bytes into id, most
    // significant first. For 02 01 0D the length is 3, so the loop starts at index 2 and id
    // becomes 13. For a seven-byte encoding it starts at 7 - 4 = 3, so id cannot overflow its 32
    // bits.
    for (uint64_t i = parametersLength > header + 4 ? parametersLength - 4 : header; i < parametersLength; ++i)
      id = (id << 8) | parameters[i];
    // The text lookup is called only for numbers 0 to 18. A larger number prints no curve line,
    // and the function returns either way.
    if (id <= 18)
      RFIDLog_Printf(0, nullptr, 0, "%s  Numbered Curve:\t%s", In().c_str(),
                     ASN_StandardizedDomainParameterText(static_cast<int32_t>(id)));
    return;
  }
  Bytes("                parameters:", parameters, parametersLength);
}

// Shows the attribute's OID, the ASN.1 type of its value and the value itself. Each part copes
// with a missing member, so a partly read attribute can still be dumped.
void TASN_NameAttribute::Dump() const {
  if (!RFIDLog_IsOn()) return;
  const char* oid = type ? type->OidText() : nullptr;
  RFIDLog_Printf(0, nullptr, 0, "%s            --------  OID :  %s (%s)", In().c_str(), Name(oid).c_str(), Dotted(oid));
  // The type comes from the value's node; -1 stands for a missing value or one without a node.
  const int32_t valueType = value && value->tree != nullptr ? ASN_DER_Node_GetType(value->tree) : -1;
  RFIDLog_Printf(0, nullptr, 0, "%s               value type :  %s", In().c_str(), ASN_DER_ValueTypeName(valueType));
  // The text is held in a local because the call after it takes a pointer into its buffer. Since
  // TextOf stops at a zero byte, the dump may be shorter than the encoded value.
  const std::string text = TextOf(value.get());
  Bytes("                    value :", reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The times are printed as the characters stored in the encoding, without conversion to a calendar
// date or a local time zone.
void TASN_Validity::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s       NotBefore          :  %s", In().c_str(), TextOf(notBefore.get()).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s       NotAfter           :  %s", In().c_str(), TextOf(notAfter.get()).c_str());
}

// Unlike TASN_AlgorithmIdentifier::Dump, this does not interpret the parameters: a NULL or a curve
// number appears here as raw bytes.
void TASN_SubjectPublicKeyInfo::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s      Public Key Algorithm:  %s (%s)", In().c_str(), Name(algorithm).c_str(),
                 Dotted(algorithm));
  if (parameters != nullptr) Bytes("                parameters:", parameters, parametersLength);
  Bytes("      Public Key         :", publicKey, publicKeyLength);
}

// The number is supplied by ExtensionsDump, since an extension does not know its own position in
// the list. The value is printed undecoded.
void TASN_Extension::Dump(const std::string& number) const {
  if (!RFIDLog_IsOn()) return;
  const char* oid = id ? id->OidText() : nullptr;
  RFIDLog_Printf(0, nullptr, 0, "%s       Extension #%s  ----------------------------------------------", In().c_str(),
                 number.c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s         OID              :  %s (%s)", In().c_str(), Name(oid).c_str(), Dotted(oid));
  RFIDLog_Printf(0, nullptr, 0, "%s         Critical         :  %s", In().c_str(), critical ? "true" : "false");
  Bytes("         Value            :", value.get());
}

// Follows the field order of the X.509 structure. Each part is optional here, so a certificate
// body that was only partly filled still prints what it has.
void TASN_TBSCertificate::Dump() const {
  if (!RFIDLog_IsOn()) return;
  // A missing version prints 0, which is also the number X.509 assigns to its default, v1.
  RFIDLog_Printf(0, nullptr, 0, "%s       Version            :  %u", In().c_str(), version ? version->GetInt32() : 0u);
  Bytes("       Serial Number      :", serialNumber.get());
  if (signature) signature->Dump("Signature Algorithm");
  NameDump("       Issuer             :", issuer.get());
  if (validity) validity->Dump();
  NameDump("       Subject            :", subject.get());
  if (subjectPublicKeyInfo) subjectPublicKeyInfo->Dump();
  if (issuerUniqueID) Bytes("       Issuer Unique ID   :", issuerUniqueID.get());
  if (subjectUniqueID) Bytes("       Subject Unique ID  :", subjectUniqueID.get());
  ExtensionsDump(extensions.get());
}

// An empty number gives a plain heading, for a certificate dumped on its own. blankEnd chooses
// between a blank line and a separator at the end and applies to the error case as well.
void TASN_Certificate::Dump(const std::string& number, bool blankEnd) const {
  if (!RFIDLog_IsOn()) return;
  Separator();
  if (number.empty())
    RFIDLog_Printf(0, nullptr, 0, "%s  Certificate", In().c_str());
  else
    RFIDLog_Printf(0, nullptr, 0, "%s  Certificate #%s", In().c_str(), number.c_str());
  Separator();
  RFIDLog_Printf(0, nullptr, 0, "%s       File Name          :  %s", In().c_str(), fileName.c_str());
  if (status == kGood) {
    // The cases are ranked: self signed wins over a linked issuer, and "not found" appears only
    // after a search that linked nothing. "not defined" therefore means that no search was
    // recorded.
    std::string issuerText = "not defined";
    if (selfSigned) issuerText = "self signed";
    else if (issuerCertificate != nullptr) issuerText = issuerCertificate->fileName;
    else if (issuerSearched) issuerText = "not found";
    RFIDLog_Printf(0, nullptr, 0, "%s       Issuer Certificate :  %s", In().c_str(), issuerText.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s       Trusted Source     :  %s\n", In().c_str(), trustedSource ? "YES" : "NO");
    if (signatureAlgorithm) signatureAlgorithm->Dump("Signature Algorithm");
    Bytes("       Signature          :", signatureValue.get());
    if (tbsCertificate) {
      Bytes("       ToBeSigned         :", tbsCertificate->tbsBytes, tbsCertificate->tbsLength);
      Blank();
      tbsCertificate->Dump();
    }
    Notifications(*this);
    // Revocation is reported last, after the certificate's own contents. The entry may be null
    // even when the flag is set, in which case only the heading appears.
    if (revoked) {
      Separator();
      RFIDLog_Printf(0, nullptr, 0, "%s  Certificate REVOKED", In().c_str());
      if (revocationEntry != nullptr) {
        Separator();
        // The empty label makes the entry print its "Revocation Info" heading, which names the CRL
        // it came from, instead of a list number.
        revocationEntry->Dump("");
      }
    }
  } else {
    ErrorLine(status);
  }
  if (blankEnd) Blank();
  else Separator();
}

// Serves two callers: TASN_TBSCertList::Dump passes a position, and TASN_Certificate::Dump passes
// an empty label for the entry that revoked it. Only the second form reads crl, and it accepts a
// null one.
void TASN_RevokedCertificate::Dump(const std::string& label) const {
  if (!RFIDLog_IsOn()) return;
  if (!label.empty())
    RFIDLog_Printf(0, nullptr, 0, "%s    Revoked Certificate #%s      ----------------------------------------",
                   In().c_str(), label.c_str());
  else
    RFIDLog_Printf(0, nullptr, 0, "%s    --- Revocation Info (from %s)", In().c_str(),
                   crl != nullptr ? crl->fileName.c_str() : "");
  if (status != kGood) {
    ErrorLine(status);
    return;
  }
  Bytes("       User Certificate SN:", userCertificate.get());
  Bytes("       Revocation Date    :", revocationDate.get());
  ExtensionsDump(entryExtensions.get());
}

void TASN_TBSCertList::Dump() const {
  if (!RFIDLog_IsOn()) return;
  // Absence is spelled out here, unlike in the certificate body, because a version 1 CRL carries
  // no version field.
  const std::string v = version ? std::to_string(version->GetInt32()) : std::string("not specified");
  RFIDLog_Printf(0, nullptr, 0, "%s       Version            :  %s", In().c_str(), v.c_str());
  if (signature) signature->Dump("Signature Algorithm");
  NameDump("       Issuer             :", issuer.get());
  Bytes("       This Update        :", thisUpdate.get());
  if (nextUpdate) Bytes("       Next Update        :", nextUpdate.get());
  if (crlExtensions) {
    Blank();
    ExtensionsDump(crlExtensions.get());
  }
  // Entries are numbered from 1. An entry with a bad status prints its own error line and the loop
  // carries on with the next one.
  for (size_t i = 0; i < revokedCertificates.size(); ++i) {
    Blank();
    revokedCertificates[i]->Dump(std::to_string(i + 1));
  }
}

// An empty title drops the whole heading block. The closing rule is printed for good and bad
// status alike.
void TASN_CRL::Dump(const std::u16string& title) const {
  if (!RFIDLog_IsOn()) return;
  if (!title.empty()) {
    Separator();
    RFIDLog_Printf(0, nullptr, 0, "%s  Certificate Revocation List %s", In().c_str(), Utf8(title).c_str());
    Separator();
  }
  if (status == kGood) {
    // Fallback text for the first line of the chain: it separates a search that found nothing from
    // one that was not made. It is replaced as soon as the chain has a non-null first element.
    std::string first = issuerSearched ? "not found" : "not defined";
    if (!issuerChain.empty() && issuerChain[0] != nullptr) first = issuerChain[0]->fileName;
    RFIDLog_Printf(0, nullptr, 0, "%s Issuer Certificate Chain :  %s", In().c_str(), first.c_str());
    // Starts at 1 because element 0 is already on the heading line; the rest are indented to sit
    // beneath it. A null link leaves an empty name, so positions in the chain stay visible.
    for (size_t i = 1; i < issuerChain.size(); ++i)
      RFIDLog_Printf(0, nullptr, 0, "%s                             %s", In().c_str(),
                     issuerChain[i] != nullptr ? issuerChain[i]->fileName.c_str() : "");
    Blank();
    if (signatureAlgorithm) signatureAlgorithm->Dump("Signature Algorithm");
    Bytes("       Signature          :", signatureValue.get());
    if (tbsCertList) {
      Bytes("       ToBeSigned         :", tbsCertList->tbsBytes, tbsCertList->tbsLength);
      Blank();
      tbsCertList->Dump();
    }
    Notifications(*this);
  } else {
    ErrorLine(status);
  }
  RFIDLog_Printf(0, nullptr, 0, "%s    -------------------------------------------------------------\n", In().c_str());
}

// --- Parameter records ---

void TASN_RSASSAPSSParameters::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s  RSASSA PSS Domain Parameters ---------------------------", In().c_str());
  if (status != kGood) {
    ErrorLine(status);
    return;
  }
  // The trailing spaces pad the label to the 19 columns of the format, which would otherwise push
  // a shorter label to the right.
  if (hashAlgorithm) hashAlgorithm->Dump("Hash Algorithm     ");
  // Only the mask function's OID is printed here. Its hash is held apart in maskHashAlgorithm and
  // gets its own line below.
  const char* mask = maskGenAlgorithm ? maskGenAlgorithm->algorithm : nullptr;
  RFIDLog_Printf(0, nullptr, 0, "%s            Mask Algorithm:  %s (%s)", In().c_str(), Name(mask).c_str(), Dotted(mask));
  if (maskHashAlgorithm) maskHashAlgorithm->Dump("with Hash Algorithm");
  RFIDLog_Printf(0, nullptr, 0, "%s              Salt Length :  %u", In().c_str(), saltLength ? saltLength->GetInt32() : 0u);
  RFIDLog_Printf(0, nullptr, 0, "%s                  Trailer :  %u", In().c_str(),
                 trailerField ? trailerField->GetInt32() : 0u);
  Closing();
}

void TASN_DSAParameters::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s  DSA Domain Parameters ----------------------------------", In().c_str());
  if (status != kGood) {
    ErrorLine(status);
    return;
  }
  Bytes("      P", p.get());
  Bytes("      Q", q.get());
  Bytes("      G", g.get());
  Closing();
}

// The label is the caller's name for the point and is joined with the coordinate, so "G" would
// give "G, X" and "G, Y".
void TASN_ECPoint::Dump(const char* label) const {
  if (!RFIDLog_IsOn()) return;
  // These locals keep the joined labels alive during the calls. They also hide the members x and
  // y, which is why the members are reached through this.
  const std::string x = std::string("      ") + label + ", X";
  const std::string y = std::string("      ") + label + ", Y";
  Bytes(x.c_str(), this->x.get());
  Bytes(y.c_str(), this->y.get());
}

void TASN_ECFieldID::Dump() const {
  if (!RFIDLog_IsOn()) return;
  const char* type = fieldType ? fieldType->OidText() : nullptr;
  RFIDLog_Printf(0, nullptr, 0, "%s    Field ID : \t\t\t%s", In().c_str(), Dotted(type));
  if (p) Bytes("    Prime-P  :", p.get());
}

void TASN_ECCurve::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Bytes("    curve A  :", a.get());
  Bytes("    curve B  :", b.get());
  if (seed) Bytes("    curve Seed  :", seed.get());
}

// Three forms are possible: a named curve prints just its OID, explicit parameters print field,
// curve, base point, order and cofactor, and a nonzero implicitlyCA prints nothing between heading
// and closing rule.
void TASN_KeyParameters::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s  ECDSA Domain Parameters ---------------------", In().c_str());
  if (status != kGood) {
    ErrorLine(status);
    return;
  }
  if (namedCurve) {
    RFIDLog_Printf(0, nullptr, 0, "%s    Using Named Curve : \t%s", In().c_str(), Dotted(namedCurve->OidText()));
  } else if (implicitlyCA == 0) {
    // An id outside 0 to 18 has no name to show, so the line is left out and the explicit values
    // below still describe the curve.
    if (standardizedId >= 0 && standardizedId <= 18)
      RFIDLog_Printf(0, nullptr, 0, "%s  Standardized Domain Parameters:\t%s\n", In().c_str(),
                     ASN_StandardizedDomainParameterText(standardizedId));
    RFIDLog_Printf(0, nullptr, 0, "%s    Version  : \t\t\t%u", In().c_str(), version ? version->GetInt32() : 0u);
    if (fieldId) fieldId->Dump();
    if (curve) curve->Dump();
    if (basePoint) {
      Bytes("    Base X   :", basePoint->x.get());
      Bytes("    Base Y   :", basePoint->y.get());
    }
    Bytes("    Order    :", order.get());
    Bytes("    Cofactor :", cofactor.get());
  }
  Closing();
}

// Here a bad status still reaches the closing rule, whereas the DSA, PSS and EC dumps return
// straight after the error line.
void TASN_DHParameters::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s  DH Public Key Domain Parameters (PKCS#3) ---------------", In().c_str());
  if (status != kGood) {
    ErrorLine(status);
  } else {
    Bytes("      Prime :", p.get());
    Bytes("      G     :", g.get());
    if (privateValueLength) Bytes("      Private Key Length :", privateValueLength.get());
  }
  Closing();
}

// The record is itself the value, so it passes itself to the Bytes overload for decoded values.
void TASN_PublicValue::Dump() const {
  if (!RFIDLog_IsOn()) return;
  Bytes("      Public Key, y", this);
}

void TASN_DHDomainParameters::Dump() const {
  if (!RFIDLog_IsOn()) return;
  RFIDLog_Printf(0, nullptr, 0, "%s  DH Public Key Domain Parameters ------------------------", In().c_str());
  if (status != kGood) {
    ErrorLine(status);
  } else {
    // The name is an addition to the numbers, not a replacement: P, G and Q are printed whether or
    // not the id is in range.
    if (standardizedId >= 0 && standardizedId <= 18)
      RFIDLog_Printf(0, nullptr, 0, "%s  Standardized Domain Parameters:\t%s\n", In().c_str(),
                     ASN_StandardizedDomainParameterText(standardizedId));
    Bytes("      P     :", p.get());
    Bytes("      G     :", g.get());
    Bytes("      Q     :", q.get());
  }
  Closing();
}
