// A DeviceResponse written piece by piece for the edge cases of the reader:
// every part has a sound default (Annex D's document signer and static
// device key) and a test changes the piece it is about.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MdlTestSupport.h"
#include "codeconvertor/CborWriter.h"
#include "mdlr/MdlSession.h"

namespace mdl_test {

using codeconvertor::CborWriter;
using Write = std::function<void(CborWriter&)>;

struct ItemSpec {
  int32_t digestID;
  std::string identifier;
  Write value;
};

inline Write TextValue(std::string text) {
  return [text](CborWriter& w) { w.text(text); };
}
inline Write DateValue(std::string text) {
  return [text](CborWriter& w) { w.tag(1004).text(text); };
}
inline Write BoolValue(bool value) {
  return [value](CborWriter& w) { w.boolean(value); };
}

inline std::string View(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Bytes ItemBytes(const ItemSpec& item) {
  CborWriter w;
  w.map(4).text("digestID").uint(static_cast<uint64_t>(item.digestID)).text("random").bytes(std::string(16, '\x07'));
  w.text("elementIdentifier").text(item.identifier).text("elementValue");
  item.value(w);
  return w.vec();
}

struct ResponseBuilder {
  std::string docType = "org.iso.18013.5.1.mDL";
  std::string msoDocType = "org.iso.18013.5.1.mDL";
  std::optional<std::vector<std::pair<std::string, std::vector<ItemSpec>>>> nameSpaces =
      std::vector<std::pair<std::string, std::vector<ItemSpec>>>{
          {"org.iso.18013.5.1", {{0, "family_name", TextValue("Doe")}}}};
  // Digests by name space and ID; by default those of the items.
  std::optional<std::map<std::string, std::map<int32_t, Bytes>>> digests;
  std::string digestAlgorithm = "SHA-256";
  Bytes protectedHeader = FromHex("a10126");
  Write x5chain = [](CborWriter& w) { w.bytes(AnnexD("DS_CERT")); };
  std::string signedAt = "2020-10-01T13:30:02Z", validFrom = "2020-10-01T13:30:02Z",
              validUntil = "2021-10-01T13:30:02Z";
  Write keyAuthorizations;  // absent by default
  Bytes deviceNameSpaces = FromHex("a0");
  Write deviceAuth = [](CborWriter& w) {
    w.map(1).text("deviceMac").array(4).bytes(FromHex("a10105")).map(0).null().bytes(Bytes(32, 0));
  };
  Write documentErrorsOfDocument;  // the document's "errors", absent by default
  bool withDocuments = true;
  Write documentErrors;  // the response's "documentErrors", absent by default

  Bytes Mso() const {
    std::map<std::string, std::map<int32_t, Bytes>> values;
    if (digests) {
      values = *digests;
    } else if (nameSpaces) {
      for (const auto& [space, items] : *nameSpaces)
        for (const ItemSpec& item : items)
          values[space][item.digestID] =
              mdlr::computeDigestByName("SHA-256", mdlr::wrapEncodedCbor(ItemBytes(item)));
    }
    CborWriter w;
    w.map(6).text("version").text("1.0").text("digestAlgorithm").text(digestAlgorithm).text("valueDigests");
    w.map(values.size());
    for (const auto& [space, byId] : values) {
      w.text(space).map(byId.size());
      for (const auto& [id, digest] : byId) w.integer(id).bytes(digest);
    }
    w.text("deviceKeyInfo").map(keyAuthorizations ? 2 : 1).text("deviceKey").map(4).uint(1).uint(2).integer(-1).uint(1);
    w.integer(-2).bytes(AnnexD("STATIC_DEVICE_KEY_X")).integer(-3).bytes(AnnexD("STATIC_DEVICE_KEY_Y"));
    if (keyAuthorizations) {
      w.text("keyAuthorizations");
      keyAuthorizations(w);
    }
    w.text("docType").text(msoDocType).text("validityInfo").map(3);
    w.text("signed").tag(0).text(signedAt).text("validFrom").tag(0).text(validFrom);
    w.text("validUntil").tag(0).text(validUntil);
    return w.vec();
  }

  Bytes Document() const {
    CborWriter w;
    w.map(documentErrorsOfDocument ? 4 : 3).text("docType").text(docType).text("issuerSigned");
    w.map(nameSpaces ? 2 : 1);
    if (nameSpaces) {
      w.text("nameSpaces").map(nameSpaces->size());
      for (const auto& [space, items] : *nameSpaces) {
        w.text(space).array(items.size());
        for (const ItemSpec& item : items) w.tag(24).bytes(View(ItemBytes(item)));
      }
    }
    const Bytes payload = CborWriter().wrapped(View(Mso())).vec();
    w.text("issuerAuth").array(4).bytes(protectedHeader).map(1).uint(33);
    x5chain(w);
    w.bytes(payload).bytes(Bytes(64, 0x11));
    w.text("deviceSigned").map(2).text("nameSpaces").wrapped(View(deviceNameSpaces)).text("deviceAuth");
    deviceAuth(w);
    if (documentErrorsOfDocument) {
      w.text("errors");
      documentErrorsOfDocument(w);
    }
    return w.vec();
  }

  Bytes Build() const {
    CborWriter w;
    w.map(2 + (withDocuments ? 1 : 0) + (documentErrors ? 1 : 0)).text("version").text("1.0");
    if (withDocuments) w.text("documents").array(1).raw(View(Document()));
    if (documentErrors) {
      w.text("documentErrors");
      documentErrors(w);
    }
    w.text("status").uint(0);
    return w.vec();
  }
};

}  // namespace mdl_test
