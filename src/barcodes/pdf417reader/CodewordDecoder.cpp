/*
 * Turns a grid of PDF417 edge codes into codewords, repairs them with Reed-Solomon correction and
 * expands them into typed byte segments, which are then joined, converted to UTF-8 or matched up
 * across the symbols of one file. decodeCodewords drives a reading: the row indicators give the
 * size and level, the grid is aligned and corrected, and decodeCompaction walks the data words.
 * The run decoders share their state through members: position moves along the words, while eci,
 * textSubMode and segmentCount carry over from one run to the next. Segments must be set out by
 * allocateSegments, or supplied by the caller's field, before decoding. Macro symbols are copied
 * into held after their decoding, and convertCompleteFiles consumes them once the fields are read.
 */
#include "barcodes/pdf417reader/CodewordDecoder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "barcodes/pdf417reader/ReedSolomon929.h"
#include "results/record_memory.h"

namespace pdf417reader {

namespace {

// Text sub-modes, kept in textSubMode. The alpha and punctuation values also serve in textRun as
// the table picked by a one-character shift.
constexpr int kTextAlpha = 0;
constexpr int kTextLower = 1;
constexpr int kTextMixed = 2;
constexpr int kTextPunct = 3;

// Indexed by half a codeword, 0 to 24, so 10 gives '&'. The values 25 to 29 are controls or the
// space, which textRun handles before it looks here.
constexpr char kMixed[25] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '&', '\r', '\t',
                             ',', ':', '#', '-', '.', '$', '/', '+', '%', '*', '=', '^'};
// Indexes 0 to 28. The value 29 has no character: in the latched punctuation mode it leads back to
// alpha.
constexpr char kPunct[29] = {';', '<', '>', '@', '[', '\\', ']', '_', '`', '~', '!', '\r', '\t', ',', ':',
                             '\n', '-', '.', '$', '/', '"', '|', '*', '(', ')', '?', '{', '}', '\''};

// Values outside 900 to 1000 do not end a run. A negative value or one above 1000 is therefore
// taken as an unread data word, and the run decoders put a fill in its place.
bool isModeCodeword(int v) { return v >= 900 && v <= 1000; }

// Character of `h` in the alpha table (shifted use), -1 for a control value.
int alphaChar(int h) { return h < 26 ? 'A' + h : (h == 26 ? ' ' : -1); }
int punctChar(int h) { return h < 29 ? kPunct[h] : -1; }

// The character set an ECI names, "" for one whose bytes stay as they are
// (binary, or a number without a set).
const char* eciCharset(int eci) {
  // Takes the plain ECI number. Segments store it plus one, so callers subtract 1 first: tag 27 is
  // ECI 26, UTF-8.
  switch (eci) {
    case 0: case 2: return "CP437";
    case 1: case 3: return "ISO-8859-1";
    case 4: return "ISO-8859-2";
    case 5: return "ISO-8859-3";
    case 6: return "ISO-8859-4";
    case 7: return "ISO-8859-5";
    case 8: return "ISO-8859-6";
    case 9: return "ISO-8859-7";
    case 10: return "ISO-8859-8";
    case 11: return "ISO-8859-9";
    case 12: return "ISO-8859-10";
    case 13: return "ISO-8859-11";
    case 15: return "ISO-8859-13";
    case 16: return "ISO-8859-14";
    case 17: return "ISO-8859-15";
    case 18: return "ISO-8859-16";
    case 20: return "SHIFT_JIS";
    case 21: return "CP1250";
    case 22: return "CP1251";
    case 23: return "CP1252";
    case 24: return "CP1256";
    case 25: return "UTF-16BE";
    case 26: return "UTF-8";
    case 27: case 170: return "ASCII";
    case 28: return "BIG5";
    case 29: return "GB18030";
    case 30: return "EUC-KR";
    default: return "";
  }
}

// The bytes converted from `charset` to UTF-8; a byte the set cannot map is
// kept as it is.
std::string toUtf8(const std::string& bytes, const char* charset) {
  // UTF-8 input is handed back without being checked, as are bytes with no character set.
  if (bytes.empty() || charset[0] == 0 || std::strcmp(charset, "UTF-8") == 0) return bytes;
  iconv_t cd = iconv_open("UTF-8", charset);
  // A set that iconv does not know leaves the bytes unconverted.
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  std::string out;
  // iconv wants a non-const input pointer, so it works on a copy.
  std::string in = bytes;
  char* src = in.data();
  size_t left = in.size();
  char buffer[1024];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    // Moves src and left past what it converted. When the buffer is full it stops with E2BIG, and
    // the next turn goes on from there with an empty buffer, so that case needs no repair.
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, size_t(dst - buffer));
    if (rc == size_t(-1) && errno != E2BIG) {
      // An invalid or cut sequence: keep the byte and go on after it.
      out.push_back(*src);
      ++src;
      --left;
    }
  }
  // Reached on every path after a successful open, as the loop has no early exit.
  iconv_close(cd);
  return out;
}

}  // namespace

PDF417Decoder& PDF417Decoder::instance() {
  // call_once covers the creation only. The one object is never deleted, and all its users share
  // the same decoding state, so a result has to be taken before the next decoding starts.
  static std::once_flag once;
  static PDF417Decoder* decoder = nullptr;
  std::call_once(once, [] { decoder = new PDF417Decoder(); });
  return *decoder;
}

PDF417Decoder::PDF417Decoder() {
  uint64_t p = 1;
  // Entry k becomes 9 to the power k. numericRun needs these because 900^k is 9^k * 100^k.
  for (auto& w : powersOfNine) {
    w = p;
    p *= 9;
  }
}

// True only for a field that still points at this decoder's modules. The sizes are tested as well
// because an emptied vector may keep its old data pointer after freeSegments.
bool PDF417Decoder::ownSegments(const TDocBarCodeField& field) const {
  return field.bcDataModule != nullptr && field.bcDataModule == modules_.data() &&
         modules_.size() == size_t(kSegmentCount) && buffers_.size() == size_t(kSegmentCount) * kSegmentBytes;
}

// Brings the buffers back to all zero by clearing each one only up to the most bytes written since
// the last clearing. That mark is the larger of writtenBytes_, saved when a segment is reopened,
// and the module's current length. It relies on put raising mLength with each byte.
void PDF417Decoder::clearWrittenBytes() {
  if (buffers_.size() != size_t(kSegmentCount) * kSegmentBytes) return;
  const bool modules = modules_.size() == size_t(kSegmentCount);
  for (size_t i = 0; i < size_t(kSegmentCount); ++i) {
    uint8_t* own = buffers_.data() + i * kSegmentBytes;
    int32_t written = writtenBytes_[i];
    // The length counts only while the module still points at its own buffer; otherwise it
    // describes other memory.
    if (modules && modules_[i].mData == own) written = std::max(written, modules_[i].mLength);
    // Keeps the memset inside this segment's share of the buffer, whatever length the module
    // holds.
    written = std::clamp(written, 0, kSegmentBytes);
    if (written > 0) std::memset(own, 0, size_t(written));
    writtenBytes_[i] = 0;
  }
}

void PDF417Decoder::allocateSegments() {
  // Clearing comes before the modules are reset below, because it reads their old lengths.
  if (buffers_.size() == size_t(kSegmentCount) * kSegmentBytes) {
    clearWrittenBytes();
  } else {
    buffers_.assign(size_t(kSegmentCount) * kSegmentBytes, 0);
    writtenBytes_.fill(0);
  }
  modules_.assign(kSegmentCount, TBarCodeModule{});
  for (int i = 0; i < kSegmentCount; ++i) modules_[size_t(i)].mData = buffers_.data() + size_t(i) * kSegmentBytes;
  result = TDocBarCodeField{};
  // result points into modules_, so it must be set again whenever the vector is refilled.
  result.bcDataModule = modules_.data();
}

void PDF417Decoder::freeSegments() {
  // The modules are emptied but keep their memory, and so do the buffers,
  // cleared back to 0: each reading pass sets out the segments again, and
  // 120 segments of 3096 bytes taken anew from the system (and given back)
  // cost more than clearing them.
  clearWrittenBytes();
  modules_.clear();
  // Drops the pointer into the modules just emptied. bcDataModule is null again until the next
  // allocateSegments.
  result = TDocBarCodeField{};
}

// Joins the data segments in order without any conversion. The bytes of a macro segment are a file
// id, not data, and are left out.
std::string PDF417Decoder::segmentBytes(const TDocBarCodeField& field) {
  std::string out;
  for (int i = 0; i < field.bcCountModule && field.bcDataModule; ++i) {
    const TBarCodeModule& m = field.bcDataModule[i];
    if (m.mType == kSegmentMacro) continue;
    if (m.mData && m.mLength > 0) out.append(reinterpret_cast<const char*>(m.mData), size_t(m.mLength));
  }
  return out;
}

// Without any ECI the bytes come back raw. As soon as one segment has a tag the whole result is
// UTF-8, so the untagged segments are converted too.
std::string PDF417Decoder::dataText(const TDocBarCodeField& decoded) {
  bool anyEci = false;
  for (int i = 0; i < decoded.bcCountModule && decoded.bcDataModule; ++i) {
    const TBarCodeModule& m = decoded.bcDataModule[i];
    // mReserved1 is the ECI tag in a data segment but the segment index in a macro segment, so
    // macro segments must not take part in this test.
    if (m.mType != kSegmentMacro && m.mReserved1 != 0) anyEci = true;
  }
  if (!anyEci) return segmentBytes(decoded);
  // Runs of segments under one ECI are converted together (a multi-byte
  // character may straddle a text and a byte segment).
  std::string out, run;
  int runEci = 0;
  auto flush = [&] {
    // Untagged data counts as ISO-8859-1 here: byte 0xE9 becomes 0xC3 0xA9. An empty run adds
    // nothing, which makes the first flush harmless.
    out += toUtf8(run, runEci == 0 ? "ISO-8859-1" : eciCharset(runEci - 1));
    run.clear();
  };
  for (int i = 0; i < decoded.bcCountModule && decoded.bcDataModule; ++i) {
    const TBarCodeModule& m = decoded.bcDataModule[i];
    if (m.mType == kSegmentMacro) continue;
    if (m.mReserved1 != runEci) {
      flush();
      runEci = m.mReserved1;
    }
    if (m.mData && m.mLength > 0) run.append(reinterpret_cast<const char*>(m.mData), size_t(m.mLength));
  }
  flush();
  return out;
}

// Packs a decoding into a field with its own memory: module 0 holds all the data, and module 1, if
// there is one, the macro block. The macro pointer refers into decoded after field is cleared, so
// the two must be different fields. With several macro blocks the last one counts.
int PDF417Decoder::mergeSegments(const TDocBarCodeField& decoded, TDocBarCodeField& field) {
  const TBarCodeModule* macro = nullptr;
  for (int i = 0; i < decoded.bcCountModule && decoded.bcDataModule; ++i)
    if (decoded.bcDataModule[i].mType == kSegmentMacro) macro = &decoded.bcDataModule[i];
  const std::string data = dataText(decoded);
  ClearDocBarCodeField(&field);
  // Empty data or more than 10000 bytes gives -1 and leaves the field cleared.
  if (data.empty() || data.size() > 10000) return -1;
  const size_t count = macro ? 2 : 1;
  field.bcDataModule = results::NewArray<TBarCodeModule>(count);
  field.bcCountModule = int32_t(count);
  field.bcDataModule[0].mLength = int32_t(data.size());
  field.bcDataModule[0].mData = results::NewBytes(data.data(), data.size());
  if (macro) {
    TBarCodeModule& m = field.bcDataModule[1];
    // The plain copy brings the segment index and last flag along, but also a pointer to the
    // decoder's buffer. The next line replaces that pointer with bytes the field owns.
    m = *macro;
    m.mData = macro->mLength > 0 ? results::NewBytes(macro->mData, size_t(macro->mLength)) : nullptr;
    if (!m.mData) m.mLength = 0;
  }
  return 0;
}

// Copies a decoding so that it outlives the decoder's buffers. Returns false for a symbol without
// a macro block, and out is then no usable segment. endEci uses the tag form, the ECI number plus
// one, with 0 for none.
bool PDF417Decoder::holdSegment(const TDocBarCodeField& decoded, int32_t endEci, HeldSegment& out) {
  out = HeldSegment{};
  bool macro = false;
  for (int i = 0; i < decoded.bcCountModule && decoded.bcDataModule; ++i) {
    const TBarCodeModule& m = decoded.bcDataModule[i];
    const std::string bytes = m.mData && m.mLength > 0
                                  ? std::string(reinterpret_cast<const char*>(m.mData), size_t(m.mLength))
                                  : std::string();
    if (m.mType == kSegmentMacro) {
      macro = true;
      out.fileId = bytes;
      out.index = m.mReserved1;
      out.last = m.mReserved2 != 0;
    } else {
      out.runs.emplace_back(m.mReserved1, bytes);
    }
  }
  if (!macro) return false;
  out.endEci = endEci;
  // The same text that mergeSegments puts in module 0, which lets convertCompleteFiles recognise
  // the field later.
  out.alone = dataText(decoded);
  return true;
}

// Gives one text per segment of a file whose symbols are in index order. An ECI stays in force
// from one symbol into the next, so the conversion has to see the file as a whole. Returns an
// empty list when there is no ECI at all, and the caller then leaves the fields alone.
std::vector<std::string> PDF417Decoder::fileTexts(const std::vector<HeldSegment>& ordered) {
  bool anyEci = false;
  for (const HeldSegment& s : ordered) {
    if (s.endEci != 0) anyEci = true;
    for (const auto& [tag, bytes] : s.runs)
      if (tag != 0) anyEci = true;
  }
  if (!anyEci) return {};
  // The data as pieces under the ECI in force for each, in file order.
  struct Piece {
    size_t segment;
    int32_t eci;
    std::string bytes;
  };
  std::vector<Piece> pieces;
  int32_t carried = 0;
  for (size_t k = 0; k < ordered.size(); ++k) {
    // An untagged run takes the ECI the earlier symbols ended with. If symbol 0 ends with tag 27,
    // a run with tag 0 in symbol 1 is read under 27.
    for (const auto& [tag, bytes] : ordered[k].runs) pieces.push_back({k, tag != 0 ? tag : carried, bytes});
    if (ordered[k].endEci != 0) carried = ordered[k].endEci;
  }
  std::vector<std::string> texts(ordered.size());
  const auto charset = [](int32_t eci) { return eci == 0 ? "ISO-8859-1" : eciCharset(eci - 1); };
  for (size_t i = 0; i < pieces.size();) {
    size_t j = i;
    std::string whole;
    // The run's bytes per segment, in order.
    std::vector<std::pair<size_t, std::string>> parts;
    // Gathers neighbouring pieces under one ECI, across symbol borders. The first piece matches
    // itself, so j ends beyond i and the outer loop moves on.
    for (; j < pieces.size() && pieces[j].eci == pieces[i].eci; ++j) {
      whole += pieces[j].bytes;
      if (parts.empty() || parts.back().first != pieces[j].segment) parts.emplace_back(pieces[j].segment, "");
      parts.back().second += pieces[j].bytes;
    }
    const char* set = charset(pieces[i].eci);
    const std::string converted = toUtf8(whole, set);
    std::string joined;
    for (auto& [segment, bytes] : parts) {
      bytes = toUtf8(bytes, set);
      joined += bytes;
    }
    // Equal results mean that no character is cut at a symbol border, so each segment keeps its
    // own text. If Shift_JIS 0x82 0xA0 is split over two symbols, the halves convert differently
    // from the pair; the whole run then goes to the segment where it starts, and the others get
    // nothing from it.
    if (joined == converted) {
      for (const auto& [segment, text] : parts) texts[segment] += text;
    } else {
      texts[parts.front().first] += converted;
    }
    i = j;
  }
  return texts;
}

// Uses result and eci as the last decoding left them, so it belongs after that decoding and before
// freeSegments or the next one.
void PDF417Decoder::holdDecoded() {
  HeldSegment segment;
  if (holdSegment(result, eci >= 0 ? eci + 1 : 0, segment)) held.push_back(std::move(segment));
}

// Replaces the text of fields that together form a complete file, converting it with the ECI
// carried from symbol to symbol. Incomplete files and files without an ECI keep the text they
// have.
void PDF417Decoder::convertCompleteFiles(std::vector<TDocBarCodeField>& fields) {
  // Each read field that is a segment, with the held decoding it came from.
  struct Member {
    TDocBarCodeField* field;
    const HeldSegment* segment;
  };
  // Holds pointers into fields and held, so neither vector may change size while members is in
  // use.
  std::vector<Member> members;
  for (TDocBarCodeField& f : fields) {
    // The layout of mergeSegments is expected: data in module 0 and a macro block after it. A
    // field with fewer than two modules has no macro block.
    if (f.bcCodeResult != 0 || !f.bcDataModule || f.bcCountModule < 2) continue;
    const TBarCodeModule& text = f.bcDataModule[0];
    const std::string data =
        text.mData && text.mLength > 0 ? std::string(reinterpret_cast<const char*>(text.mData), size_t(text.mLength))
                                       : std::string();
    for (int32_t k = 1; k < f.bcCountModule; ++k) {
      const TBarCodeModule& m = f.bcDataModule[k];
      if (m.mType != kSegmentMacro) continue;
      const std::string fileId =
          m.mData && m.mLength > 0 ? std::string(reinterpret_cast<const char*>(m.mData), size_t(m.mLength))
                                   : std::string();
      for (const HeldSegment& h : held) {
        // Id and index alone could also fit another reading of the same segment, so the text must
        // match as well.
        if (h.fileId == fileId && h.index == m.mReserved1 && h.alone == data) {
          members.push_back({&f, &h});
          break;
        }
      }
    }
  }
  std::vector<std::string> done;
  for (const Member& first : members) {
    const std::string& fileId = first.segment->fileId;
    // Each file id is handled once, at its first member.
    if (std::find(done.begin(), done.end(), fileId) != done.end()) continue;
    done.push_back(fileId);
    // The file's segments by index, one field each.
    std::vector<const Member*> byIndex;
    int32_t lastIndex = -1;
    for (const Member& m : members) {
      if (m.segment->fileId != fileId) continue;
      const int32_t index = m.segment->index;
      // A complete file has no index beyond its count of segments read.
      if (index < 0 || size_t(index) >= members.size()) continue;
      if (size_t(index) >= byIndex.size()) byIndex.resize(size_t(index) + 1, nullptr);
      // When a segment was read twice, the first reading stands for it and the other field is left
      // as it is.
      if (!byIndex[size_t(index)]) byIndex[size_t(index)] = &m;
      if (m.segment->last) lastIndex = index;
    }
    // Complete means that the segment flagged last was seen, nothing lies beyond it and no index
    // is missing. With last index 2, byIndex must have exactly three filled entries.
    if (lastIndex < 0 || byIndex.size() != size_t(lastIndex) + 1 ||
        std::find(byIndex.begin(), byIndex.end(), nullptr) != byIndex.end()) {
      continue;
    }
    std::vector<HeldSegment> ordered;
    for (const Member* m : byIndex) ordered.push_back(*m->segment);
    const std::vector<std::string> texts = fileTexts(ordered);
    // fileTexts returned nothing because the file has no ECI.
    if (texts.size() != ordered.size()) continue;
    for (size_t k = 0; k < texts.size(); ++k) {
      TBarCodeModule& text = byIndex[k]->field->bcDataModule[0];
      // The field owns its bytes, so the old ones are released before the new text is set. An
      // empty text becomes a null pointer with length 0.
      results::DeleteBytes(text.mData);
      text.mData = texts[k].empty() ? nullptr : results::NewBytes(texts[k].data(), texts[k].size());
      text.mLength = text.mData ? int32_t(texts[k].size()) : 0;
    }
  }
  held.clear();
}

// Finds columns, rows and error level from one column of row indicators by a vote in each of the
// three row clusters. side is 1 for the left column and 0 for the right, the reverse of alignRows.
// The outputs stay -1 unless the call returns 0, except that level alone is set for a moment
// before the size is checked.
int PDF417Decoder::analyseRowIndicators(const std::vector<EdgeCode>& codes, int* columns, int* rows, int* level,
                                        int side) {
  if (columns) *columns = -1;
  if (rows) *rows = -1;
  if (level) *level = -1;
  if (codes.empty() || (side != 0 && side != 1) || !columns || !rows || !level) return kDecodeBadArguments;

  std::array<std::vector<int>, 3> values;
  std::vector<int> rowGroups;
  for (EdgeCode code : codes) {
    if (code == -1) continue;
    const int b = edgeCodeCluster(code);
    if (values[size_t(b)].size() >= 50) continue;
    const int v = codewordOfEdgeCode(code, b);
    if (v < 0) continue;
    // An indicator is 30 times its group of three rows plus a value: 95 is group 3, value 5. The
    // value repeats in every third row, which makes the vote possible.
    values[size_t(b)].push_back(v % 30);
    if (b == 0) rowGroups.push_back(v / 30);
  }
  // Row groups rise from top to bottom, so a last group below the first means that the symbol was
  // read upside down.
  if (rowGroups.size() >= 2 && rowGroups.back() < rowGroups.front()) return kDecodeUpsideDown;

  std::array<int, 3> chosen{};
  size_t nmax = 0, nmin = SIZE_MAX;
  for (size_t b = 0; b < 3; ++b) {
    const auto& list = values[b];
    if (list.empty()) return kDecodeBadIndicators;
    // Two readings that differ give no majority.
    if (list.size() == 2 && list[0] != list[1]) return kDecodeBadIndicators;
    int best = list.front(), bestCount = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      const int count = int(std::count(list.begin(), list.end(), list[i]));
      // The strict comparison lets the value seen first win a tie.
      if (count > bestCount) {
        best = list[i];
        bestCount = count;
      }
    }
    // Among three or more readings at least two must agree.
    if (list.size() > 2 && bestCount < 2) return kDecodeBadIndicators;
    chosen[b] = best;
    nmax = std::max(nmax, list.size());
    nmin = std::min(nmin, list.size());
  }
  // Integer division sets the limit: 7 readings against 2 give 3 and pass, 8 against 2 give 4 and
  // fail. nmin is at least 1 because an empty cluster has already returned.
  if (nmax > 6 && nmax / nmin > 3) return kDecodeBadIndicators;

  const int c0 = chosen[0], c3 = chosen[1], c6 = chosen[2];
  int cols, rws, lvl;
  // The two columns carry the same three facts in a different cluster order. For the left column
  // with values 3, 6 and 3: 3 + 1 = 4 columns, 3 * 3 + 6 % 3 + 1 = 10 rows and level 6 / 3 = 2.
  if (side == 1) {
    cols = c6 + 1;
    rws = 3 * c0 + c3 % 3 + 1;
    lvl = c3 / 3;
  } else {
    cols = c0 + 1;
    rws = 3 * c3 + c6 % 3 + 1;
    lvl = c6 / 3;
  }
  errorLevel = lvl;
  *level = lvl;
  int rc = 0;
  if (cols < 1 || cols > 30) {
    rc = kDecodeBadColumns;
  } else if (rws < 3 || rws > 90) {
    rc = kDecodeBadRows;
  } else if (rws * cols > 1100) {
    rc = kDecodeTooLarge;
  }
  if (rc != 0) {
    *columns = *rows = *level = -1;
    return rc;
  }
  *columns = cols;
  *rows = rws;
  return 0;
}

// Moves the grid down when its indicators show that it starts some rows too late. Each indicator
// read is compared with the value expected in every row, and the distances are counted. side is 0
// for the left column and 1 for the right.
void PDF417Decoder::alignRows(std::vector<int>& values, int dataColumns, int rows, int level, int side) const {
  if (rows <= 0 || dataColumns <= 0) return;
  const int width = dataColumns + 2;
  auto expected = [&](int r) {
    const int k = r / 3, j = r % 3;
    // For 10 rows, level 2 and 4 columns the parts are 3, 6 and 3, so the left indicator of row 4
    // is 30 * 1 + 6 = 36.
    const int rowPart = (rows - 1) / 3, levelPart = 3 * level + (rows - 1) % 3, columnPart = dataColumns - 1;
    if (side == 0) return 30 * k + (j == 0 ? rowPart : j == 1 ? levelPart : columnPart);
    return 30 * k + (j == 0 ? columnPart : j == 1 ? rowPart : levelPart);
  };
  std::vector<int> histogram(size_t(std::min(rows, 300)), 0);
  int matches = 0;
  bool aligned = false;
  for (int i = 0; i < rows && !aligned; ++i) {
    const size_t index = side == 0 ? size_t(i) * size_t(width) : size_t(i + 1) * size_t(width) - 1;
    if (index >= values.size() || values[index] == kErasedCodeword) continue;
    const int observed = values[index];
    // One value can fit several rows. With parts 3, 6 and 3, rows 3 and 5 both expect 33, so each
    // match adds its distance and the histogram decides.
    for (int j = 0; j < rows; ++j) {
      if (observed != expected(j)) continue;
      // A single indicator in its proper row is enough to leave the whole grid as it is.
      if (j == i) {
        aligned = true;
        break;
      }
      const int d = std::abs(j - i);
      if (d < int(histogram.size())) {
        ++histogram[size_t(d)];
        ++matches;
      }
    }
  }
  // At least three matches are needed before anything is moved.
  if (aligned || matches <= 2) return;
  const int s = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
  if (s == 0) return;
  const size_t n = size_t(s) * size_t(width);
  const size_t last = size_t(width) * size_t(rows) - 1;
  if (last >= values.size()) return;
  // Copies from the end backwards because source and target overlap; going forwards would
  // overwrite rows not yet moved. With 4 columns and a shift of 2, n is 12 and row 0 lands in row
  // 2.
  for (size_t idx = last; idx >= n; --idx) {
    values[idx] = values[idx - n];
    if (idx == n) break;
  }
  // The rows opened at the top were never read, so they are marked as erasures for the correction
  // to fill.
  std::fill(values.begin(), values.begin() + std::ptrdiff_t(std::min(n, values.size())), kErasedCodeword);
}

// Sets both indicator columns to their computed values, using the measured grid size and the given
// level. The formulas are those of alignRows.
void PDF417Decoder::rewriteIndicators(std::vector<int>& values, int level) const {
  const int64_t rowsTotal = int64_t(gridRows), a = int64_t(gridColumns);
  if (a <= 0) return;
  for (int64_t r = 0; r < rowsTotal; ++r) {
    const int64_t k = r / 3, j = r % 3;
    // gridColumns includes the two indicator columns, so the data columns less one are a - 3.
    const int64_t rowPart = (rowsTotal - 1) / 3, levelPart = 3 * level + (rowsTotal - 1) % 3, columnPart = a - 3;
    const int64_t left = 30 * k + (j == 0 ? rowPart : j == 1 ? levelPart : columnPart);
    const int64_t right = 30 * k + (j == 0 ? columnPart : j == 1 ? rowPart : levelPart);
    const size_t first = size_t(r * a), last = size_t(r * a + a - 1);
    if (first < values.size()) values[first] = int(left);
    if (last < values.size()) values[last] = int(right);
  }
}

// Takes the next segment and labels it with the current ECI. Returns null when there are no
// modules, when all are used or when the segment has no memory; in the last case it is still
// counted.
TBarCodeModule* PDF417Decoder::openSegment(TDocBarCodeField& field, int type) {
  if (!field.bcDataModule || segmentCount >= kSegmentCount) return nullptr;
  if (ownSegments(field)) {
    // Setting mLength to 0 below would lose how far an earlier decoding wrote into this buffer, so
    // the length is saved first for clearWrittenBytes.
    int32_t& written = writtenBytes_[size_t(segmentCount)];
    written = std::max(written, field.bcDataModule[segmentCount].mLength);
  }
  TBarCodeModule* m = &field.bcDataModule[segmentCount++];
  m->mType = type;
  m->mLength = 0;
  // Stored plus one so that 0 can mean no ECI, since 0 is itself a valid ECI number.
  m->mReserved1 = eci >= 0 ? eci + 1 : 0;
  m->mReserved2 = 0;
  field.bcCountModule = segmentCount;
  return m->mData ? m : nullptr;
}

// Returns false for a missing or full segment. The run decoders pass that on, and decodeCompaction
// then stops.
bool PDF417Decoder::put(TBarCodeModule* segment, uint8_t byte) {
  if (!segment || segment->mLength >= kSegmentBytes) return false;
  segment->mData[segment->mLength++] = byte;
  return true;
}

// Decodes text up to the next mode codeword, including single bytes shifted in by 913. The
// sub-mode is neither set on entry nor reset on leaving, so text interrupted by an ECI goes on
// where it was.
bool PDF417Decoder::textRun(const std::vector<int>& v, int end, TDocBarCodeField& field) {
  for (;;) {
    int stop = position;
    while (stop < end && !isModeCodeword(v[size_t(stop)])) ++stop;
    if (stop > position) {
      std::vector<int> halves;
      for (int p = position; p < stop; ++p) {
        const int c = v[size_t(p)];
        if (c < 0 || c >= 900) {
          halves.insert(halves.end(), {-1, -1});
        } else {
          // A codeword holds two values of 0 to 29. 810 gives 27 and 0, which from alpha means
          // switch to lower case and write 'a'.
          halves.insert(halves.end(), {c / 30, c % 30});
        }
      }
      TBarCodeModule* segment = openSegment(field, kSegmentText);
      if (!segment) return false;
      const size_t n = halves.size();
      for (size_t i = 0; i < n; ++i) {
        const int h = halves[i];
        // The value just before an unread codeword becomes 0xFF too, so a shift never takes an
        // unread value as its character. One unread codeword after a good one thus gives three
        // 0xFF bytes.
        if (h < 0 || (i + 1 < n && halves[i + 1] < 0)) {
          if (!put(segment, 0xFF)) return false;
          ++textOutput;
          continue;
        }
        int ch = -1;
        int shiftTable = -1;  // 0 alpha, 3 punctuation
        switch (textSubMode) {
          case kTextAlpha:
            if (h < 27) ch = alphaChar(h);
            else if (h == 27) textSubMode = kTextLower;
            else if (h == 28) textSubMode = kTextMixed;
            else shiftTable = kTextPunct;
            break;
          case kTextLower:
            if (h < 26) ch = 'a' + h;
            else if (h == 26) ch = ' ';
            else if (h == 27) shiftTable = kTextAlpha;
            else if (h == 28) textSubMode = kTextMixed;
            else shiftTable = kTextPunct;
            break;
          case kTextMixed:
            if (h < 25) ch = kMixed[h];
            else if (h == 25) textSubMode = kTextPunct;
            else if (h == 26) ch = ' ';
            else if (h == 27) textSubMode = kTextLower;
            else if (h == 28) textSubMode = kTextAlpha;
            else shiftTable = kTextPunct;
            break;
          default:
            if (h < 29) ch = punctChar(h);
            else textSubMode = kTextAlpha;
            break;
        }
        // A shift borrows the next value from another table and leaves textSubMode alone. If that
        // value is a control in the table, ch stays -1 and nothing is written.
        if (shiftTable >= 0) {
          if (i + 1 >= n) break;  // a shift at the end of the run is ignored
          ++i;
          ch = shiftTable == kTextAlpha ? alphaChar(halves[i]) : punctChar(halves[i]);
        }
        if (ch >= 0) {
          if (!put(segment, uint8_t(ch))) return false;
          ++textOutput;
        }
      }
    }
    position = stop;
    if (stop < end && v[size_t(stop)] == 913) {
      if (stop + 1 >= end) {
        position = end;
        return true;
      }
      // The shifted byte gets its own segment, and the text after it opens a new one.
      TBarCodeModule* shifted = openSegment(field, kSegmentShiftedByte);
      if (!shifted) return false;
      const int c = v[size_t(stop) + 1];
      if (!put(shifted, uint8_t((c < 0 || c > 1000 ? fillValue : c) & 0xFF))) return false;
      ++byteOutput;
      position = stop + 2;
      continue;  // the text run goes on in the same sub-mode
    }
    return true;
  }
}

bool PDF417Decoder::byteRun(const std::vector<int>& v, int end, TDocBarCodeField& field, int byteMode) {
  const int mode = byteMode;
  std::vector<int> run;
  while (position < end && !isModeCodeword(v[size_t(position)])) {
    const int c = v[size_t(position)];
    run.push_back(c < 0 || c > 1000 ? fillValue : c);
    ++position;
  }
  TBarCodeModule* segment = openSegment(field, kSegmentByte);
  if (!segment) return false;
  const size_t n = run.size();
  // With 901 the last group of the byte data is one byte per codeword; a run
  // cut by an ECI is not the last, the byte data goes on after it.
  const bool goesOn = position < end && v[size_t(position)] >= 925 && v[size_t(position)] <= 927;
  // With 901, seven codewords give one group of five and two single bytes, and exactly five give
  // five single bytes. With 924, five make a full group.
  const size_t groups = mode == 901 && !goesOn ? (n == 0 ? 0 : (n - 1) / 5) : n / 5;
  for (size_t g = 0; g < groups; ++g) {
    bool valid = true;
    uint64_t number = 0;
    for (size_t i = 0; i < 5; ++i) {
      const int c = run[g * 5 + i];
      if (c < 0 || c > 1000) valid = false;
      // Five base-900 digits form a number that is written as six bytes, highest first. The
      // codewords 0, 0, 0, 1, 0 make 900, which gives the bytes 0, 0, 0, 0, 3, 132.
      number = number * 900 + uint64_t(std::max(c, 0));
    }
    for (int b = 5; b >= 0; --b) {
      // One unusable codeword spoils all six bytes, as each depends on the whole number.
      if (!put(segment, valid ? uint8_t(number >> (8 * b)) : 0xFF)) return false;
      ++byteOutput;
    }
  }
  for (size_t i = groups * 5; i < n; ++i) {
    const int c = run[i];
    if (!put(segment, c > 1000 ? 0xFF : uint8_t(c & 0xFF))) return false;
    ++byteOutput;
  }
  return true;
}

bool PDF417Decoder::numericRun(const std::vector<int>& v, int end, TDocBarCodeField& field) {
  std::vector<int> run;
  while (position < end && !isModeCodeword(v[size_t(position)])) {
    const int c = v[size_t(position)];
    run.push_back(c < 0 || c > 1000 ? numericFill : c);
    ++position;
  }
  TBarCodeModule* segment = openSegment(field, kSegmentNumeric);
  if (!segment) return false;
  for (size_t start = 0; start < run.size(); start += 15) {
    const size_t count = std::min<size_t>(15, run.size() - start);
    std::string digits;
    uint64_t a = 0;
    for (size_t k = 0; k < count; ++k) {
      // Works out the base-900 number two decimal digits at a time from the right, without big
      // integers. a is the carry plus the next codeword times 9^k, and its last two digits are
      // final. For 1, 112: 112 gives "12" and carry 1, then 1 + 9 gives "10", together "1012". The
      // largest product, 899 * 9^14, fits in 64 bits.
      a += uint64_t(run[start + count - 1 - k]) * powersOfNine[k];
      const unsigned pair = unsigned(a % 100);
      digits.insert(digits.begin(), {char('0' + pair / 10), char('0' + pair % 10)});
      a /= 100;
    }
    if (a != 0) digits.insert(0, std::to_string(a));
    // Fifteen codewords below 900 stay under 900^15, about 2.06e44, which has 45 digits. More can
    // come only from a fill value.
    if (digits.size() > 45) return false;
    // Starts at 1 to drop the leading digit, a 1 that the encoding puts in front so that zeros
    // survive: "1012" stands for "012".
    for (size_t i = 1; i < digits.size(); ++i) {
      if (!put(segment, uint8_t(digits[i]))) return false;
      ++byteOutput;
    }
  }
  return true;
}

void PDF417Decoder::readEci(const std::vector<int>& v, int end) {
  const int kind = v[size_t(position)];
  ++position;
  auto next = [&]() -> int {
    // A missing argument leaves position where it is, so the next mode codeword is still handled,
    // and eci keeps its old value.
    if (position >= end || v[size_t(position)] >= 900) return -1;
    return v[size_t(position++)];
  };
  const int first = next();
  if (first < 0) return;
  if (kind == 927) {
    eci = first;  // 0 - 899
  } else if (kind == 926) {
    const int second = next();
    // For example, 926 followed by 1 and 2 gives 2 * 900 + 2 = 1802.
    if (second >= 0) eci = (first + 1) * 900 + second;  // 900 - 810899
  } else {
    eci = 810900 + first;  // 810900 - 811799
  }
}

// Reads the control block that marks a symbol as part of a larger file and stores it as a segment:
// the file id as its bytes, the index in mReserved1 and the last flag in mReserved2.
bool PDF417Decoder::macroBlock(const std::vector<int>& v, int end, TDocBarCodeField& field) {
  ++position;
  auto below900 = [&] { return position < end && v[size_t(position)] < 900; };
  // The segment index: five digits in numeric compaction (two codewords).
  int64_t number = 0;
  int digits = 0;
  for (; digits < 2 && below900(); ++digits) number = number * 900 + v[size_t(position++)];
  // Numeric compaction puts a 1 before the five digits. The codewords 111 and 101 make 111 * 900 +
  // 101 = 100001, so the index is 1.
  const int64_t index = number >= 100000 ? number - 100000 : number;
  std::string fileId;
  while (below900()) {
    const int c = v[size_t(position++)];
    // Each codeword of the id is written as three digits, leading zeros included: 17 becomes
    // "017".
    fileId += char('0' + c / 100);
    fileId += char('0' + c / 10 % 10);
    fileId += char('0' + c % 10);
  }
  bool last = false;
  // Optional fields (923 and a designator) and the terminator 922.
  while (position < end) {
    const int c = v[size_t(position)];
    if (c == 922) {
      last = true;
      ++position;
    } else if (c == 923) {
      ++position;
      while (below900()) ++position;
    } else {
      break;
    }
  }
  // The block itself gets no ECI, and the value is put back so that data after it keeps its
  // character set. mReserved1 then takes the segment index.
  const int32_t keptEci = eci;
  eci = -1;
  TBarCodeModule* segment = openSegment(field, kSegmentMacro);
  eci = keptEci;
  if (!segment) return false;
  segment->mReserved1 = int32_t(std::min<int64_t>(index, INT32_MAX));
  segment->mReserved2 = last ? 1 : 0;
  for (char ch : fileId)
    if (!put(segment, uint8_t(ch))) return false;
  return true;
}

// Splits the corrected words into runs by mode codeword and hands each to its decoder. Every
// branch moves position forward, so the loop ends. When a decoder fails, the segments written so
// far stay in the field.
void PDF417Decoder::decodeCompaction(const std::vector<int>& values, int length, TDocBarCodeField& field) {
  // Word 0 is the length descriptor, so the data starts at 1.
  position = 1;
  textOutput = 0;
  textSubMode = kTextAlpha;
  byteOutput = 0;
  segmentCount = 0;
  eci = -1;
  mode = 900;
  const int end = std::min(length, int(values.size()));
  // A symbol starts in text mode, alpha sub-mode, without a codeword to say so.
  if (!textRun(values, end, field)) return;
  while (position < end) {
    const int c = values[size_t(position)];
    bool ok = true;
    if (c == 900) {
      textSubMode = kTextAlpha;
      mode = 900;
      ++position;
      ok = textRun(values, end, field);
    } else if (c == 913) {
      // position stays on the 913, which textRun handles itself. The sub-mode is not reset, unlike
      // after 900.
      ok = textRun(values, end, field);
    } else if (c == 901 || c == 924) {
      mode = c;
      ++position;
      ok = byteRun(values, end, field, c);
    } else if (c == 902) {
      mode = 902;
      ++position;
      ok = numericRun(values, end, field);
    } else if (c >= 925 && c <= 927) {
      // ECI, the macro control block (928) and reader initialisation (921)
      // are decoded rather than passed over with the data below 900 after
      // them: an ECI or 921 only interrupts the data, which goes on in the
      // mode it was in, and passing over it would drop that data; a macro
      // block keeps the segment index and file id of a symbol that is one
      // of several. Symbols without these codewords decode the same way.
      readEci(values, end);
      // Resumes only if data follows; otherwise byteRun and numericRun would open an empty
      // segment.
      if (position < end && values[size_t(position)] < 900) {
        if (mode == 901 || mode == 924) ok = byteRun(values, end, field, mode);
        else if (mode == 902) ok = numericRun(values, end, field);
        else ok = textRun(values, end, field);
      }
    } else if (c == 928) {
      ok = macroBlock(values, end, field);
    } else if (c == 921) {
      // Reader initialisation: a flag only, the data goes on in its mode.
      ++position;
      if (position < end && values[size_t(position)] < 900) {
        if (mode == 901 || mode == 924) ok = byteRun(values, end, field, mode);
        else if (mode == 902) ok = numericRun(values, end, field);
        else ok = textRun(values, end, field);
      }
    } else {
      ++position;
      while (position < end && values[size_t(position)] < 900) ++position;
    }
    if (!ok) break;
  }
}

// Decodes a grid given row by row, gridColumns codes to a row with an indicator at each end. A
// field that has modules must have kSegmentCount of them, each with either no memory or
// kSegmentBytes of it. A failed correction still leaves a decoded, uncorrected reading in the
// field along with the error code.
int PDF417Decoder::decodeCodewords(const std::vector<EdgeCode>& codes, TDocBarCodeField& field) {
  if (codes.empty()) return kDecodeNoCodewords;
  field.bcPDF417INFO = TPDF417Info{};
  field.bcCountModule = 0;
  if (field.bcDataModule) {
    // The decoder's own buffers need only their written bytes cleared.
    const bool own = ownSegments(field);
    if (own) clearWrittenBytes();
    for (int i = 0; i < kSegmentCount; ++i) {
      TBarCodeModule& m = field.bcDataModule[i];
      if (m.mData && !(own && m.mData == buffers_.data() + size_t(i) * kSegmentBytes))
        std::memset(m.mData, 0, kSegmentBytes);
      m.mType = m.mLength = m.mReserved1 = m.mReserved2 = 0;
    }
  }
  if (errorLevel < 0 || errorLevel > 8) return kDecodeBadLevel;

  // Codeword values of the cells in their rows' clusters.
  const size_t n = codes.size();
  std::vector<int> values(n, kErasedCodeword);
  const size_t a = size_t(gridColumns);
  for (size_t i = 0; i < n; ++i) {
    const int v = codewordOfEdgeCode(codes[i], -1);
    values[i] = v < 0 ? kErasedCodeword : v;
  }
  for (size_t i = 4; i + 1 < n; ++i) {
    // An unread or zero cell between two 900s is taken as one more 900. Only values changes; the
    // indicators below are read from codes.
    if (values[i] == 900 && (values[i - 1] == kErasedCodeword || values[i - 1] == 0) && values[i - 2] == 900) {
      values[i - 1] = 900;
    }
  }

  // Row indicators: the left column first, the right one when it fails.
  int columns = -1, rows = -1, level = -1, side = 0;
  std::vector<EdgeCode> indicators;
  // Without the test of a, a step of 0 would never end.
  for (size_t i = 0; a > 0 && i < n; i += a) indicators.push_back(codes[i]);
  int rc = analyseRowIndicators(indicators, &columns, &rows, &level, 1);
  // a includes the two indicator columns, so a full match differs by 2, the most that passes.
  if (rc == 0 && std::abs(columns - int(a)) > 2) return kDecodeBadRows;
  if (!(rc == 0 && columns >= 0)) {
    indicators.clear();
    for (size_t i = a - 1; a > 0 && i < n; i += a) indicators.push_back(codes[i]);
    rc = analyseRowIndicators(indicators, &columns, &rows, &level, 0);
    if (rc == 0 && columns != int(a) && rows != int(gridRows)) return kDecodeBadRows;
    if (columns == -1) return kDecodeFailed;
    side = 1;
  }
  // An indicator value of up to 29 divided by 3 can give 9, but the levels end at 8.
  if (level < 0 || level > 8) return kDecodeBadLevel;
  const int checkWords = gf929::checkWordCount(level);

  // Must run before the indicators are rewritten, because it compares the values actually read.
  alignRows(values, columns, rows, level, side);
  rewriteIndicators(values, level);

  std::vector<int> matrix(size_t(rows) * size_t(columns), 0);
  int erasures = 0;
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < columns; ++k) {
      // The + 1 steps over the left indicator. With 4 data columns, row 1 starts at 6 + 1 = 7.
      const size_t index = size_t(r) * size_t(columns + 2) + 1 + size_t(k);
      const int v = index < values.size() ? values[index] : 0;
      matrix[size_t(r) * size_t(columns) + size_t(k)] = v;
      if (v == kErasedCodeword) ++erasures;
    }
  }
  int length = columns * rows - checkWords;
  if (length < 1) return kDecodeFailed;
  // The descriptor follows from the grid size, so the computed value replaces whatever was read: 4
  // columns, 10 rows and level 2 with its 8 check words give 32.
  matrix[0] = length;

  // Codewords that could not be read are erasures: the correction knows
  // their places and spends one check word on each instead of two.
  std::vector<int> corrected = matrix, erased;
  for (size_t i = 0; i < corrected.size(); ++i) {
    if (corrected[i] <= 928) continue;
    if (corrected[i] == kErasedCodeword) erased.push_back(int(i));
    // Values above 928 lie outside the field of 929 elements that the correction works in.
    corrected[i] = 0;
  }
  bool success = gf929::correct(corrected, checkWords, erased);
  if (success) {
    if (corrected[0] == 0) corrected[0] = length;
    if (corrected.size() > 1 && corrected[1] == 0 && level < 3) success = false;
  }
  // After a failed correction the raw words are decoded, with unread cells still marked so that
  // the runs can write fills for them.
  std::vector<int> words = success ? corrected : matrix;
  // Runs of 900 shrink to one. The length descriptor (codeword 0) is no
  // mode codeword: a 900 at codeword 1 stays even when the descriptor's
  // value happens to be 900 (and the data keeps its last codeword).
  for (int i = std::min(length, int(words.size())) - 1; i >= 2; --i) {
    if (words[size_t(i)] == 900 && words[size_t(i) - 1] == 900) {
      words.erase(words.begin() + i);
      --length;
    }
  }
  decodeCompaction(words, length, field);

  field.bcType_DECODE = 5;
  field.bcPDF417INFO.bcColumn = columns;
  field.bcPDF417INFO.bcRow = rows;
  field.bcPDF417INFO.bcErrorLevel = level;
  field.bcCountModule = segmentCount;
  // If every check word is spent on an erasure, none is left to confirm the result, so at least
  // one must remain.
  return success && erasures < checkWords ? 0 : kDecodeFailed;
}

}  // namespace pdf417reader
