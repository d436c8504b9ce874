// Check lists in their presentation order and the seal payloads of barcodes.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "procmgr/ContainerChecks.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A check list container of the type over the checks.
struct CheckList {
  // The members are chained by raw pointers: container.buffer points at list, and list.List points
  // into pointers. The object must therefore stay where it was built, because a copy's container
  // would still refer to the source object. It owns only the pointer array, so the caller keeps
  // the checks alive.
  CheckList(uint32_t type, std::vector<TAuthenticityCheckResult*> items) : pointers(std::move(items)) {
    list.Count = static_cast<int32_t>(pointers.size());
    list.List = pointers.data();
    container.result_type = type;
    container.buffer = reinterpret_cast<uint8_t*>(&list);
    container.buf_length = 8;
  }
  std::vector<TAuthenticityCheckResult*> pointers;
  TAuthenticityCheckList list{};
  TResultContainer container{};
};

// A barcode result whose fields carry the payloads (an empty one: no module).
struct Barcodes {
  // The payloads are copied into data first, so each mData points into this object and not into
  // the caller's argument. As with CheckList, the container refers to members, so the object has
  // to outlive every use of it.
  explicit Barcodes(const std::vector<std::vector<uint8_t>>& payloads) : data(payloads) {
    // Both arrays get their full size before any address is taken. Growing them inside the loop
    // could move the modules and leave bcDataModule dangling.
    modules.resize(data.size());
    fields.resize(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
      // A skipped field still counts in nFields, so readers meet a field without a module. For the
      // payloads {}, "plain" and DC 03 00 there are three fields, and only the last two have a
      // module.
      if (data[i].empty()) continue;
      modules[i].mLength = static_cast<int32_t>(data[i].size());
      modules[i].mData = data[i].data();
      fields[i].bcCountModule = 1;
      fields[i].bcDataModule = &modules[i];
    }
    info.nFields = static_cast<uint32_t>(fields.size());
    info.pArrayFields = fields.data();
    container.result_type = 5;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  std::vector<std::vector<uint8_t>> data;
  std::vector<TBarCodeModule> modules;
  std::vector<TDocBarCodeField> fields;
  TDocBarCodeInfo info{};
  TResultContainer container{};
};

// The adjacent literals join into one JSON object without a line break. It has filled "hdr", "msg"
// and "sig" members; the SealPayloads case with empty "hdr" and "sig" objects and no "msg" is not
// accepted.
const std::string kVdsNc =
    R"({"data":{"hdr":{"t":"icao.test","v":1,"is":"UTO"},"msg":{"uvci":"U32870"}},)"
    R"("sig":{"alg":"ES256","cer":"MIIB","sigvl":"ZmFrZQ"}})";

}  // namespace

TEST(AuthenticityHelpers, PresentationOrder) {
  struct Case {
    std::vector<int32_t> types, expected;
  };
  // The expected order is not numeric: 2 comes before 1, and 0x200 before 0x80. Type 0 goes to the
  // very end, even behind 0x80000000, and repeated types such as the two 0x80 checks are both
  // kept.
  const Case cases[] = {
      {{1, 0x80, 2, 0x80, 0x40000000}, {2, 1, 0x80, 0x80, 0x40000000}},
      {{0, 21, static_cast<int32_t>(0x80000000u), 0x200000}, {0x200000, 21, static_cast<int32_t>(0x80000000u), 0}},
      {{0x1000000, 0x80, 0x200, 4}, {4, 0x200, 0x80, 0x1000000}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // The vector has its final size here, so the addresses collected below stay valid.
    std::vector<TAuthenticityCheckResult> checks(c.types.size());
    std::vector<TAuthenticityCheckResult*> pointers;
    for (size_t i = 0; i < checks.size(); ++i) {
      checks[i].Type = c.types[i];
      pointers.push_back(&checks[i]);
    }
    CheckList list(20, pointers);
    RclHolder holder;
    holder.add(list.container);
    rclhelp::sortAuthenticityResults(holder);
    std::vector<int32_t> sorted;
    // The result is read through the test's own list and not through the holder. The sort has to
    // reorder the pointer array of the added container in place for this to pass.
    for (int32_t i = 0; i < list.list.Count; ++i) sorted.push_back(list.list.List[i]->Type);
    EXPECT_EQ(sorted, c.expected);
  }
}

TEST(AuthenticityHelpers, FindAndWrapChecks) {
  TAuthenticityCheckResult uv{}, portrait{};
  uv.Type = 1;
  portrait.Type = 0x8000;
  CheckList empty(20, {});
  CheckList auth(20, {&uv});
  CheckList comparison(34, {&portrait});
  RclHolder holder;
  // The order of adding matters: the empty list comes first and the type 34 container before the
  // filled type 20 one. A lookup that stopped at the first container, or looked only at type 20,
  // would miss the portrait check.
  holder.add(empty.container);
  holder.add(comparison.container);
  holder.add(auth.container);
  EXPECT_EQ(rclhelp::findAuthenticityCheck(&holder.list(), 0x8000), &portrait);
  EXPECT_EQ(rclhelp::findAuthenticityCheck(&holder.list(), 1), &uv);
  EXPECT_EQ(rclhelp::findAuthenticityCheck(&holder.list(), 2), nullptr);
  EXPECT_EQ(rclhelp::findAuthenticityCheck(nullptr, 1), nullptr);
  EXPECT_EQ(rclhelp::getFirstAuthenticityCheck(&holder.list()), &portrait);  // the first 20 is empty

  RclHolder single;
  TResultContainer* out = nullptr;
  // The check is wrapped in a new container that the holder owns. The same address comes back both
  // as the return value and through the out parameter, and the check inside is a copy, so uv may
  // go away afterwards.
  TResultContainer* stored = rclhelp::setSingleAuthenticityCheck(&uv, single, &out);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(out, stored);
  ASSERT_EQ(single.list().Count, 1u);
  const auto* copied = reinterpret_cast<const TAuthenticityCheckList*>(stored->buffer);
  ASSERT_EQ(copied->Count, 1);
  EXPECT_NE(copied->List[0], &uv);
  EXPECT_EQ(copied->List[0]->Type, 1);
  EXPECT_TRUE(single.isOwned(*stored));
  TResultContainer* untouched = nullptr;
  // A null check still clears the holder: the count falls from 1 to 0. The pointer in stored must
  // not be read after this call.
  EXPECT_EQ(rclhelp::setSingleAuthenticityCheck(nullptr, single, &untouched), nullptr);
  EXPECT_EQ(single.list().Count, 0u);
  EXPECT_EQ(untouched, nullptr);
}

TEST(AuthenticityHelpers, SealPayloads) {
  struct Case {
    std::vector<uint8_t> payload;
    bool vds, seal;
  };
  // The pair dc04 and dc04short marks the length limit of the binary form: 20 bytes starting with
  // DC 04 are a seal and 19 are not. The text form has its own limit below, where "DC03" needs 19
  // more characters and 18 are too few.
  std::vector<uint8_t> dc04(20, 'x');
  dc04[0] = 0xDC;
  dc04[1] = 0x04;
  std::vector<uint8_t> dc04short(dc04.begin(), dc04.begin() + 19);
  // Six pieces; the fourth is Base64 of "P<AUT<<UTOPIA".
  const std::string sixPieces = "A;B;C; UDxBVVQ8PFVUT1BJQQ== ;E;F";
  // The last two cases differ only in the fourth piece: "QUFBVVQ=" decodes to "AAAUT" and is
  // refused, while "UDxBVVQ=" decodes to "P<AUT" and is accepted. The sixPieces case also shows
  // that blanks around the Base64 text do no harm. No payload here is both kinds at once.
  const Case cases[] = {
      {{0xDC, 0x03}, true, false},
      {{0xDC, 0x02}, true, false},
      {{0xDC, 0x04}, false, false},
      {{0xDC}, false, false},
      {{}, false, false},
      {bytes(kVdsNc), true, false},
      {bytes(R"({"data":{"hdr":{}},"sig":{}})"), false, false},
      {bytes("IDB1C0123456789"), false, true},
      {bytes("IDB1E0123456789"), false, false},
      {bytes("IDB1A012 3456789"), false, false},
      {bytes("IDB1"), false, false},
      {bytes("DC03" + std::string(19, 'A')), false, true},
      {bytes("DC03" + std::string(18, 'A')), false, false},
      {dc04, false, true},
      {dc04short, false, false},
      {bytes(sixPieces), false, true},
      {bytes("A;B;C;QUFBVVQ=;E;F"), false, false},
      {bytes("A;B;C;UDxBVVQ=;E;F"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payload.begin(), c.payload.end()));
    EXPECT_EQ(rclhelp::isVdsPayload(c.payload.data(), c.payload.size()), c.vds);
    EXPECT_EQ(rclhelp::isSealBarcodePayload(c.payload), c.seal);
  }
}

TEST(AuthenticityHelpers, SealsInBarcodeResults) {
  struct Case {
    std::vector<std::vector<uint8_t>> payloads;
    std::string kind;
    bool idb;
  };
  // In the first case the search has to pass a field without a module and a plain text before it
  // reaches DC 03 in the third field. An empty kind means that no field holds a VDS, so the same
  // column also gives the expected answer of hasVdsBarcode.
  const Case cases[] = {
      {{{}, bytes("plain"), {0xDC, 0x03, 0x00}}, "VDS", false},
      {{bytes(kVdsNc)}, "VDS-NC", false},
      {{bytes("RDBB0123")}, "", true},
      {{bytes("IDB1B0123")}, "", true},
      {{{}, bytes("RDBE0123")}, "", false},
  };
  for (const Case& c : cases) {
    Barcodes barcodes(c.payloads);
    RclHolder holder;
    holder.add(barcodes.container);
    EXPECT_EQ(rclhelp::getVdsKind(&barcodes.info), c.kind);
    EXPECT_EQ(rclhelp::hasVdsBarcode(holder), !c.kind.empty());
    EXPECT_EQ(hasIdbBarcode({&barcodes.container}), c.idb);
  }
  EXPECT_EQ(rclhelp::getVdsKind(nullptr), "");
  EXPECT_EQ(rclhelp::vdsKindCode("VDS-NC"), 173);
  EXPECT_EQ(rclhelp::vdsKindCode("VDS"), 190);
  // The kind is compared with its case, and an unknown name gives 0.
  EXPECT_EQ(rclhelp::vdsKindCode("vds"), 0);
}
