/*
 * Checks how JSON descriptions of text fields become fixed-size C structures. Most tests pass a
 * JSON text through two helpers, one to parse it and one to fill a zeroed description, and then
 * look at single members, defaults and the result that says whether a filter dropped the field.
 * The last tests read a whole document: the fields that pass are packed into an array owned by the
 * document, which can then be moved by layer offsets and cleared.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstring>
#include <string>

#include "dochelpers/fields/cdoc_info.h"
#include "dochelpers/fields/field_description.h"
#include "results/record_memory.h"

namespace {

// The input is strict test data, so a parse error counts as a test failure. EXPECT does not stop
// the helper, and the value is returned even then.
Json::Value parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
  return value;
}

// Returns the description whether or not the field was dropped; the parser's own result goes out
// through "dropped" when the caller gives a place for it.
TextFieldDescription read(const std::string& json, const TextFieldFilter* filter = nullptr, bool required = false,
                          bool* dropped = nullptr) {
  TextFieldDescription d;
  // Members the parser leaves alone then read as 0, which the checks of unset members rely on.
  std::memset(&d, 0, sizeof d);
  const bool result = ParseTextFieldDescription(parse(json), d, filter, required);
  if (dropped != nullptr) *dropped = result;
  return d;
}

TEST(FieldDescriptionTest, MembersAndDefaults) {
  const TextFieldDescription d = read(R"({
    "fieldType": 25, "lcid": 1049, "caption": "Surname", "lightType": 128, "number": 7,
    "relRect": "100000000,200000000,300000000,400000000", "mask": "{TEXT}",
    "inComparison": 1, "outputCase": 2, "vocabularies": {"3": {}, "12": {}},
    "fontLayer": 2, "inclined": 1, "longSpaces": 10, "fontType": 4, "varHeight": 1, "h": 50000000,
    "orientation": 90, "mirror": 1, "colorType": 3, "medianFilter": true, "blur": 1, "sharpness": 2,
    "brightness": 3, "contrast": 4, "linesFilter": 1, "autoSwitchIrToWhite": 1, "irToWhiteThreshold": 30,
    "layer": 1, "negative": 1})");
  EXPECT_EQ(d.wFieldType, 25);
  EXPECT_EQ(d.wLCID, 1049);
  EXPECT_STREQ(d.m_pName, "Surname");
  EXPECT_EQ(d.m_lightType, 128u);
  EXPECT_EQ(d.docID, 7);
  EXPECT_EQ(d.status, 1);
  // Coordinates given as text are in units of one billionth: 100000000 becomes 0.1 and 400000000
  // becomes 0.4.
  EXPECT_FLOAT_EQ(d.m_RelRegion.left, 0.1f);
  EXPECT_FLOAT_EQ(d.m_RelRegion.bottom, 0.4f);
  // The DNN flag is added when "useDNN" is absent, so even an empty description gets a mask.
  EXPECT_STREQ(d.m_Mask, "{_@DNN@}{TEXT}");
  EXPECT_EQ(d.InComparison, 1);
  EXPECT_EQ(d.postProcessing, 2);
  ASSERT_EQ(d.m_VocCount, 2u);
  // The ids are the member names 3 and 12. Their sum holds in either order, which matters because
  // JsonCpp sorts names as strings and puts "12" before "3".
  EXPECT_EQ(d.m_VocIDList[0] + d.m_VocIDList[1], 15u);
  EXPECT_EQ(d.m_Font.m_layer, 2);
  EXPECT_EQ(d.m_Font.m_LCID, 1049);
  EXPECT_EQ(d.m_Font.m_Incline, 1);
  EXPECT_EQ(d.m_Font.m_LongSpace, 10);
  EXPECT_EQ(d.m_Font.m_Type, 4);
  EXPECT_EQ(d.m_Font.m_VarHeight, 1);
  EXPECT_FLOAT_EQ(d.m_Font.m_HeightRel, 0.05f);
  EXPECT_FLOAT_EQ(d.m_ProcParams.Orientation, 90.0f);
  EXPECT_EQ(d.m_ProcParams.Mirror_flip, 1u);
  EXPECT_EQ(d.m_ProcParams.TypeResultColor, 3u);
  EXPECT_EQ(d.m_ProcParams.Median_Execute, 1u);
  EXPECT_EQ(d.m_ProcParams.Blur_Level, 1u);
  EXPECT_EQ(d.m_ProcParams.Sharpness_Level, 2u);
  EXPECT_EQ(d.m_ProcParams.brightness, 3u);
  EXPECT_EQ(d.m_ProcParams.contrast, 4u);
  EXPECT_EQ(d.m_ProcParams.RemoveLines, 1);
  EXPECT_EQ(d.m_ProcParams.AutoSwitchIRtoWHITE, 1);
  EXPECT_EQ(d.m_ProcParams.IRtoWHITEThreshold, 30);
  EXPECT_EQ(d.m_ProcParams.Layer, 1u);
  // The JSON states "negative" and the member states the opposite, so 1 becomes 0 here, and a
  // missing entry gives 1 below.
  EXPECT_EQ(d.m_ProcParams.Positive, 0u);
  EXPECT_EQ(d.m_Font.m_emptyFieldToResult, 0);

  const TextFieldDescription empty = read("{}");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.m_ProcParams.Positive, 1u);
  EXPECT_STREQ(empty.m_Mask, "{_@DNN@}");
  EXPECT_EQ(empty.postProcessing, 0);
  EXPECT_EQ(empty.m_RelRegion.left, 0.0f);
  // The default of 1 applies only when "status" is absent; a given 0 is kept.
  EXPECT_EQ(read(R"({"status": 0})").status, 0);
}

TEST(FieldDescriptionTest, MaskFlags) {
  EXPECT_STREQ(read(R"({"mask": "DD", "useDNN": false})").m_Mask, "DD");
  EXPECT_STREQ(read(R"({"mask": "DD", "useDNN": false, "removeBackground": true})").m_Mask, "{_@CBR@}DD");
  // The flags come out in a fixed order, not in the order of the JSON members.
  EXPECT_STREQ(read(R"({"mask": "DD", "removeBackground": true, "removeValue": true, "lowContrastText": true})")
                   .m_Mask,
               "{_@LCT,FRV,DNN,CBR@}DD");
  // A mask that already opens with a flag block gets the new flag merged in front, DNN before BC,
  // and no second block.
  EXPECT_STREQ(read(R"({"mask": "{_@BC@}DD"})").m_Mask, "{_@DNN,BC@}DD");
  // A long mask is cut to fit its member.
  const std::string longMask(400, 'D');
  const TextFieldDescription cut = read("{\"useDNN\": false, \"mask\": \"" + longMask + "\"}");
  // The member holds 255 characters and the terminator. Switching DNN off keeps the prefix from
  // taking part of that room.
  EXPECT_EQ(std::strlen(cut.m_Mask), 255u);
}

TEST(FieldDescriptionTest, HeightFromRectangle) {
  // The height is the distance between the second and fourth numbers, 0.4 and 0.1, and comes out
  // positive although the second is larger.
  EXPECT_FLOAT_EQ(read(R"({"heightRect": "0,400000000,0,100000000"})").m_Font.m_HeightRel, 0.3f);
  EXPECT_FLOAT_EQ(read(R"({"heightRect": {"top": 0.1, "bottom": 0.25}})").m_Font.m_HeightRel, 0.15f);
  // Text with fewer than four numbers gives no height, not a partial result.
  EXPECT_EQ(read(R"({"heightRect": "1,2,3"})").m_Font.m_HeightRel, 0.0f);
}

TEST(FieldDescriptionTest, Alphabets) {
  // Here the member name decides both the slot and the text. 67 fills slot 0 with the capital
  // letters whatever value is given, and 83 goes to slot 3 while slot 1 stays empty, so the slots
  // are not packed.
  const TextFieldDescription object = read(R"({"alphabet": {"67": "anything", "83": "<-", "99": ""}})");
  EXPECT_EQ(object.m_Alphabet.Parts[0].apName, 67u);
  EXPECT_STREQ(object.m_Alphabet.Parts[0].apValues, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(object.m_Alphabet.Parts[1].apName, 0u);
  EXPECT_EQ(object.m_Alphabet.Parts[3].apName, 83u);
  EXPECT_STREQ(object.m_Alphabet.Parts[3].apValues, "-<");

  // The array form keeps the given values, and an inactive entry leaves its slot unnamed.
  const TextFieldDescription array = read(
      R"({"alphabet": [{"isActive": true, "type": 5, "values": "b"}, {"isActive": false, "type": 68, "values": "1"}]})");
  EXPECT_EQ(array.m_Alphabet.Parts[0].apName, 5u);
  EXPECT_STREQ(array.m_Alphabet.Parts[0].apValues, "b");
  EXPECT_EQ(array.m_Alphabet.Parts[2].apName, 0u);
}

TEST(FieldDescriptionTest, Filters) {
  struct Case {
    const char* json;
    TextFieldFilter filter;
    bool dropped;
  };
  // The first two filter numbers are a document number and a status mask, with -1 for no limit.
  // Mask 1 keeps status 3 (3 & 1 is 1) and drops status 2 (2 & 1 is 0). The third flag selects MLI
  // fields alone, so a plain field is dropped under it. The fourth lets security fields with light
  // 128 through; with light 6 they pass anyway.
  const Case cases[] = {
      {R"({"isForMLI": true})", {}, true},
      {R"({"isForMLI": true})", {-1, -1, true, false}, false},
      {R"({})", {-1, -1, true, false}, true},
      {R"({"lightType": 128, "isForSecurity": true})", {}, true},
      {R"({"lightType": 128, "isForSecurity": true})", {-1, -1, false, true}, false},
      {R"({"lightType": 6, "isForSecurity": true})", {}, false},
      {R"({"number": 3})", {4, -1, false, false}, true},
      {R"({"number": 4})", {4, -1, false, false}, false},
      {R"({"status": 2})", {-1, 1, false, false}, true},
      {R"({"status": 3})", {-1, 1, false, false}, false},
  };
  for (const Case& c : cases) {
    bool dropped = false;
    read(c.json, &c.filter, false, &dropped);
    EXPECT_EQ(dropped, c.dropped) << c.json;
  }
  // Starts as true so that the check proves the parser's answer was stored. Without a filter
  // nothing is dropped, not even an MLI field.
  bool dropped = true;
  read(R"({"isForMLI": true})", nullptr, false, &dropped);
  EXPECT_FALSE(dropped);
}

TEST(FieldDescriptionTest, EmptyFieldToResult) {
  EXPECT_EQ(read("{}", nullptr, true).m_Font.m_emptyFieldToResult, 1);
  EXPECT_EQ(read(R"({"optional": true})", nullptr, true).m_Font.m_emptyFieldToResult, 0);
  // A required field reports its empty result unless it is optional, and the security flag cancels
  // that exception.
  EXPECT_EQ(read(R"({"optional": true, "isForSecurity": true})", nullptr, true).m_Font.m_emptyFieldToResult, 1);
  EXPECT_EQ(read("{}", nullptr, false).m_Font.m_emptyFieldToResult, 0);
}

TEST(FieldDescriptionTest, WrongTypesRaise) {
  // JsonCpp does not turn text into a number or an array into text, and the parser lets its
  // exception reach the caller.
  EXPECT_THROW(read(R"({"fieldType": "25"})"), Json::LogicError);
  EXPECT_THROW(read(R"({"mask": [1]})"), Json::LogicError);
}

TEST(FieldDescriptionTest, DocumentFieldsAndTheCurrentDocument) {
  CDocInfo doc;
  doc.m_DocFormat = 3;
  const Json::Value json = parse(R"({"number": 643060834, "textRects": [
      {"fieldType": 1, "useDNN": false},
      {"fieldType": 2, "isForMLI": true},
      {"fieldType": 3, "layer": 1},
      {"fieldType": 4, "isForMLI": true}]})");
  const TextFieldFilter filter;
  EXPECT_EQ(ParseFieldTextRects(json, doc, &filter, false), 0);
  EXPECT_EQ(doc.m_DocID, 643060834);
  ASSERT_EQ(doc.m_nFields, 2);
  // Room is made for all four entries of the JSON, while m_nFields counts the two that were kept.
  // The third entry moves up into the place of the dropped second one.
  EXPECT_EQ(results::ArrayCount(doc.m_pFields), 4u);
  EXPECT_EQ(doc.m_pFields[0].wFieldType, 1);
  EXPECT_EQ(doc.m_pFields[1].wFieldType, 3);
  EXPECT_EQ(doc.m_pFields[2].wFieldType, 0);  // the dropped last field left nothing behind
  EXPECT_EQ(doc.GetField(1), &doc.m_pFields[1]);
  EXPECT_EQ(doc.GetField(-1), nullptr);
  // The limit is the count of kept fields, not the allocated size, so index 2 gives null although
  // that element exists.
  EXPECT_EQ(doc.GetField(2), nullptr);

  doc.m_pFields[0].m_Region = TRect{10, 20, 30, 40};
  doc.m_pFields[1].m_Region = TRect{10, 20, 30, 40};
  BindLayerOffset layers[2] = {{100, 100, {}}, {5, -3, {}}};
  BindLayerOffsetList none{0, layers};
  // A list with count 0 moves nothing, even though its pointer leads to valid offsets.
  doc.ApplyBindOffsets(&none);
  EXPECT_EQ(doc.m_pFields[1].m_Region.left, 10);
  BindLayerOffsetList list{2, layers};
  doc.ApplyBindOffsets(&list);
  EXPECT_EQ(doc.m_pFields[0].m_Region.left, 110);  // layer 0
  // The field's layer picks the offset {5, -3}. Both edges move by the same amount, 10 and 30 to
  // 15 and 35, 20 and 40 to 17 and 37, so the size stays.
  const TRect moved = doc.m_pFields[1].m_Region;   // layer 1
  EXPECT_EQ(moved.left, 15);
  EXPECT_EQ(moved.right, 35);
  EXPECT_EQ(moved.top, 17);
  EXPECT_EQ(moved.bottom, 37);
  doc.m_pFields[0].m_ProcParams.Layer = 7;  // outside the list
  // Layer 7 is not below the count of 2, so the field keeps the position it had from the call
  // before.
  doc.ApplyBindOffsets(&list);
  EXPECT_EQ(doc.m_pFields[0].m_Region.left, 110);
  doc.ApplyBindOffsets(nullptr);

  std::strcpy(doc.m_pDocName, "Card");
  // Handed over to the document; the test does not free it itself.
  doc.m_pFields[0].m_ParamsFieldPhoto = new TPhotoFieldParams{};
  // Clears the fields and the name, but the number and format of the document stay.
  doc.Clear();
  EXPECT_EQ(doc.m_pFields, nullptr);
  EXPECT_EQ(doc.m_nFields, 0);
  EXPECT_STREQ(doc.m_pDocName, "");
  EXPECT_EQ(doc.m_DocID, 643060834);
  EXPECT_EQ(doc.m_DocFormat, 3);
  // A second call finds no fields and must cope with the null pointer.
  doc.Clear();
  EXPECT_EQ(doc.m_pFields, nullptr);
}

// Without "textRects" the number is still read, and no array is allocated.
TEST(FieldDescriptionTest, NoTextRects) {
  CDocInfo doc;
  ParseFieldTextRects(parse(R"({"number": 5})"), doc, nullptr, false);
  EXPECT_EQ(doc.m_DocID, 5);
  EXPECT_EQ(doc.m_nFields, 0);
  EXPECT_EQ(doc.m_pFields, nullptr);
}

}  // namespace
