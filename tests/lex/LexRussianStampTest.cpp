// Registration stamp and Belarusian place-of-birth parsers.
#include <gtest/gtest.h>

#include "common/text/UtfConvert.h"
#include "lex/rules/LexRussianStamp.h"

namespace {

std::u16string stampText(const char* text) { return UncheckedUtf8ToWStr(text); }

std::vector<std::u16string> words(std::initializer_list<const char*> list) {
  std::vector<std::u16string> out;
  for (const char* item : list) out.push_back(stampText(item));
  return out;
}

// Keyword lists as LexTranslate.json gives them (a test fixture).
LexDataJson stampLists() {
  LexDataJson config;
  config.translateTablesRead = true;
  config.russiaStamp["dates"] = words({"МАР", "ЯНВ"});
  config.russiaStamp["region"] = words({"ОБЛ."});
  config.russiaStamp["city"] = words({"Г."});
  config.russiaStamp["district"] = words({"Р-Н"});
  config.russiaStamp["village"] = words({"ПОС."});
  config.russiaStamp["street"] = words({"УЛ.", "ПЕР"});
  config.russiaStamp["house"] = words({"Д."});
  config.russiaStamp["building"] = words({"КОРП."});
  config.russiaStamp["flat"] = words({"КВ."});
  for (const auto& [name, list] : config.russiaStamp)
    config.russiaStampAll.insert(config.russiaStampAll.end(), list.begin(), list.end());
  config.placeOfBirthBelarus["country"] = words({"РЕСП."});
  config.placeOfBirthBelarus["region"] = words({"ОБЛ."});
  config.placeOfBirthBelarus["city"] = words({"Г."});
  config.placeOfBirthBelarus["district"] = words({"Р-Н"});
  config.placeOfBirthBelarus["village"] = words({"Д."});
  for (const auto& [name, list] : config.placeOfBirthBelarus)
    config.placeOfBirthBelarusAll.insert(config.placeOfBirthBelarusAll.end(), list.begin(), list.end());
  return config;
}

LexFieldTable tableWith(int32_t fieldType, const char* text) {
  LexFieldTable table;
  table.emplace_back();
  table.back().fieldType = MakeFieldTypeWord(fieldType, 1049);
  table.back().appendValue(17, 0, nullptr).text = stampText(text);
  return table;
}

std::map<int32_t, std::string> outputs(const LexFieldTable& table) {
  std::map<int32_t, std::string> out;
  for (size_t i = 1; i < table.size(); ++i) {
    EXPECT_EQ(LcidOfWord(table[i].fieldType), 1049);
    EXPECT_EQ(table[i].values.size(), 1u);
    if (table[i].values.empty()) continue;
    EXPECT_EQ(table[i].values[0].containerType, 17);
    out[FieldTypeOfWord(table[i].fieldType)] = UncheckedWStrToUtf8(table[i].values[0].text);
  }
  return out;
}

LexDataMT& runWith(LexDataMT& data, const char* rule) {
  data.customRules[rule].append(MakeFieldTypeWord(50, 1049));
  return data;
}

TEST(LexRussianStamp, Keywords) {
  struct Case {
    const char* text;
    std::initializer_list<const char*> list;
    int32_t position;
    const char* found;
  };
  const Case cases[] = {
      {"Г. МОСКВА", {"Г."}, 0, "Г."},
      {"УЛ ЛЕНИНА", {"УЛ"}, 0, "УЛ"},
      {"УЛИЦА", {"УЛ", "УЛИЦА"}, -1, "УЛ"},  // the short keyword stops the search
      {"ДОМ 5", {"КВ", "ДОМ"}, 0, "ДОМ"},
      {"А УЛ", {"УЛ"}, -1, "УЛ"},             // ends at the last character
      {"А УЛ,", {"УЛ"}, -1, "УЛ"},            // ends at the second-last character
      {"А УЛ, Б", {"УЛ"}, 2, "УЛ"},
      {"НЕТ", {"Г."}, -1, ""},
  };
  for (const Case& c : cases) {
    std::u16string found;
    EXPECT_EQ(Lex::findKeyword(stampText(c.text), words(c.list), found), c.position) << c.text;
    EXPECT_EQ(UncheckedWStrToUtf8(found), c.found) << c.text;
  }
}

TEST(LexRussianStamp, StoredParts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Г.: МОСКВА, ", "МОСКВА"}, {" .-МОСКВА", "МОСКВА"}, {"КВ:5", "КВ:5"}, {" , ", ""}, {"A:B", "A:B"}};
  for (const auto& [text, stored] : cases) {
    LexFieldTable table;
    Lex::storeAddressPart(table, 77, stampText(text));
    if (*stored == '\0') {
      EXPECT_TRUE(table.empty()) << text;
      continue;
    }
    ASSERT_EQ(table.size(), 1u) << text;
    EXPECT_EQ(table[0].fieldType, MakeFieldTypeWord(77, 1049));
    EXPECT_EQ(UncheckedWStrToUtf8(table[0].values[0].text), stored) << text;
    Lex::storeAddressPart(table, 77, stampText("ДРУГОЙ"));
    EXPECT_EQ(table.size(), 1u) << "the first text wins";
  }
}

TEST(LexRussianStamp, Stamps) {
  struct Case {
    const char* label;
    const char* text;
    std::map<int32_t, std::string> expected;
  };
  const Case cases[] = {
      {"one line", "г. Москва", {}},
      {"full stamp",
       "ЗАРЕГИСТРИРОВАН^12 мар 2005^московская обл.^г. Химки^ул. Ленина^д. 5 корп. 2 кв. 17^"
       "УФМС России по Московской обл.^в г. Химки^500-077",
       {{70, "12 МАР 2005"},
        {65, "МОСКОВСКАЯ ОБЛ."},
        {77, "ХИМКИ"},
        {76, "ЛЕНИНА"},
        {67, "5"},
        {66, "2"},
        {68, "17"},
        {73, "500-077"},
        {24, "УФМС РОССИИ ПО МОСКОВСКОЙ ОБЛ. В Г. ХИМКИ"}}},
      {"second date line goes on", "1 мар 2005^1 янв 2006 пос. Лесной^х^у",
       {{70, "1 МАР 2005"}, {77, "1 ЯНВ 2006 ПОС. ЛЕСНОЙ Х"}}},
      {"date keyword at the start", "мар 2005^г. Тверь^х", {{77, "ТВЕРЬ"}}},
      {"region after city", "1 мар 2005^г. Тверь^тверская обл.", {{70, "1 МАР 2005"}, {77, "ТВЕРЬ"}}},
      {"lane prefix of a longer word", "1 мар 2005^г. Тверь^в перово д. 3",
       {{70, "1 МАР 2005"}, {77, "ТВЕРЬ"}, {67, "В ПЕРОВО  3"}}},
      {"lane and a continuation line", "1 мар 2005^пер. Тихий^х^у", {{70, "1 МАР 2005"}, {76, "ТИХИЙ Х"}}},
  };
  for (const Case& c : cases) {
    LexDataJson config = stampLists();
    LexDataMT data;
    LexFieldTable table = tableWith(50, c.text);
    Lex::parseRussianStamp(table, config, runWith(data, "RUS_STAMP"));
    EXPECT_EQ(outputs(table), c.expected) << c.label;
  }
  // Without the rule name nothing happens.
  LexDataJson config = stampLists();
  LexDataMT data;
  LexFieldTable table = tableWith(50, "1 мар 2005^г. Тверь");
  Lex::parseRussianStamp(table, config, data);
  EXPECT_EQ(table.size(), 1u);
}

TEST(LexRussianStamp, PlacesOfBirth) {
  struct Case {
    const char* text;
    std::map<int32_t, std::string> expected;
  };
  const Case cases[] = {
      {"Г. А", {}},
      {"МИНСКАЯ ОБЛ. Г. БОРИСОВ", {{262, "МИНСКАЯ ОБЛ."}, {261, "Г. БОРИСОВ"}}},
      {"РЕСП. БЕЛАРУСЬ, МИНСКАЯ ОБЛ., Р-Н СМОЛЕВИЧСКИЙ, Д. ЖОДИНО",
       {{263, "РЕСП. БЕЛАРУСЬ"}, {262, "МИНСКАЯ ОБЛ."}, {74, "Р-Н СМОЛЕВИЧСКИЙ"}, {261, "Д. ЖОДИНО"}}},
      {"БЕЗ КЛЮЧА, ЕЩЕ/ГОМЕЛЬ", {{261, "ГОМЕЛЬ"}}},
      {"МИНСКАЯ^ОБЛ.", {{262, "МИНСКАЯ ОБЛ."}}},
  };
  for (const Case& c : cases) {
    LexDataJson config = stampLists();
    LexDataMT data;
    LexFieldTable table = tableWith(6, c.text);
    Lex::splitPlaceOfBirthBlr(table, config, runWith(data, "CONV_FT6_BLR"));
    EXPECT_EQ(outputs(table), c.expected) << c.text;
  }
}

}  // namespace
