// The exact XML text of a small text result: element names, their order,
// the count attributes and the escaping of the printer.
#include <string>

#include <gtest/gtest.h>

#include "XmlTestSupport.h"
#include "results/records/text_result_records.h"

using namespace xml_test;

namespace {

// Builds one text result by hand, from the innermost record outwards so that each can point to
// those before it, and compares the whole printed document with a literal. Every list holds one
// entry, so each count attribute is 1. An added space, a renamed element or a changed order fails
// the comparison. The text then goes through xmllint, which needs to be on the path, to show that
// the escaping can be undone.
TEST(XmlTextResultGolden, SmallTextResultIsWrittenExactly) {
  // The apostrophe is printed as it is, while the ampersand and the angle brackets become
  // entities.
  char value[] = "O'NEIL & <SON>";
  char original[] = "ONEIL";
  char mrz[] = "MRZ";
  char visual[] = "VISUAL";
  char name[] = "Surname";
  char format[] = "dd.mm.yyyy";
  // Rectangles are given as left, top, right, bottom: this one prints left 10, top 20, right 18,
  // bottom 40.
  TTextSymbol symbol{79, TRect{10, 20, 18, 40}, 95};
  TTextFieldValue fieldValue{value, original, 1, mrz, 3, 0, TRect{10, 20, 110, 40}, TRFIDOrigin{}, 99, 1, &symbol};
  TTextValidity validity{mrz, 1};
  TTextComparison comparison{mrz, visual, 2};
  // The null after the 0 is the lcidName, which still prints as an empty element. Each list
  // pointer follows its count.
  TTextField field{25, name, 0, nullptr, 1, value, 1, &fieldValue, 1, 1, &validity, 2, 1, &comparison};
  TTextSource source{mrz, 3, 1};
  // Three different status values, 1, 2 and 0, so that swapped elements would show.
  TTextResult result{1, 2, 0, format, 1, &field, 1, &source};

  XmlSerializerInternal serializer;
  // The length covers only the top record; the nested ones are reached through its pointers.
  const std::string text = XmlOf(serializer, Container(36, &result, sizeof(result), 0));

  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--Tavrin Reader result file-->"
      "<TTextResult><PageIndex>0</PageIndex>"
      "<status>1</status><validityStatus>2</validityStatus><comparisonStatus>0</comparisonStatus>"
      "<dateFormat>dd.mm.yyyy</dateFormat>"
      "<fieldList fieldCount=\"1\"><TTextField>"
      "<fieldType>25</fieldType><fieldName>Surname</fieldName><lcid>0</lcid><lcidName/><status>1</status>"
      "<value>O'NEIL &amp; &lt;SON&gt;</value>"
      "<valueList valueCount=\"1\"><TTextFieldValue>"
      "<value>O'NEIL &amp; &lt;SON&gt;</value><originalValue>ONEIL</originalValue>"
      "<originalValidity>1</originalValidity><source>MRZ</source><containerType>3</containerType>"
      "<pageIndex>0</pageIndex>"
      "<fieldRect><left>10</left><top>20</top><right>110</right><bottom>40</bottom></fieldRect>"
      "<probability>99</probability>"
      "<originalSymbols originalSymbolsCount=\"1\"><TTextSymbol><code>79</code>"
      "<rect><left>10</left><top>20</top><right>18</right><bottom>40</bottom></rect>"
      "<probability>95</probability></TTextSymbol></originalSymbols>"
      "</TTextFieldValue></valueList>"
      "<validityStatus>1</validityStatus>"
      "<validityList validityCount=\"1\"><TTextValidity><source>MRZ</source><status>1</status></TTextValidity>"
      "</validityList>"
      "<comparisonStatus>2</comparisonStatus>"
      "<comparisonList comparisonCount=\"1\"><TTextComparison><sourceLeft>MRZ</sourceLeft>"
      "<sourceRight>VISUAL</sourceRight><status>2</status></TTextComparison></comparisonList>"
      "</TTextField></fieldList>"
      "<availableSourceList availableSourceCount=\"1\"><TTextSource><source>MRZ</source>"
      "<containerType>3</containerType><validityStatus>1</validityStatus></TTextSource></availableSourceList>"
      "</TTextResult>";
  EXPECT_EQ(text, expected);

  // libxml2 reads the escaped value back as it was.
  const CommandResult read = XPathText(text, "/TTextResult/fieldList/TTextField/value");
  EXPECT_EQ(read.status, 0) << read.output;
  // Trailing newlines of the command output are cut off. If nothing else was printed, npos + 1
  // wraps to 0 and an empty string is compared.
  EXPECT_EQ(read.output.substr(0, read.output.find_last_not_of('\n') + 1), "O'NEIL & <SON>");
}

}  // namespace
