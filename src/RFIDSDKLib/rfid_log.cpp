// The chip reader's own log.
#include "RFIDSDKLib/rfid_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "RFIDSDKLib/rfid_utils.h"
#include "common/files/ModuleFile.h"
#include "common/files/SlashPath.h"
#include "common/log/logger.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

TTavrinLogger* RFIDLogger = nullptr;
uint8_t RFIDLogGate = 1;
int RFIDLogIndentLevel = 0;
char16_t RFIDLogIndent[256] = {0};
char16_t RFIDLogBuffer[2048] = {0};
uint32_t RFIDLogOptions = 0;
std::u16string RFIDLogDirectory;
std::u16string RFIDLogSessionTime;

namespace {

constexpr uint32_t kSectionSlots = 20000;
const char16_t kSettingsKey[] = u"Software\\Tavrin\\Common";

void SetIndent(int level) {
  level = std::clamp(level, 0, 255);
  for (int i = 0; i < level; ++i) RFIDLogIndent[i] = u' ';
  RFIDLogIndent[level] = 0;
}

bool Depersonalising() {
  const auto logger = common::log::get_logger();
  return logger && logger->depersonalize.load();
}

bool ReadDword(const platform::registry::Key& key, const char16_t* name, uint32_t& out) {
  uint32_t type = 0, size = sizeof(uint32_t), value = 0;
  if (key.GetValue(name, platform::registry::RRF_RT_REG_DWORD, &type, &value, &size) !=
      platform::registry::ERROR_SUCCESS)
    return false;
  out = value;
  return true;
}

}  // namespace

std::recursive_mutex& RFIDLogLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool RFIDLog_IsOn() {
  TTavrinLogger* log = RFIDLogger;
  return log != nullptr && RFIDLogGate != 0 && (log->collecting.load() != 0 || log->debuggerFlag != 0);
}

std::string RFIDLog_IndentText() {
  // The indentation changes under the log's lock; status threads read it too.
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  std::string out;
  for (const char16_t* p = RFIDLogIndent; *p; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

int32_t RFIDLog_Printf(uint8_t kind, const uint8_t* data, int32_t length, const char* format, ...) {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (!RFIDLog_IsOn()) return 0;
  char narrow[sizeof(RFIDLogBuffer) / sizeof(char16_t) * 3];
  va_list args;
  va_start(args, format);
  std::vsnprintf(narrow, sizeof narrow, format, args);
  va_end(args);
  const std::u16string wide = RFIDUtils::ToWString(narrow);
  const size_t n = std::min(wide.size(), std::size(RFIDLogBuffer) - 1);
  std::copy_n(wide.data(), n, RFIDLogBuffer);
  RFIDLogBuffer[n] = 0;
  const std::u16string text(RFIDLogBuffer, n);
  return RFIDLogger->Write(&text, data, length, kind, 0);
}

void RFIDLog_Forward(const std::u16string& text) {
  if (text.empty()) return;
  std::u16string clean;
  clean.reserve(text.size());
  for (char16_t c : text)
    if (c != u'\r' && c != u'\n') clean.push_back(c);
  const auto logger = common::log::get_logger();
  if (logger) logger->log("RFID", common::log::level::Info, "{}", RFIDUtils::ToUtf8String(clean));
}

std::string RFIDLog_WriteHexDump(const uint8_t* data, int32_t length) {
  std::string out;
  if (data == nullptr || length <= 0) return out;
  for (int32_t line = 0; line < length; line += 16) {
    const int32_t n = std::min<int32_t>(16, length - line);
    out.append(40, ' ');
    for (int32_t i = 0; i < n; ++i) out.append(RFIDLogHexTable[data[line + i]].text, 3);
    for (int32_t i = n; i < 16; ++i) out.append("   ");
    out.append("   \t");
    for (int32_t i = 0; i < n; ++i) out.push_back(RFIDLogHexTable[data[line + i]].printable);
    out.push_back('\n');
  }
  return out;
}

void RFIDLog_ForwardHexDump(const uint8_t* data, int32_t length) {
  if (RFIDLogger == nullptr || RFIDLogger->debugLevel < 3 || data == nullptr || length <= 0) return;
  const std::string dump = RFIDLog_WriteHexDump(data, length);
  size_t start = 0;
  while (start < dump.size()) {
    const size_t end = dump.find('\n', start);
    RFIDLog_Forward(RFIDUtils::ToWString(dump.substr(start, end - start)));
    start = end + 1;
  }
}

void RFIDLog_Indent() {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (!RFIDLog_IsOn()) return;
  if (RFIDLogIndentLevel < 255) ++RFIDLogIndentLevel;
  SetIndent(RFIDLogIndentLevel);
}

void RFIDLog_Unindent() {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (!RFIDLog_IsOn()) return;
  if (RFIDLogIndentLevel > 0) --RFIDLogIndentLevel;
  // The prefix follows the level back, as RFIDLog_Indent set it: lines
  // written after the command are not left one level too deep.
  SetIndent(RFIDLogIndentLevel);
  RFIDLogger->Write(u"", nullptr, 0, 0, 0);
}

// --- Sections ---

void TRFIDLogSection::FreeRecords() {
  for (uint32_t i = 0; i < count; ++i) {
    delete Record(i);
    objects[i] = nullptr;
    strings[i].clear();
  }
  count = 0;
}

uint32_t TRFIDLogSection::Add(uint8_t kind, const std::u16string& text, const uint8_t* data, int32_t length,
                              int32_t parentIndex) {
  // Personal data go to the library-wide logger only when the log is not
  // depersonalised; DeletePII removes them from the section later.
  const bool depersonalise = Depersonalising();
  if (text == RFIDLogPiiStart && depersonalise) inPersonalData = true;
  const bool forward = !(inPersonalData && depersonalise);
  if (text == RFIDLogPiiFinish) inPersonalData = false;
  if (forward) RFIDLog_Forward(text);

  if (count >= capacity) Grow(count + growthStep - count % growthStep);
  const uint32_t index = count;
  auto* record = new TRFIDLogRecord;
  record->counter = RFIDUtils::PerformanceCounter();
  record->kind = kind;
  objects[index] = record;
  strings[index] = text;
  ++count;
  if (data != nullptr && length > 0) {
    record->data = new uint8_t[static_cast<size_t>(length)];
    std::memcpy(record->data, data, static_cast<size_t>(length));
    record->dataLength = length;
    if (forward) RFIDLog_ForwardHexDump(data, length);
  }
  if (parentIndex >= 0 && static_cast<uint32_t>(parentIndex) < index && Record(parentIndex) != nullptr) {
    TRFIDLogRecord* parent = Record(parentIndex);
    ++linkCounter;
    parent->linkNumber = linkCounter;
    record->linkNumber = linkCounter;
    record->parentCounter = parent->counter;
  }
  return index;
}

void TRFIDLogSection::Reset() {
  timeOrigin = RFIDUtils::PerformanceCounter();
  FreeRecords();
  Grow(growthStep);
  growthStep = kSectionSlots;
  if (capacity <= kSectionSlots) Grow(kSectionSlots);
  writtenCount = 0;
  linkCounter = 0;
  inPersonalData = false;
}

void TRFIDLogSection::ComputeTimes() {
  const double frequency = static_cast<double>(RFIDUtils::PerformanceFrequency());
  for (uint32_t i = 0; i < count; ++i) {
    TRFIDLogRecord* r = Record(i);
    r->secondsSinceOrigin = static_cast<double>(r->counter - timeOrigin) / frequency;
    if (r->linkNumber != 0 && r->parentCounter != 0)
      r->secondsSinceParent = static_cast<double>(r->counter - r->parentCounter) / frequency;
  }
}

void TRFIDLogSection::Remove(uint32_t first, uint32_t n) {
  if (first >= count || n == 0) return;
  n = std::min(n, count - first);
  for (uint32_t i = first; i < first + n; ++i) delete Record(i);
  for (uint32_t i = first; i + n < count; ++i) {
    objects[i] = objects[i + n];
    strings[i] = std::move(strings[i + n]);
  }
  for (uint32_t i = count - n; i < count; ++i) {
    objects[i] = nullptr;
    strings[i].clear();
  }
  count -= n;
  if (writtenCount > static_cast<int32_t>(count)) writtenCount = static_cast<int32_t>(count);
}

// --- Logger ---

TTavrinLogger::TTavrinLogger(const std::u16string& name) : logName(name) {
  using namespace platform::registry;
  Key key;
  bool opened = Key::Open(Hive::CurrentUser, kSettingsKey, key) == ERROR_SUCCESS;
  if (!opened) opened = Key::Open(Hive::LocalMachine, kSettingsKey, key) == ERROR_SUCCESS;
  if (opened) {
    uint32_t value = 0;
    if (ReadDword(key, u"LogToDebugView", value) && value != 0) debuggerFlag = 1;
    if (!ReadDword(key, u"Debug", debugLevel)) {
      Key user;
      if (Key::Open(Hive::CurrentUser, kSettingsKey, user) == ERROR_SUCCESS)
        SetDword(Hive::CurrentUser, kSettingsKey, u"Debug", 0);
      debugLevel = 0;
    }
  }
  if (debugLevel == 0) throw TRFIDLogDisabled();

  std::string appData;
  if (platform::known_folders::GetFolderPathByCsidl(platform::known_folders::CSIDL_LOCAL_APPDATA, appData) ==
          platform::known_folders::S_OK &&
      !appData.empty()) {
    logFolder = RFIDUtils::IncludeTrailingBackslash(RFIDUtils::ToWString(appData)) + u"Tavrin\\Debug\\";
  } else {
    logFolder = RFIDUtils::ExtractFilePath(GetThisModuleFilePath());
  }
  RFIDUtils::ForceDirectories(logFolder);
  RFIDUtils::DeleteFileIfExists(LogFilePath());

  letterCounter = 'a';
  RFIDLogSessionTime = RFIDUtils::DateTimeText();
  NewSection();
}

TTavrinLogger::~TTavrinLogger() {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  for (TRFIDLogSection* s : sections) delete s;
  sections.clear();
}

TRFIDLogSection* TTavrinLogger::CurrentSection() const {
  if (currentSection < 0 || static_cast<size_t>(currentSection) >= sections.size()) return nullptr;
  return sections[static_cast<size_t>(currentSection)];
}

int32_t TTavrinLogger::Write(const std::u16string* text, const uint8_t* data, int32_t length, uint8_t kind,
                             int32_t parent) {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (collecting.load() == 0) return 0;
  TRFIDLogSection* section = CurrentSection();
  if (section == nullptr || section->live == 0) return -1;
  static const std::u16string empty;
  const uint32_t index = section->Add(kind, text != nullptr ? *text : empty, data, length, parent - 1);
  return static_cast<int32_t>(index) + 1;
}

void TTavrinLogger::NewSection() {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (TRFIDLogSection* old = CurrentSection()) {
    delete old;
    sections[static_cast<size_t>(currentSection)] = nullptr;
  }
  auto* section = new TRFIDLogSection;
  section->live = 1;
  section->writtenCount = 0;
  section->Reset();
  section->letter = static_cast<char16_t>(letterCounter & 0xFF);
  ++letterCounter;
  // The list grows in steps of four slots.
  if (sections.size() % 4 == 0) sections.reserve(sections.size() + 4);
  sections.push_back(section);
  currentSection = static_cast<int32_t>(sections.size() - 1);
}

void TTavrinLogger::ResetAll() {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  for (TRFIDLogSection* s : sections)
    if (s != nullptr && s->live != 0) s->Reset();
  RFIDLogSessionTime = RFIDUtils::DateTimeText();
}

void TTavrinLogger::SetSectionStart(int64_t counter) {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (TRFIDLogSection* s = CurrentSection()) s->timeOrigin = counter;
}

namespace {

struct Entry {
  TRFIDLogRecord* record;
  const std::u16string* text;
  uint32_t position;
  char16_t letter;
};

std::u16string Ascii16(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
  return out;
}

}  // namespace

void TTavrinLogger::WriteSectionToFile(uint32_t index, const std::u16string& path, const std::u16string& title) {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  const uint32_t options = RFIDLogOptions;
  const bool merge = (options & RFIDLogOptionMerge) != 0;
  const bool append = (options & RFIDLogOptionAppend) != 0;
  const bool rewrite = (options & RFIDLogOptionRewrite) != 0;

  // 1. Target.
  std::u16string folder = !RFIDLogDirectory.empty() ? RFIDLogDirectory : RFIDUtils::ExtractFilePath(path);
  const size_t slash = path.find_last_of(u"\\/");
  const std::u16string name = RFIDUtils::CleanFileName(slash == std::u16string::npos ? path : path.substr(slash + 1));
  if (folder.empty() || !RFIDUtils::ForceDirectories(folder)) return;
  folder = RFIDUtils::IncludeTrailingBackslash(folder);

  // 2-3. Entries.
  if (index >= sections.size() || sections[index] == nullptr) return;
  std::vector<uint32_t> taking;
  if (merge) {
    if (sections[index]->live == 0) return;
    for (uint32_t i = index; i < sections.size(); ++i)
      if (sections[i] != nullptr && sections[i]->live != 0) taking.push_back(i);
  } else {
    taking.push_back(index);
  }
  std::vector<uint32_t> next(taking.size());
  for (size_t k = 0; k < taking.size(); ++k) {
    TRFIDLogSection* s = sections[taking[k]];
    const uint32_t first = append ? static_cast<uint32_t>(std::max(0, s->writtenCount)) : 0;
    s->ComputeTimes();
    next[k] = std::min(first, s->count);
    if (append && !rewrite) s->writtenCount += static_cast<int32_t>(s->count - next[k]);
  }
  std::vector<Entry> entries;
  size_t longest = 0;
  for (;;) {
    int best = -1;
    double bestTime = 0;
    for (size_t k = 0; k < taking.size(); ++k) {
      TRFIDLogSection* s = sections[taking[k]];
      if (next[k] >= s->count) continue;
      const double t = s->Record(next[k])->secondsSinceOrigin;
      if (best < 0 || t < bestTime) {
        best = static_cast<int>(k);
        bestTime = t;
      }
    }
    if (best < 0) break;
    TRFIDLogSection* s = sections[taking[static_cast<size_t>(best)]];
    const uint32_t i = next[static_cast<size_t>(best)]++;
    entries.push_back({s->Record(i), &s->strings[i], static_cast<uint32_t>(best), s->letter});
    longest = std::max(longest, s->strings[i].size());
  }
  // 4.
  if (entries.empty()) return;
  const size_t bufferLength = merge ? longest + 1024 : 1024;

  // 5. Open: owner-only file.
  const std::u16string target = folder + name;
  const bool existed = RFIDUtils::FileExists(target);
  const std::string nativePath = SlashPath(target).ToString();
  const int fd = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return;
  // A log written before with wider rights is narrowed: it holds DG1 data.
  ::fchmod(fd, 0600);
  FILE* file = ::fdopen(fd, append ? "a" : "w");
  if (file == nullptr) {
    ::close(fd);
    return;
  }
  auto putLine = [&](std::u16string line) {
    if (line.size() > bufferLength - 1) line.resize(bufferLength - 1);
    const std::string utf8 = RFIDUtils::ToUtf8String(line);
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fputc('\n', file);
  };

  // 6. Banner.
  if (!existed || !append) {
    const std::u16string stars(83, u'*');
    putLine(stars);
    putLine(u"***   " + title + u"  (" + name + u")");
    putLine(u"***   " + RFIDLogSessionTime);
    putLine(stars);
    putLine(u"");
  }

  // 7. Entries.
  for (const Entry& e : entries) {
    TRFIDLogRecord* r = e.record;
    if (append) {
      if (r->written != 0) continue;
      r->written = rewrite ? 0 : 1;
    } else {
      r->written = 0;
    }
    const bool hasText = !e.text->empty();
    const bool hasData = r->data != nullptr && r->dataLength > 0;
    if (!hasText && !hasData) {
      putLine(u"");
      continue;
    }
    char buffer[64];
    std::u16string link, elapsed, prefix;
    if (r->linkNumber != 0) {
      std::snprintf(buffer, sizeof buffer, "%-3d", r->linkNumber);
      link = std::u16string(1, e.letter) + Ascii16(buffer);
    }
    if (r->linkNumber != 0 && r->parentCounter != 0) {
      std::snprintf(buffer, sizeof buffer, "%07.3f", r->secondsSinceParent);
      elapsed = Ascii16(buffer);
    }
    for (uint32_t i = 0; i < e.position; ++i) prefix += u"--";
    if (!prefix.empty()) prefix += u" ";
    if (r->kind != 0) {
      std::snprintf(buffer, sizeof buffer, "%08.3f - ", r->secondsSinceOrigin);
      std::u16string line = Ascii16(buffer);
      if (link.size() < 4) link.insert(0, 4 - link.size(), u' ');
      if (elapsed.size() < 7) elapsed.insert(0, 7 - elapsed.size(), u' ');
      line += link + u" " + elapsed + u"  " + prefix + *e.text;
      putLine(line);
    } else if (hasText) {
      putLine(std::u16string(26, u' ') + prefix + *e.text);
    }
    if (hasData) {
      const std::string dump = RFIDLog_WriteHexDump(r->data, r->dataLength);
      std::fwrite(dump.data(), 1, dump.size(), file);
    }
  }
  // 8.
  std::fflush(file);
  std::fclose(file);
}

void TTavrinLogger::Flush() {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (currentSection >= 0) WriteSectionToFile(static_cast<uint32_t>(currentSection), LogFilePath(), u"");
  for (TRFIDLogSection* s : sections) delete s;
  sections.clear();
  currentSection = -1;
}

// --- Blocks ---

TRFIDLogScope::TRFIDLogScope(const char16_t* title, bool blank, bool noDefaultResult) : blankLine(blank) {
  if (title == nullptr) return;
  active_ = true;
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  const int level = std::clamp(RFIDLogIndentLevel, 0, 255);
  text = std::u16string(static_cast<size_t>(level), u' ') + title;
  SetIndent(level);
  RFIDLogIndentLevel = std::min(level + 1, 255);
  if (RFIDLog_IsOn()) openingRecord = RFIDLogger->Write(&text, nullptr, 0, 1, 0);
  if (!noDefaultResult) resultText = u"done.";
}

TRFIDLogScope::~TRFIDLogScope() {
  if (!active_) return;
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  std::u16string closing;
  if (text.find_first_not_of(u' ') != std::u16string::npos) {
    if (!errorText.empty())
      closing = text + u"FAILED - " + errorText;
    else if (!resultText.empty())
      closing = text + u" - " + resultText;
    else
      closing = text;
  }
  if (RFIDLog_IsOn()) {
    RFIDLogger->Write(&closing, nullptr, 0, 1, openingRecord);
    if (blankLine) RFIDLogger->Write(u"", nullptr, 0, 0, 0);
  }
  if (RFIDLogIndentLevel > 0) {
    --RFIDLogIndentLevel;
    SetIndent(RFIDLogIndentLevel);
  }
}

// --- Personal data ---

bool RFIDLog_Depersonalising() { return Depersonalising(); }

void DeletePII() {
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  if (RFIDLogger == nullptr || RFIDLogger->sections.empty() || !Depersonalising()) return;
  TRFIDLogSection* s = RFIDLogger->CurrentSection();
  if (s == nullptr || s->live == 0 || s->count == 0) return;
  int64_t finish = -1;
  for (int64_t i = static_cast<int64_t>(s->count) - 1; i >= 0; --i)
    if (s->strings[static_cast<size_t>(i)] == RFIDLogPiiFinish) {
      finish = i;
      break;
    }
  if (finish < 0) return;
  int64_t start = 0;
  for (int64_t i = finish; i >= 0; --i)
    if (s->strings[static_cast<size_t>(i)] == RFIDLogPiiStart) {
      start = i;
      break;
    }
  s->Remove(static_cast<uint32_t>(start), static_cast<uint32_t>(finish - start + 1));
  RFIDLog_Printf(0, nullptr, 0, "%s DeletePII: Personal data blocks deleted...", RFIDLog_IndentText().c_str());
}
