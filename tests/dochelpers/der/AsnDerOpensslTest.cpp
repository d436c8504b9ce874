// The DER reader's tree against `openssl asn1parse`, node for node, on
// certificates and CMS SignedData that OpenSSL makes at test time.
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dochelpers/der/der_node.h"
#include "dochelpers/der/der_node_internal.h"
#include "dochelpers/der/der_object.h"

namespace fs = std::filesystem;

namespace {

// One node of the listing. The length stays text because an indefinite one is printed as "inf" and
// has no number to compare.
struct Line {
  uint64_t offset = 0;
  unsigned depth = 0;
  unsigned headerLength = 0;
  std::string length;  // decimal, or "inf"
  bool constructed = false;
  std::string name;
  std::string value;
  bool hexDump = false;
};

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Reads an asn1parse listing; a line that does not start a node continues
// the value of the previous one (printable OCTET STRINGs may hold newlines).
std::vector<Line> readListing(const fs::path& path) {
  std::ifstream in(path);
  std::vector<Line> lines;
  std::string text;
  while (std::getline(in, text)) {
    unsigned long long offset = 0;
    unsigned depth = 0, headerLength = 0;
    char length[16] = {0}, form[5] = {0};
    int consumed = -1;
    // %n is not counted in the result, so five conversions alone do not prove that the colon after
    // "prim" or "cons" was there; "consumed" staying at -1 shows that it was not. The widths 15
    // and 4 leave one place for the terminator in each buffer.
    if (std::sscanf(text.c_str(), " %llu:d=%u hl=%u l=%15s %4[a-z]:%n", &offset, &depth, &headerLength, length, form,
                    &consumed) != 5 ||
        consumed < 0) {
      // getline removed the newline, so it is put back to restore the value. Text before the first
      // node has nothing to continue and is dropped.
      if (!lines.empty()) lines.back().value += "\n" + text;
      continue;
    }
    Line l;
    l.offset = offset;
    l.depth = depth;
    l.headerLength = headerLength;
    l.length = length;
    l.constructed = std::string(form) == "cons";
    std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    // Only the first colon separates name from value, since values may hold colons themselves.
    // Without one, npos makes substr take the whole rest as the name.
    const size_t colon = rest.find(':');
    l.name = trim(rest.substr(0, colon));
    if (colon != std::string::npos) l.value = rest.substr(colon + 1);
    const std::string dump = "[HEX DUMP]";
    // The marker stands before the colon and so ends up in the name. It has to come off, or "OCTET
    // STRING" would not match, but compareValue needs to know that the value is hex.
    if (l.name.size() >= dump.size() && l.name.compare(l.name.size() - dump.size(), dump.size(), dump) == 0) {
      l.hexDump = true;
      l.name = trim(l.name.substr(0, l.name.size() - dump.size()));
    }
    lines.push_back(l);
  }
  return lines;
}

// Builds the name asn1parse would print. The table is indexed by the reader's type number, not by
// the tag: SEQUENCE is at 15 though its tag is 16, and UTCTIME at 28 though its tag is 23. Types
// outside the universal class are shown as, for example, "cont [ 0 ]".
std::string opensslName(const ASN_DER_Node& node) {
  static const char* universal[30] = {
      "EOC",          "BOOLEAN",         "INTEGER",        "BIT STRING",    "OCTET STRING",   "NULL",
      "OBJECT",       "OBJECT DESCRIPTOR", "EXTERNAL",     "REAL",          "ENUMERATED",     "EMBEDDED PDV",
      "UTF8STRING",   "RELATIVE OID",    "<ASN1 14>",      "SEQUENCE",      "SET",            "NUMERICSTRING",
      "PRINTABLESTRING", "T61STRING",    "VIDEOTEXSTRING", "IA5STRING",     "GRAPHICSTRING",  "VISIBLESTRING",
      "GENERALSTRING", "UNIVERSALSTRING", "<ASN1 29>",     "BMPSTRING",     "UTCTIME",        "GENERALIZEDTIME"};
  const uint16_t type = ASN_DER_Node_GetType(&node);
  const uint8_t cls = ASN_DER_Node_GetClass(&node);
  if (type != ASN_DER_NoType) return universal[type];
  const uint32_t tag = asn_der::tagNumber(&node);
  // Each class has two values, with and without the constructed bit, and both print the same
  // prefix. What is neither application nor context is private.
  const char* prefix = (cls == ASN_DER_ClassApplication || cls == ASN_DER_ClassApplicationConstructed) ? "appl"
                       : (cls == ASN_DER_ClassContext || cls == ASN_DER_ClassContextConstructed)       ? "cont"
                                                                                                       : "priv";
  return std::string(prefix) + " [ " + std::to_string(tag) + " ]";
}

std::string upperHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The first call, with no buffer, must fail with the size needed. That size counts the terminating
// zero, which resize removes so that the string compares equal to plain text.
std::string oidOf(const ASN_DER_Node& node) {
  uint64_t size = 0;
  EXPECT_EQ(ASN_DER_Node_GetObjectIdentifier(&node, ASN_DER_CheckUniversal, nullptr, &size), ASN_DER_BufferTooSmall);
  std::string text(size, '\0');
  EXPECT_EQ(ASN_DER_Node_GetObjectIdentifier(&node, ASN_DER_CheckUniversal, text.data(), &size), ASN_DER_Good);
  text.resize(size - 1);
  return text;
}

// OpenSSL's own decoding of the same OBJECT IDENTIFIER, as dotted text.
std::string opensslOidText(const ASN_DER_Node& node) {
  // d2i moves the pointer it is given past what it read, so it gets a local copy. It expects the
  // whole element with identifier and length, hence start and totalSize and not the value alone.
  const unsigned char* p = node.start;
  ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(node.totalSize));
  if (obj == nullptr) return "<undecodable>";
  char buf[256];
  OBJ_obj2txt(buf, sizeof(buf), obj, 1);
  ASN1_OBJECT_free(obj);
  return buf;
}

// The name asn1parse shows for a dotted OID: its long name when known.
std::string opensslOidDisplay(const std::string& dotted) {
  // The 1 makes OBJ_txt2obj accept dotted numbers only. The 0 passed to OBJ_obj2txt below asks for
  // a name where one exists and falls back to the dotted form.
  ASN1_OBJECT* obj = OBJ_txt2obj(dotted.c_str(), 1);
  if (obj == nullptr) return "<bad>";
  char buf[256];
  OBJ_obj2txt(buf, sizeof(buf), obj, 0);
  ASN1_OBJECT_free(obj);
  return buf;
}

// Constructed nodes return at once, because their content is checked through the lines of their
// children. Types without a case get no check of their value here, only the checks of position,
// length and name made by the caller.
void compareValue(const ASN_DER_Node& node, const Line& line) {
  const uint16_t type = ASN_DER_Node_GetType(&node);
  if (line.constructed) return;
  switch (type) {
    case ASN_DER_ObjectIdentifierType: {
      const std::string dotted = oidOf(node);
      // Two separate checks: the dotted text against OpenSSL decoding the same octets, and the
      // display name against the listing, which may not show numbers at all.
      EXPECT_EQ(dotted, opensslOidText(node));
      EXPECT_EQ(opensslOidDisplay(dotted), line.value);
      break;
    }
    case ASN_DER_IntegerType: {
      // The listing prints a negative INTEGER as a minus sign and a magnitude, which the hex of
      // the octets would not match.
      if (!line.value.empty() && line.value[0] == '-') break;
      uint64_t size = 0;
      ASN_DER_Node_GetInteger(&node, ASN_DER_CheckUniversal, false, nullptr, &size);
      std::vector<uint8_t> bytes(size);
      ASSERT_EQ(ASN_DER_Node_GetInteger(&node, ASN_DER_CheckUniversal, false, bytes.data(), &size), ASN_DER_Good);
      EXPECT_EQ(upperHex(bytes), line.value);
      break;
    }
    case ASN_DER_Boolean: {
      bool flag = false;
      ASSERT_EQ(ASN_DER_Node_GetBoolean(&node, 0, &flag), ASN_DER_Good);
      // The listing shows the content octet in decimal, and TRUE in DER is FF, thus "255".
      EXPECT_EQ(std::to_string(node.value[0]), line.value);
      EXPECT_EQ(flag, line.value == "255");
      break;
    }
    case ASN_DER_OctetStringType: {
      uint64_t size = 0;
      ASN_DER_Node_GetOctetString(&node, ASN_DER_CheckUniversal, nullptr, &size);
      // The spare octet gives data() real storage even for an empty string. The size returned by
      // the second call then cuts the vector to the content.
      std::vector<uint8_t> bytes(size + 1);
      ASSERT_EQ(ASN_DER_Node_GetOctetString(&node, ASN_DER_CheckUniversal, bytes.data(), &size), ASN_DER_Good);
      bytes.resize(size);
      if (line.hexDump)
        EXPECT_EQ(upperHex(bytes), line.value);
      else
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), line.value);
      break;
    }
    case ASN_DER_PrintableString:
    case ASN_DER_Utf8String:
    case ASN_DER_Ia5String:
    case ASN_DER_UtcTime:
    case ASN_DER_GeneralizedTime:
    case ASN_DER_T61String:
    case ASN_DER_VisibleString: {
      uint64_t size = 0;
      ASN_DER_Node_GetString(&node, ASN_DER_CheckUniversalPrimitive, nullptr, &size);
      std::string text(size, '\0');
      ASSERT_EQ(ASN_DER_Node_GetString(&node, ASN_DER_CheckUniversalPrimitive, text.data(), &size), ASN_DER_Good);
      text.resize(size - 1);
      EXPECT_EQ(text, line.value);
      break;
    }
    default:
      break;
  }
}

// Visits a parent before its children and these from left to right, the order in which asn1parse
// prints, so that index i means the same node in both lists. The pointers lead into the tree,
// which must stay alive while the list is used.
void flatten(const ASN_DER_Node& node, unsigned depth, std::vector<std::pair<const ASN_DER_Node*, unsigned>>& out) {
  out.emplace_back(&node, depth);
  for (uint64_t i = 0; i < node.childCount; ++i) flatten(node.children[i], depth + 1, out);
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the samples once for the suite, and the static members share them among the parameterised
// tests. A failed script is only recorded here and reported by each test through made_.
class AsnDerOpensslTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("tavrin-der-samples-" + std::to_string(::getpid()));
    const std::string script = std::string(TAVRIN_TEST_DATA_DIR) + "/dochelpers/make-der-samples.sh";
    const std::string command = "sh '" + script + "' '" + dir_.string() + "' >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    // The error_code overload does not throw, so a directory that was never made does not disturb
    // the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static inline fs::path dir_;
  static inline bool made_ = false;
};

TEST_P(AsnDerOpensslTest, TreeMatchesAsn1parse) {
  ASSERT_TRUE(made_) << "openssl could not make the samples (is the openssl package installed?)";
  const std::string name = GetParam();
  const std::vector<uint8_t> der = readFile(dir_ / (name + ".der"));
  const std::vector<Line> lines = readListing(dir_ / (name + ".txt"));
  ASSERT_FALSE(der.empty());
  // Guards against a listing that is cut short or was not understood by readListing.
  ASSERT_GT(lines.size(), 20u);

  ASN_DER_Node root{};
  ASSERT_EQ(ASN_DER_Node_Init(&root, der.data(), der.size()), ASN_DER_Good);
  EXPECT_EQ(root.totalSize, der.size());
  std::vector<std::pair<const ASN_DER_Node*, unsigned>> nodes;
  flatten(root, 0, nodes);
  // Must be an ASSERT, since the loop uses one index for both lists.
  ASSERT_EQ(nodes.size(), lines.size());

  for (size_t i = 0; i < nodes.size(); ++i) {
    const ASN_DER_Node& node = *nodes[i].first;
    const Line& line = lines[i];
    SCOPED_TRACE("node " + std::to_string(i) + " at offset " + std::to_string(line.offset));
    EXPECT_EQ(node.status, ASN_DER_Good);
    EXPECT_EQ(static_cast<uint64_t>(node.start - der.data()), line.offset);
    EXPECT_EQ(nodes[i].second, line.depth);
    // The header is identifier plus length field: for 30 82 and two more octets that is 1 + 3 = 4.
    EXPECT_EQ(unsigned{node.identifierLength} + node.lengthFieldSize, line.headerLength);
    // With an indefinite length the listing gives no number, so only the form is compared.
    if (line.length == "inf") {
      EXPECT_TRUE(asn_der::isIndefinite(&node));
    } else {
      EXPECT_FALSE(asn_der::isIndefinite(&node));
      EXPECT_EQ(std::to_string(node.valueLength), line.length);
    }
    EXPECT_EQ((node.start[0] & 0x20) != 0, line.constructed);
    EXPECT_EQ(opensslName(node), line.name);
    compareValue(node, line);
  }

  // The definite-length samples survive a round trip through the DER objects.
  if (name.find("ber") == std::string::npos) {
    ASN_DER_Object object(root);
    EXPECT_EQ(object.encoding, std::string(der.begin(), der.end()));
  }
  // Comes last because the list of nodes points into this tree.
  ASN_DER_Node_Free(&root);
}

INSTANTIATE_TEST_SUITE_P(Samples, AsnDerOpensslTest,
                         ::testing::Values("rsa-cert", "ec-cert", "cms-signed", "cms-signed-ber"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "cms-signed-ber" becomes "cms_signed_ber".
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
