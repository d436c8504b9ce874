// The payload conversion driver.
#include "codeconvertor/CodeConvertor.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "codeconvertor/Cose.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/PHL_Json.h"
#include "codeconvertor/countries/SYR.h"
#include "codeconvertor/standards/AamvaLicence.h"
#include "codeconvertor/standards/HealthCertificate.h"
#include "codeconvertor/standards/IcaoIdb.h"
#include "codeconvertor/standards/VisibleSeal.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "dochelpers/records/graphic_field_ops.h"
#include "dochelpers/signature/signature_check.h"
#include "imaging/ImageHelper.h"
#include "imaging/RawImage.h"
#include "procmgr/json_utils.h"
#include "results/record_memory.h"

namespace codeconvertor {

namespace {

// Turns a barcode payload into text fields through one of the registered country parsers, and on
// request judges its signature. Init_CodeConvertor has to publish the settings first, since
// convert takes the parser's field table from them. convert then chooses a parser, runs it, falls
// back to the plain payload text when no field came out, bounds the fields and last checks the
// signature. The parser objects are shared by successive calls and carry results such as
// parseError, signature and signedData, so these describe the payload handled last.
constexpr int kAamvaGroup[] = {54, 1, 2, 4, 4096, 8192, 16384, 39};
constexpr int kCodeGroupWideSecond = 75;
constexpr uint32_t kFieldOther = 50;

// Membership sends a code through the trial of the whole list in chooseParser, and the list order
// is the order of trial.
bool InAamvaGroup(int code) { return std::find(std::begin(kAamvaGroup), std::end(kAamvaGroup), code) != std::end(kAamvaGroup); }

// True for a JSON object with a "signature" member.
bool HasJsonSignature(const std::string& payload) {
  const Json::Value value = rclhelp::jsonFromStdString(payload);
  return value.isObject() && value.isMember("signature");
}

// The portrait ("img" of the identity claim) of a signed identity QR code as
// one graphic field; null when there is none or it does not decode.
std::shared_ptr<TDocGraphicsInfo> Did2Portrait(CPHL_DID2& parser, const std::string& payload) {
  const CborItem value = parser.decodeSignedPayload(payload);
  // In a COSE_Sign1 array the payload is element 2, a byte string that holds CBOR of its own and
  // therefore needs a second decode.
  if (value.size() < 3) return nullptr;
  const CborItem claims = CborItem::Decode(value.at(2).bytes());
  const CborItem image = claims.member(CPHL_DID2::identityClaimKey).member("img");
  // Only a byte string counts as a portrait; any other type leaves the bytes empty and ends in
  // null.
  const std::string bytes = image.isBytes() ? image.bytes() : std::string();
  if (bytes.empty()) return nullptr;
  imaging::CImageHelperLib helper;
  if (helper.DecodeMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != 0) return nullptr;
  const TRawImageContainer* picture = imaging::RawImageOf(helper.heldImage());
  if (picture == nullptr) return nullptr;
  // The field count starts at 0 and becomes 1 only once the image has been set. The deleter frees
  // the structure when the last holder lets go.
  std::shared_ptr<TDocGraphicsInfo> graphics(new TDocGraphicsInfo{0, nullptr}, &FreeDocGraphicsInfo);
  graphics->pArrayFields = results::NewArray<TDocGraphicField>(1);
  if (DocGraphicField_SetImage(graphics->pArrayFields[0], *picture, kGraphicFieldPortrait) != 0) return nullptr;
  graphics->nFields = 1;
  return graphics;
}

}  // namespace

// The first row for a code wins and later ones are skipped whole, so a code enters ownCheckOrder_
// at most once. The row order becomes the order of trial for kCodeAny.
CCodeConvertor::CCodeConvertor(const std::vector<ParserRow>& rows) {
  for (const ParserRow& row : rows) {
    if (parsers_.count(row.code) != 0) continue;
    parsers_.emplace(row.code, row.make());
    if (row.ownCheck) ownCheckOrder_.push_back(row.code);
  }
  setDateFormat({});
}

// The map keeps ownership of the returned parser; an unregistered code gives null.
CCountry* CCodeConvertor::parser(int code) const {
  const auto found = parsers_.find(code);
  return found == parsers_.end() ? nullptr : found->second.get();
}

int CCodeConvertor::codeOfName(const std::string& name) const {
  for (const auto& [code, parser] : parsers_)
    if (parser->name() == name) return code;
  return 0;
}

// A code outside the groups that has a parser is taken as given, without a check. For the others
// the first candidate whose check returns 0 wins: for code 54 with a payload that only parser 2
// accepts, 54 and 1 are tried first and 2 is returned. When none accepts, the answer is kCodeFraId
// if that was asked for, else kCodeAny, so the caller has to look the parser up again and allow
// for null.
int CCodeConvertor::chooseParser(int code, const std::string& payload) const {
  const bool grouped = code == kCodeAny || code == kCodeGroupWide || InAamvaGroup(code);
  if (!grouped && parser(code) != nullptr) return code;
  std::vector<int> candidates;
  if (code == kCodeAny) candidates = ownCheckOrder_;
  else if (InAamvaGroup(code)) candidates.assign(std::begin(kAamvaGroup), std::end(kAamvaGroup));
  else if (code == kCodeGroupWide) candidates = {kCodeGroupWide, kCodeGroupWideSecond};
  else candidates = {code};
  for (int candidate : candidates) {
    CCountry* p = parser(candidate);
    if (p != nullptr && p->check(payload) == 0) return candidate;
  }
  return code == kCodeFraId ? kCodeFraId : kCodeAny;
}

void CCodeConvertor::beginRequest() {
  // The cast of a null pointer gives null, so a module without this parser needs no separate test.
  if (auto* did2 = dynamic_cast<CPHL_DID2*>(parser(kCodePhlDid2))) did2->clearDecodedPayload();
}

// Clearing here as well keeps the decoded payload from being held between requests.
void CCodeConvertor::endRequest() { beginRequest(); }

void CCodeConvertor::setDateFormat(const std::string& processingDateFormat) {
  dateFormat_ = processingDateFormat.empty() ? SystemShortDateFormat() : processingDateFormat;
}

// The prefixed form starts with '0' and has its first '@' at index 6, as in "012345@". The two
// forms accept separate row ranges and error levels: a symbol of 17 columns, 25 rows and level 4
// passes with the prefix and fails without it.
bool SyrPhotoExpected(const std::string& payload, const TPDF417Info& symbol) {
  const bool columns = symbol.bcColumn == 17 || symbol.bcColumn == 18;
  const bool prefixed = !payload.empty() && payload[0] == '0' && payload.find('@') == 6;
  if (prefixed) return symbol.bcErrorLevel == 4 && columns && symbol.bcRow >= 24 && symbol.bcRow <= 26;
  return symbol.bcErrorLevel == 5 && columns && symbol.bcRow >= 27 && symbol.bcRow <= 45;
}

BarcodeConversion CCodeConvertor::convert(const std::string& payload, int code, TDocVisualExtendedInfo& fields,
                                          bool checkAuthenticity, const TPDF417Info* symbol) {
  TAVRIN_FUNCTION_SCOPE_NAMED("CodeConvertor::BarCodeConvert_Process::processBarcode");
  BarcodeConversion outcome;
  // Nothing is parsed or added for an empty payload, not even the fallback text field.
  if (payload.empty()) return outcome;
  outcome.parserCode = chooseParser(code, payload);
  CCountry* chosen = parser(outcome.parserCode);
  if (chosen != nullptr && outcome.parserCode == CSYR::kCode) {
    // Without symbol data no photo is expected. An answer of 2 from the probe only marks the
    // format check; the parse still goes ahead.
    const bool photo = symbol != nullptr && SyrPhotoExpected(payload, *symbol);
    if (ProbeSyrBiometricData(payload, photo) == 2) outcome.formatCheck = 2;
  }
  if (chosen != nullptr) {
    outcome.parserName = std::string(chosen->name());
    fs_.log("parser: {}", outcome.parserName);
    // setDateFormat only stores the format in the module, so the parser receives it here, before
    // parseData.
    chosen->dateFormat = dateFormat_;
    // Parsers with "ADL" in their name look up a table under their first three letters, so a name
    // such as "XYZ_ADL" uses the table "XYZ".
    const std::string tableName =
        outcome.parserName.find("ADL") != std::string::npos ? outcome.parserName.substr(0, 3) : outcome.parserName;
    // The table is a plain pointer obtained from the settings, so this local has to stay in scope
    // for as long as the table is used.
    const auto settings = PublishedCodeConvertorSettings();
    const FieldTable* table = settings ? settings->findFieldTable(tableName) : nullptr;
    if (table == nullptr) {
      fs_.log("no field table for {}", tableName);
      outcome.result = kNoFieldTable;
      return outcome;
    }
    // A parser that throws ends as a failed result, with the exception text as the error, instead
    // of leaving convert.
    try {
      outcome.result = chosen->parseData(payload, fields, *table);
    } catch (const std::exception& error) {
      fs_.log("parser {} failed: {}", outcome.parserName, error.what());
      outcome.result = kParseDataFailed;
      outcome.error = error.what();
    }
    if (outcome.result != 0) {
      // The exception text takes precedence; parseError fills in when the parser returned a
      // failure by itself.
      if (outcome.error.empty()) outcome.error = chosen->parseError;
      return outcome;
    }
    // The element check of an AAMVA licence is its format check.
    if (auto* aamva = dynamic_cast<CAAMVA_ADL*>(chosen)) {
      if (aamva->elementCheck == kAamvaElementsInconsistent) {
        outcome.formatCheck = 2;
        std::string failed;
        for (const std::string& id : aamva->failedElements) failed += (failed.empty() ? "" : " ") + id;
        fs_.log("AAMVA elements failing their check: {}", failed);
      }
    }
    if (outcome.parserCode == kCodePhlDid2) {
      // A missing portrait leaves the graphics null and does not fail the conversion.
      if (auto* did2 = dynamic_cast<CPHL_DID2*>(chosen)) outcome.graphics = Did2Portrait(*did2, payload);
    }
  }
  // Reached when there is no parser, or when one succeeded without adding a field. The control
  // characters are cleaned in a copy, because the signature check below needs the payload bytes
  // unchanged.
  if (fields.nFields == 0) {
    std::string text = payload;
    sanitizeControlChars(text, 1);
    if (fields.AddTextField(text, 0, kFieldOther, "{TEXT}") != nullptr) outcome.textFallback = true;
  }
  // Runs after the fallback so that the raw text is held to the same bounds as parsed fields.
  const std::string cut = BoundPayloadFields(fields);
  if (!cut.empty())
    common::log::get_logger()->log("CodeConvertor", common::log::level::Warning, "{} ({})", cut,
                                   outcome.parserName.empty() ? "no parser" : outcome.parserName);
  if (checkAuthenticity && chosen != nullptr) {
    const int c = outcome.parserCode;
    // An ICAO barcode has a signature only when its flag says so.
    const bool signedIdb =
        c == CICAO_IDB::kCode && payload.size() >= kIdbMinLength && (payload[4] == 'B' || payload[4] == 'D');
    const bool signedFormat = c == kCodeAut || c == kCodePhlDid2 || c == CEU_DCC::kCode || c == CICAO_VDS::kCode ||
                              signedIdb || (c == kCodePhlId2020 && HasJsonSignature(payload));
    if (signedFormat) {
      // Has to come before the check, which reads the signature, signed data and certificate from
      // the parser object.
      chosen->reset(payload);
      outcome.signature = CodeConvertor::checkBarcodeSignature(c, *chosen, payload);
    }
  }
  return outcome;
}

// Applies three limits at once: the number of fields, the text of one field and the text of all
// fields together. The returned note is empty when nothing was dropped or cut, and convert logs
// only a note that is not empty.
std::string BoundPayloadFields(TDocVisualExtendedInfo& fields) {
  if (fields.pArrayFields == nullptr) return {};
  const uint32_t given = fields.nFields;
  size_t total = 0;
  uint32_t kept = 0;
  uint32_t cutTexts = 0;
  // With 10 bytes of the total left, a text of 25 bytes is cut to 10, its field is kept, and the
  // loop ends there, so the fields after it are dropped.
  for (; kept < given && kept < kMaxPayloadFields && total < kMaxPayloadText; ++kept) {
    TDocVisualExtendedField& field = fields.pArrayFields[kept];
    field.ResizeStrings(0);
    // A field without text counts towards the number kept but uses none of the text total.
    if (field.Buf_Text == nullptr || field.Buf_Length <= 0) continue;
    // Bounded by the buffer length, so a text without a terminating zero is not read past its end.
    const size_t length = strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length));
    size_t bound = std::min(kMaxPayloadFieldText, kMaxPayloadText - total);
    if (length > bound) {
      // Never inside a UTF-8 sequence: back to the lead byte of the cut one.
      while (bound > 0 && (static_cast<unsigned char>(field.Buf_Text[bound]) & 0xC0) == 0x80) --bound;
      // Copied first because the source is the field's own buffer, which the next call sets.
      const std::string text(field.Buf_Text, bound);
      field.SetValueBuffer(text.data(), static_cast<int32_t>(text.size()));
      if (text.empty()) field.Buf_Length = 0;
      ++cutTexts;
    }
    total += std::min(length, bound);
  }
  // The kept fields in an array of their own size (the others released): the
  // rest of a large array would stay allocated with the result.
  if (kept < given) fields.Reserve(kept);
  if (kept == given && cutTexts == 0) return {};
  return "payload fields held to their bounds: " + std::to_string(kept) + " of " + std::to_string(given) +
         " fields kept, " + std::to_string(cutTexts) + " texts cut, " + std::to_string(total) + " bytes of text";
}

// Translates the locale's strftime pattern into a letter mask, so "%d.%m.%Y" becomes "DD.MM.YYYY".
// A separate locale object is used, which leaves the locale of the process as it is.
std::string SystemShortDateFormat() {
  locale_t locale = newlocale(LC_TIME_MASK, "", nullptr);
  if (locale == nullptr) locale = newlocale(LC_TIME_MASK, "C", nullptr);
  // The pattern belongs to the locale object, so it is copied into a string before freelocale.
  const std::string format = locale != nullptr ? nl_langinfo_l(D_FMT, locale) : "%m/%d/%y";
  if (locale != nullptr) freelocale(locale);
  std::string mask;
  for (size_t i = 0; i < format.size(); ++i) {
    // Ordinary characters are copied, and so is a '%' at the very end, which has no letter after
    // it to read.
    if (format[i] != '%' || i + 1 == format.size()) {
      mask += format[i];
      continue;
    }
    switch (format[++i]) {
      case 'd': mask += "DD"; break;
      case 'e': mask += "D"; break;
      case 'm': mask += "MM"; break;
      case 'b': case 'h': mask += "MMM"; break;
      case 'y': mask += "YY"; break;
      case 'Y': mask += "YYYY"; break;
      case 'D': mask += "MM/DD/YY"; break;
      case 'F': mask += "YYYY-MM-DD"; break;
      default: break;
    }
  }
  return mask;
}

// Any number of pieces other than three gives an empty string: "A B C" yields "A", "A B" yields
// nothing.
std::string FirstWordOfThree(const std::string& text) {
  const auto pieces = splitByChar(text, ' ');
  return pieces.size() == 3 ? pieces[0] : std::string();
}

// Looks at the first count characters, or at the whole text when count is 0 or beyond its length.
// With "-" allowed, "12-4X" passes for a count of 4, where the X is not reached, and fails for 0.
// An empty text fails.
bool IsDigitsOrChars(const std::string& text, size_t count, const std::string& characters) {
  if (text.empty()) return false;
  const size_t n = (count == 0 || text.size() < count) ? text.size() : count;
  for (size_t i = 0; i < n; ++i)
    if (!StringUtils::IsDigitChar(text[i]) && characters.find(text[i]) == std::string::npos) return false;
  return true;
}

}  // namespace codeconvertor

namespace CodeConvertor {

int32_t Init_CodeConvertor(codeconvertor::CCodeConvertor& module, const std::string* jsonBuffer,
                           const std::string* iniBuffer) {
  using namespace codeconvertor;
  TAVRIN_FUNCTION_SCOPE_NAMED("CodeConvertor::Init_CodeConvertor");
  // A repeated call succeeds at once and ignores its buffers.
  if (module.initialised) return 0;
  auto settings = std::make_shared<CodeConvertorSettings>();
  int rc;
  // The pointer decides, not the content: an empty buffer is still parsed, and the file is read
  // only for null.
  if (jsonBuffer != nullptr) {
    rc = settings->Parse(*jsonBuffer);
  } else {
    const std::string path = FilesystemUtils::ResolveDataFilePath("CodeConvertor.json");
    fs_.log("CodeConvertor.json path: {}", path);
    rc = settings->ReadFile(path);
  }
  if (rc != 0) {
    fs_.log("Error parse CodeConvertor.json");
    return kInitFailed;
  }
  auto adl = std::make_shared<AdlParameters>();
  if (iniBuffer != nullptr) {
    rc = adl->Parse(*iniBuffer);
  } else {
    const std::string path = FilesystemUtils::ResolveDataFilePath("ADLParameter.ini");
    fs_.log("ADLParameter.ini path: {}", path);
    rc = adl->ReadFile(path);
  }
  if (rc != 0) {
    fs_.log("Error parse ADLParameter.ini");
    return kInitFailed;
  }
  // Published only after both sources have parsed, so a failure in either leaves the earlier
  // settings in place and the module uninitialised, and the call can be repeated.
  PublishCodeConvertorSettings(std::move(settings));
  PublishAdlParameters(std::move(adl));
  module.initialised = true;
  return 0;
}

int32_t checkBarcodeSignature(int code, codeconvertor::CCountry& parser, const std::string& payload) {
  using namespace codeconvertor;
  // Without a signature or signed data nothing was checked.
  if (parser.signature.empty() || parser.signedData.empty()) return kSignatureNotChecked;
  if (code == kCodePhlId2020) {
    if (parser.signerCertificate.empty()) return kSignatureNotChecked;
    // The signer certificate member serves as the key argument here, and the verifier's result is
    // passed on unchanged.
    return VerifyEd25519(parser.signature, parser.signedData, parser.signerCertificate);
  }
  // The signed identity QR code is verified by its own parser.
  if (code == kCodePhlDid2) {
    auto* did2 = dynamic_cast<CPHL_DID2*>(&parser);
    if (did2 == nullptr) return kSignatureInvalid;
    // Without a usable issuer key (32 bytes) nothing can be checked.
    if (IssuerKey(kPhlDid2KeySetting).size() != 32) return kSignatureNotChecked;
    // This parser answers 1 for a good signature and anything else becomes invalid, whereas the
    // verifyPayload results of the formats below are returned as they are.
    return did2->verifyPayload(payload) == 1 ? kSignatureValid : kSignatureInvalid;
  }
  // A health certificate is verified by its own parser against the
  // configured signer certificates (none: not checked).
  if (code == CEU_DCC::kCode) {
    auto* dcc = dynamic_cast<CEU_DCC*>(&parser);
    return dcc != nullptr ? dcc->verifyPayload(payload) : kSignatureInvalid;
  }
  // A visible digital seal likewise, against the configured seal signers.
  if (code == CICAO_VDS::kCode) {
    auto* seal = dynamic_cast<CICAO_VDS*>(&parser);
    return seal != nullptr ? seal->verifyPayload(payload) : kSignatureInvalid;
  }
  // An ICAO barcode likewise, against the configured barcode signers.
  if (code == CICAO_IDB::kCode) {
    auto* idb = dynamic_cast<CICAO_IDB*>(&parser);
    return idb != nullptr ? idb->verifyPayload(payload) : kSignatureInvalid;
  }
  // The certificate is the one the certificate store holds for the issuer
  // the barcode names: it vouches for the barcode only when it chains to a
  // trusted anchor, is not revoked and is signed by its issuer, whatever
  // the configured codes say (the other findings are left to them).
  const int32_t result = common::signature::checkSignatureByCertificate(
      parser.signature, parser.signedData, parser.signerCertificate, parser.signatureAlgorithm, false,
      common::signature::TrustFindings::AlwaysFail);
  // These two outcomes mean that no verdict was reached, so they are separated first; what remains
  // is either verified or invalid.
  if (result == common::signature::kSignatureCheckUnsupported) return kSignatureUnavailable;
  if (result == common::signature::kSignatureMissingInput) return kSignatureNotChecked;
  return result == common::signature::kSignatureVerified ? kSignatureValid : kSignatureInvalid;
}

}  // namespace CodeConvertor
