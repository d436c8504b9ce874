// Utilities of the chip reader: text and time texts, paths and file tests,
// certificate-folder scans, Base64 and hexadecimal text, deflate, random
// bytes, C40 pairs, display names of object identifiers and of the chip
// library's result codes.
//
// Paths are wide texts; "\" and "/" both separate folders, and every call to
// the file system goes through SlashPath.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_string_list.h"

typedef struct evp_md_st EVP_MD;

// Set by writers that want object identifiers shown bare (this thread only).
inline thread_local bool RFIDBareOidText = false;

// Per byte its printable form ('.' outside 32..126) and its "%02X " text, in
// 8-bit and wide form; the hex texts and the chip log's dumps use it.
struct RFIDHexEntry {
  char printable;
  char16_t printableWide;
  char text[4];
  char16_t textWide[4];
};
extern const std::array<RFIDHexEntry, 256> RFIDLogHexTable;

namespace RFIDUtils {

// The name the lookups give when nothing matches.
extern const char16_t* const UnknownName;

// One entry of a code-name table.
struct CodeName {
  int32_t code;
  const char16_t* name;
};
struct CodeNameTable {
  uint64_t count;
  const CodeName* entries;
};

// --- Text ---
std::u16string ToWString(const std::string& utf8);
std::u16string ToWStringC(const char* utf8);
std::string ToUtf8String(const std::u16string& text);
// The low byte of every character of the range, for texts that are ASCII by
// construction.
std::string NarrowString(const char16_t* first, const char16_t* last);
std::u16string ToUpper(std::u16string text);
std::u16string ToLower(std::u16string text);
std::string ToUpperA(std::string text);
std::u16string IntToWText(int32_t value);
// Every byte a letter (upper case only when asked) or zero; empty is true.
bool IsLetters(const uint8_t* bytes, size_t length, bool upperOnly);
// Every byte one of "0123456789ABCDEF" or zero; empty is true.
bool IsHexDigits(const uint8_t* bytes, size_t length);
// The name of the first entry with the code, else UnknownName.
std::u16string NameByCode(int32_t code, const CodeNameTable* table);
// Index of the first equal string, 0xFFFFFFFF when absent.
uint32_t FindString(const std::vector<std::string>& list, const std::string& text);

// --- Time ---
// The performance counter: steady-clock ticks, and ticks per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();
// Local "dd-mm-yyyy hh:mm:ss" and "hh:mm:ss".
std::u16string DateTimeText();
std::u16string TimeText();
// Milliseconds between two counter values, truncated.
int32_t ElapsedMs(int64_t start, int64_t end);

// --- Paths and files ---
std::u16string IncludeTrailingBackslash(const std::u16string& path);
// Up to and including the last separator; empty without one.
std::u16string ExtractFilePath(const std::u16string& path);
// After the last separator, without the extension.
std::u16string ExtractFileName(const std::u16string& path);
std::u16string ChangeFileExt(const std::u16string& path, const std::u16string& extension);
// \ / : * ? " < > | each become '_'.
std::u16string CleanFileName(std::u16string name);
bool DirectoryExists(const std::u16string& path);
bool FileExists(const std::u16string& path);
// Creates the folder and its parents (owner-only access for new folders);
// true when the folder exists afterwards.
bool ForceDirectories(const std::u16string& path);
bool DeleteFileIfExists(const std::u16string& path);
// Appends the folder (with a trailing separator) and then each of its entries
// as a full path with forward slashes; returns the list's count.
uint32_t ListFolder(const std::u16string& folder, TRFIDStringList& list);
// Appends every file directly in the folder whose name matches the mask
// ("*" and "?" wildcards, any case); returns the list's count.
uint32_t FindFiles(const std::u16string& folder, const std::u16string& mask, TRFIDStringList& list);

// --- Encodings and data ---
std::string Base64Encode(const uint8_t* bytes, size_t length);
// Decodes with a 64-character alphabet, skipping characters outside it.
// `*size` always receives the decoded count; the bytes are copied only when
// `out` is given and `*size` was at least that count. False for empty text.
bool Base64Decode(const std::string& text, uint8_t* out, uint32_t* size, const char* alphabet);
bool Base64DecodeStd(const std::string& text, uint8_t* out, uint32_t* size);
// "00 AB ..." (upper case, single spaces).
std::u16string BytesToHexText(const uint8_t* bytes, size_t length);
// Ten hexadecimal digits; empty for null.
std::u16string FiveBytesToHex(const uint8_t* bytes);
// zlib stream at level 9; empty for no input or on failure.
std::string Deflate(const uint8_t* bytes, size_t length);
// `count` bytes from the cryptographically strong generator.
std::string RandomBytes(size_t count);
// Test seam: while set, RandomBytes takes its bytes from this source.
void SetRandomSourceForTesting(std::function<void(uint8_t*, size_t)> source);

// Decodes one C40 pair (ISO/IEC 16022 packing, as in visible digital seals)
// and appends its characters to `text`. A first octet 254 carries one raw
// character (second octet minus one). Otherwise the pair holds three values
// of 0..39: 3 is a space, 4..13 the digits, 14..39 the capital letters; any
// other value (the shifts 0..2, or above 39) ends the pair. Returns true when
// the text ends here (a raw character or a value that is no character), false
// after three characters, when more pairs may follow.
inline bool DecodeC40Pair(uint8_t a, uint8_t b, std::string& text) {
  if (a == 254) {
    text.push_back(static_cast<char>(b - 1));
    return true;
  }
  const int v = 256 * a + b - 1;
  const int values[3] = {v / 1600, (v / 40) % 40, v % 40};
  for (int c : values) {
    if (c == 3)
      text.push_back(' ');
    else if (c >= 4 && c <= 13)
      text.push_back(static_cast<char>('0' + c - 4));
    else if (c >= 14 && c <= 39)
      text.push_back(static_cast<char>('A' + c - 14));
    else
      return true;
  }
  return false;
}

// --- Object identifiers ---
std::u16string OidToName(const char* oid);
// "name (oid)" for the result writers; the OID alone while RFIDBareOidText
// is set; empty for null.
std::u16string OidDisplayText(const char* oid);
// Number of rows of the display-name table.
size_t OidTableSize();

// --- Result codes ---
// The name of a result or notification code of the chip library
// ("<Unknown>" when the vocabulary has no such code). `isStatus` selects the
// status names (1) or the notification names (0) where a code has both.
std::u16string CodeToName(uint32_t code, int isStatus = 1);

// The four vocabularies of the chip library.
enum class RFIDVocabulary { ChipResults, Commands, AsnDecodingErrors, AsnUniversalTypes };
// The name of the code in the vocabulary, "<Unknown>" when it has none. With
// `fallback`, a chip result code without a name is looked up again with its
// low 16 bits cleared and then with its low 4 bits cleared.
void CodeToName(std::u16string& out, uint32_t code, RFIDVocabulary vocabulary, bool fallback);
size_t VocabularySize(RFIDVocabulary vocabulary);

// --- Known chip files ---
struct FileDescription {
  int32_t applicationKind;  // 0 master file, 1 passport, 2 eID
  uint8_t shortFileId;
  uint8_t identifier[2];
  uint8_t identifierLength;
  const char16_t* name;
  int32_t fileType;
};
// The known file of that application kind with exactly these identifier
// bytes, or null.
const FileDescription* FindFileDescription(const uint8_t* id, uint32_t idLength, int32_t applicationKind);
// The personal-data file types of the passport application.
bool IsPersonalDataFileType(int32_t fileType);

// --- Digests, algorithm sets and PEM blocks ---
// The digest method of a hash OID (SHA-1, SHA-224, SHA-256, SHA-384,
// SHA-512); null for any other text and for null.
const EVP_MD* DigestByOid(const char* oid);
// With a null method nothing happens. Otherwise `*size` (capacity in) gets
// the digest size, and the digest is written when data, output and capacity
// allow; `*size` then holds the bytes written.
void ComputeDigest(const EVP_MD* method, const uint8_t* data, size_t length, uint8_t* out, uint32_t* size);
// A block holding the digest: the head {length, pointer to the bytes that
// follow it}; free it with std::free. Null for no data or an unknown hash.
struct DigestBlock {
  uint64_t length;
  uint8_t* bytes;
};
DigestBlock* DigestOfData(const char* hashOid, const uint8_t* data, size_t length);
bool IsDigestAlgorithm(const char* oid);
bool IsRsaAlgorithm(const char* oid);
bool IsEcdsaAlgorithm(const char* oid);
bool IsSignatureAlgorithm(const char* oid);
// True when the marker occurs and what follows it decodes to some bytes.
bool HasPemBlock(const char* text, size_t length, const char* marker);
// Decodes every Base64 block that follows the marker (up to "-----END" or
// the end of the text) and appends it; true when the list is not empty.
bool ReadPemBlocks(const uint8_t* bytes, size_t length, const char* marker, std::vector<std::string>& blocks);

}  // namespace RFIDUtils
