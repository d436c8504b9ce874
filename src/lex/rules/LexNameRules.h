// Personal names cleaned and reshaped: titles into sex values, address
// prefixes removed, academic titles copied, second surnames glued on, and
// Russian patronymics split off; names split by letter case.
#pragma once

#include <utility>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// A leading title ("MR ", "MRS.", "GEB. " ...) off the values of the key,
// its sex letter added as a sex value.
void makeSexFromTitle(LexFieldTable& table, LexDataMT& runContext, int32_t key);
// "REMOVE_PREFIX": a leading "MS ", "MRS ", "DR " ... removed.
void removePrefix(LexFieldTable& table, LexDataMT& runContext);
// "ADD_TITLE": a leading academic title copied into ft_Academic_Title.
void addAcademicTitle(LexFieldTable& table, LexDataMT& runContext);
// "GLUE_NAMES": the visual second surname appended to the surname, the first
// surname kept in ft_First_Surname.
void glueNames(LexFieldTable& table, LexDataMT& runContext);
// "SPLIT_RUS_NAMES": a Russian patronymic off the given names.
void splitRussianNames(LexFieldTable& table, LexDataMT& runContext);
// "PARSE_CASE": surname and given names of one field told apart by case.
void parseCase(LexFieldTable& table, LexDataMT& runContext, const LexDataJson& lexData);
// (upper-case words, other words) of a text; initials after a given name stay
// with the given names.
std::pair<std::u16string, std::u16string> splitWordsByCase(const std::u16string& text, int32_t lcid);

}  // namespace Lex
