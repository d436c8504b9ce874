// The serialiser itself: the container's XML buffer, refusals, the section
// head with its "Info" element and the environment switch of system data.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XmlRecordBuilders.h"

using namespace xml_test;

namespace {

// Runs the serializer through its three ways of producing text (Serialize, MakeXml and
// SerializeToBuffer) on generated records or bare containers. Output is checked either as raw
// text, where the frame below must come first, or as a tree read back through Parse and walked
// with At, TextAt and ChildNames. The XML buffers are new[] arrays that a test releases itself
// with delete[]. What stands in "Info" depends on the process environment as well as on the
// setters, so the tests that look inside it fix the variable with ScopedEnv first.
constexpr char kFrame[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--Tavrin Reader result file-->";

// Copies the terminator too, so the result can be read as a C string. The array comes from new[]
// to match the delete[] used on these pointers.
uint8_t* OwnedText(const char* text) {
  const size_t length = std::strlen(text);
  auto* buffer = new uint8_t[length + 1];
  std::memcpy(buffer, text, length + 1);
  return buffer;
}

TEST(XmlSerializer, MakeXmlReplacesTheContainersXmlBuffer) {
  Arena arena;
  Gen gen(arena, 3);
  TResultContainer container = Status(gen);
  container.XML_buffer = OwnedText("<old/>");
  // The six characters of the old text, without its terminator.
  container.XML_length = 6;
  uint8_t* old = container.XML_buffer;

  XmlSerializerInternal serializer;
  EXPECT_EQ(serializer.Serialize(&container), 0);
  ASSERT_NE(container.XML_buffer, nullptr);
  // The old pointer is only compared here, not read. The check relies on the new array being
  // allocated while the old one still exists; otherwise the allocator could hand out the same
  // address again.
  EXPECT_NE(container.XML_buffer, old);
  const std::string text(reinterpret_cast<const char*>(container.XML_buffer));
  // The string above was read up to the first null, so equality shows both that the text is
  // terminated and that the length leaves the terminator out.
  EXPECT_EQ(container.XML_length, text.size());
  EXPECT_EQ(text.rfind(std::string(kFrame) + "<DOC_STATUS_DATA>", 0), 0u) << text;
  EXPECT_EQ(text.find("<old/>"), std::string::npos);

  // A second build replaces the first buffer again.
  old = container.XML_buffer;
  // The container is input and output at once, because the addresses of its own XML fields are
  // passed. The page index comes from the last argument.
  EXPECT_TRUE(serializer.MakeXml(&container, &container.XML_buffer, &container.XML_length, 7));
  EXPECT_NE(container.XML_buffer, old);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(container.XML_buffer)).find("<PageIndex>7</PageIndex>"),
            std::string::npos);
  delete[] container.XML_buffer;
}

TEST(XmlSerializer, RefusalsLeaveTheXmlFieldsAlone) {
  XmlSerializerInternal serializer;
  uint8_t bytes[4] = {1, 2, 3, 4};
  // The pointer is valid but the length is 0, so the length alone has to cause the refusal.
  TResultContainer container = Container(2, bytes, 0);
  uint8_t* buffer = OwnedText("kept");
  uint32_t length = 4;

  // An empty file image.
  EXPECT_FALSE(serializer.MakeXml(&container, &buffer, &length, 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "kept");
  EXPECT_EQ(length, 4u);
  // Missing outputs or container.
  container.buf_length = 4;
  // Four bytes are declared by now, so the image is no longer empty and each refusal below comes
  // from the null argument.
  EXPECT_FALSE(serializer.MakeXml(&container, nullptr, &length, 0));
  EXPECT_FALSE(serializer.MakeXml(&container, &buffer, nullptr, 0));
  EXPECT_FALSE(serializer.MakeXml(nullptr, &buffer, &length, 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "kept");
  delete[] buffer;

  // Serialize reports nothing and changes nothing on refusal.
  TResultContainer empty = Container(33, nullptr, 0);
  // The return value is 0 on success as well, so only the untouched XML fields tell a refusal
  // apart.
  EXPECT_EQ(serializer.Serialize(&empty), 0);
  EXPECT_EQ(empty.XML_buffer, nullptr);
  EXPECT_EQ(empty.XML_length, 0u);
}

TEST(XmlSerializer, SerializeToBufferReplacesTheBufferOnlyOnSuccess) {
  XmlSerializerInternal serializer;
  std::vector<uint8_t> buffer{'x', 'y'};
  TResultContainer value = Container(95, nullptr, 0);
  EXPECT_EQ(serializer.SerializeToBuffer(&value, buffer), 0);
  // The vector ends with the terminator, unlike XML_length, which does not count it. It is added
  // as a character because appending the literal "\0" would add nothing.
  const std::string expected = std::string(kFrame) + '\0';
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);

  std::vector<uint8_t> kept{'x', 'y'};
  TResultContainer refused = Container(2, nullptr, 0);
  EXPECT_EQ(serializer.SerializeToBuffer(&refused, kept), 0);
  EXPECT_EQ(kept, (std::vector<uint8_t>{'x', 'y'}));
}

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv and unsetenv may invalidate the
  // pointer getenv returned. A null value means the variable is unset for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that did not exist is removed again rather than left as an empty string, which the
  // serializer treats differently from unset.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The record always comes from seed 5, so differences between calls stem from the serializer's
// settings or the environment. Without an "Info" element the list is empty.
std::vector<std::string> InfoNames(const XmlSerializerInternal& serializer) {
  Arena arena;
  Gen gen(arena, 5);
  const auto parsed = Parse(XmlOf(serializer, Status(gen)));
  return ChildNames(At(parsed->section, "Info"));
}

TEST(XmlSerializer, SectionHeadIsPageIndexAloneWithoutInfo) {
  Arena arena;
  Gen gen(arena, 5);
  XmlSerializerInternal serializer;
  // Values alone do not bring up "Info"; SetWriteInfo is deliberately not called here.
  serializer.SetTransactionId("abc").SetSdkVersion(u"1.0");
  const auto parsed = Parse(XmlOf(serializer, MainDocument(gen)));
  EXPECT_EQ(ChildNames(parsed->section).front(), "PageIndex");
  EXPECT_EQ(At(parsed->section, "Info"), nullptr);
}

TEST(XmlSerializer, InfoHoldsSystemDataUnlessTheEnvironmentSaysNo) {
  XmlSerializerInternal serializer;
  serializer.SetWriteInfo(true)
      .SetTransactionId("0123abcd")
      .SetSdkVersion(u"7.2.1")
      .SetVersion(u"Reader \u00e9dition")
      .SetDeviceType(u"Desk reader")
      .SetDeviceNumber("0x0000002A")
      .SetDeviceLabelSerialNumber("SN-77");
  const std::vector<std::string> all{"DateTime", "ComputerName", "UserName", "TransactionID"};
  struct EnvCase {
    const char* value;
    bool systemData;
  };
  // Unset counts as yes, but set and empty counts as no. The first entry spells out its type so
  // that the element type of the list can be deduced.
  for (EnvCase env : {EnvCase{nullptr, true}, {"ON", true}, {"true", true}, {"1", true}, {"0", false},
                      {"", false}, {"yes", false}}) {
    SCOPED_TRACE(env.value ? std::string("TAVRIN_RETURN_SYSTEMINFO=") + env.value : "unset");
    ScopedEnv scoped("TAVRIN_RETURN_SYSTEMINFO", env.value);
    // The serializer was built before the loop, so the cases can differ only if the variable is
    // read after construction.
    std::vector<std::string> names = InfoNames(serializer);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "DateTime");
    EXPECT_EQ(names[1], "TransactionID");
    if (!env.systemData) {
      // Switching system data off also drops the versions and device fields, although all of them
      // were set above.
      EXPECT_EQ(names.size(), 2u);
      continue;
    }
    // The machine and user names are left out only when they cannot be read.
    std::vector<std::string> tail(names.begin() + 2, names.end());
    // Each check looks only at the front, so the order matters: with UserName ahead of
    // ComputerName, the latter would remain and the comparison below would fail.
    if (!tail.empty() && tail.front() == "ComputerName") tail.erase(tail.begin());
    if (!tail.empty() && tail.front() == "UserName") tail.erase(tail.begin());
    EXPECT_EQ(tail, (std::vector<std::string>{"SDKVersion", "Version", "DeviceType", "DeviceNumber",
                                              "DeviceLabelSerialNumber"}));
  }
}

TEST(XmlSerializer, InfoValuesAndOptionalTexts) {
  ScopedEnv scoped("TAVRIN_RETURN_SYSTEMINFO", nullptr);
  XmlSerializerInternal serializer;
  serializer.SetWriteInfo(true).SetVersion(u"Reader \u00e9dition").SetDeviceNumber("0x0000002A");
  Arena arena;
  Gen gen(arena, 5);
  const auto parsed = Parse(XmlOf(serializer, Status(gen)));
  const tinyxml2::XMLElement* info = At(parsed->section, "Info");
  ASSERT_NE(info, nullptr);
  // Milliseconds are always 000.
  EXPECT_TRUE(std::regex_match(TextAt(info, "DateTime"),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.000)")))
      << TextAt(info, "DateTime");
  // The literal is split because a hex escape takes every hex digit that follows, and the "d" of
  // "dition" is one.
  EXPECT_EQ(TextAt(info, "Version"), "Reader \xC3\xA9" "dition");
  EXPECT_EQ(TextAt(info, "DeviceNumber"), "0x0000002A");
  // Empty optional texts are left out; SDKVersion and DeviceType always stay.
  EXPECT_EQ(At(info, "TransactionID"), nullptr);
  EXPECT_EQ(At(info, "DeviceLabelSerialNumber"), nullptr);
  // An empty string means the element is there without text; an absent one would give "<missing>".
  EXPECT_EQ(TextAt(info, "SDKVersion"), "");
  EXPECT_EQ(TextAt(info, "DeviceType"), "");
}

TEST(XmlSerializer, ChosenCandidateListsTheMainDocumentsChildren) {
  Arena arena;
  Gen gen(arena, 11);
  const TResultContainer candidate = ChosenCandidate(gen);
  TChildDocument children[2] = {{501, 1}, {502, 0}};
  TMainDocumentInfo info{500, 2, children};
  XmlSerializerInternal serializer;
  serializer.SetMainDocumentInfo(&info);
  const auto parsed = Parse(XmlOf(serializer, candidate));
  const tinyxml2::XMLElement* body = At(parsed->section, "Document_Candidate");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ChildNames(body).back(), "ChildDocuments");
  const tinyxml2::XMLElement* list = body->FirstChildElement("ChildDocuments");
  EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"ChildCount", "ChildDocInfo", "ChildDocInfo"}));
  // At takes the first element of each name, so this reads child 501, while LastChildElement below
  // reaches 502, whose second value is 0.
  EXPECT_EQ(TextAt(list, "ChildDocInfo/ChildID"), "501");
  EXPECT_EQ(TextAt(list->LastChildElement(), "ChildProcessed"), "0");
}

}  // namespace
