// Steps that finish the merged field list of a run: virtual fields made of
// other fields, composite fields of the document description, full names
// split by the MRZ names, Latin values of CJK names, the MRZ names split
// into first to last names and the letter case of the values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lex/LexData.h"

class CLex;
namespace common::container {
class RclHolder;
}

namespace Lex {

// Slot of a source in the four-source records: 0 MRZ, 1 chip, 2 visual,
// 3 barcode; -1 for any other result type.
int32_t mergedSlotOf(int32_t kind);
// The first merged record of the word, or null.
FieldSourceValues* findMergedRecord(LexDataMT& data, int32_t word);

// "[25:{8} {9}],[26-1049:{10}]" -> definitions by word (LCID high, type
// low); the first item of a key wins.
std::map<int32_t, std::string> parseAssembledFields(const std::string& text);
// "{8}, {9}" -> (word, text after the reference up to the next one); empty
// when a reference is malformed.
std::vector<std::pair<int32_t, std::string>> parseCompositeDefinition(const std::string& definition);

// True for the right-to-left LCIDs whose names are never split.
bool isRightToLeftLcid(int32_t lcid);

namespace process::loadField {
// 0, or -1 when the virtual-field table is empty or has no base (LCID 0)
// definitions.
int32_t createResultVirtualFields(CLex& module, LexFieldList& list);
void assembleCompositeFields(CLex& module, common::container::RclHolder& holder, LexFieldList& list);
void splitFullNames(CLex& module);
void transliterateNoICAO(CLex& module);
void splitNames(CLex& module);
}  // namespace process::loadField

void convertResultCase(CLex& module);

}  // namespace Lex
