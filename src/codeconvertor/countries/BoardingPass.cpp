// The bar-coded boarding pass.
#include "codeconvertor/countries/BoardingPass.h"

#include <chrono>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "common/resources/ResourceStore.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!std::isdigit(c)) return false;
  return true;
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Trim(const std::string& text) { return TrimCharacter(text, ' '); }

// Day `day` (1 = 1 January) of the year as DDMMYYYY.
std::string DayOfYearDate(int year, int day) {
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::year{year} / January / 1} + days{day - 1}};
  char text[16];
  std::snprintf(text, sizeof(text), "%02u%02u%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return text;
}

std::tm LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void Add(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

}  // namespace

struct BoardingPass::Reader {
  const std::string& payload;
  uint64_t pos = 2;
  // The item when it ends before the payload's last byte.
  bool fits(uint64_t length) const { return pos + length < payload.size(); }
  std::string take(uint64_t length) {
    std::string item = payload.substr(pos, length);
    pos += length;
    return item;
  }
};

int BoardingPass::check(const std::string& payload) {
  const size_t ansi = payload.find("ANSI");
  if (ansi != std::string::npos && (ansi < 2 || ansi > 22)) return 1;
  if (payload.size() >= 3 && payload.compare(1, 2, "ON") == 0) return 1;
  if (payload.size() < 48 || payload[0] != 'M') return 1;
  if (payload[1] < '0' || payload[1] > '4') return 1;
  for (size_t i = 0; i < 20; ++i) {
    const unsigned char c = static_cast<unsigned char>(payload[2 + i]);
    const bool allowed = IsAsciiLetter(c) || c == ' ' || c == '/' || (i < 3 && std::isdigit(c));
    if (!allowed) return 1;
  }
  for (size_t i = 30; i < 36; ++i)
    if (payload[i] < 'A' || payload[i] > 'Z') return 1;
  const std::string day = Trim(payload.substr(44, 3));
  if (!AllDigits(day)) return 1;
  const int number = std::stoi(day);
  return number >= 1 && number <= 366 ? 0 : 1;
}

int BoardingPass::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  {
    auto& store = common::resources::instance();
    std::lock_guard<std::mutex> lock(store.boardingTablesMutex);
    airports_ = store.airports;
    airlines_ = store.airlines;
  }
  if (airports_.empty() || airlines_.empty()) return 1;
  if (payload.size() <= 2) return 0;
  today = clock ? clock() : LocalToday();
  flightDay_ = -1;
  variableFieldSize = 0;
  variableFieldStart = 0;
  Reader reader{payload};

  // An item that does not fit ends the parse, not only its group: the items
  // after it would be read from the place of the one left unread.
  // Passenger.
  if (!reader.fits(20)) return 0;
  Add(fields, Trim(replaceSubstrings(reader.take(20), "  ", " ")), ft_Surname_And_Given_Names);
  if (!reader.fits(1)) return 0;
  Add(fields, Trim(reader.take(1)), ft_Electronic_Ticket_Indicator);

  // Mandatory items of the first leg.
  if (!reader.fits(7)) return 0;
  Add(fields, Trim(reader.take(7)), ft_PNR_Code);
  for (const auto& [code, name] : {std::pair{ft_From_Airport_Code, ft_Airport_From},
                                   std::pair{ft_To_Airport_Code, ft_Airport_To}}) {
    if (!reader.fits(3)) return 0;
    const std::string airport = Trim(reader.take(3));
    Add(fields, airport, code);
    const auto found = airports_.find(airport);
    if (found != airports_.end()) Add(fields, found->second, name);
  }
  if (!reader.fits(8)) return 0;
  const std::string flight = reader.take(8);
  Add(fields, Trim(flight), ft_Flight_Number);
  Add(fields, Trim(flight.substr(0, 3)), ft_Airline_Code);
  // Only the leading zeros go: flight 0100 is flight 100.
  const std::string number = Trim(flight.substr(3));
  const size_t significant = number.find_first_not_of('0');
  if (significant != std::string::npos) Add(fields, number.substr(significant), ft_Short_Flight_Number);
  if (!reader.fits(3)) return 0;
  const std::string day = Trim(reader.take(3));
  if (AllDigits(day)) {
    flightDay_ = std::stoi(day);
    Add(fields, DayOfYearDate(today.tm_year + 1900, flightDay_), ft_Date_of_Flight);
  }
  if (!reader.fits(1)) return 0;
  Add(fields, Trim(reader.take(1)), ft_Compartment_Code);
  if (!reader.fits(4)) return 0;
  Add(fields, TrimCharacter(Trim(reader.take(4)), '0'), ft_Seat_Number);
  if (!reader.fits(5)) return 0;
  Add(fields, TrimCharacter(Trim(reader.take(5)), '0'), ft_CheckIn_Sequence_Number);
  reader.pos += 1;  // passenger status

  // The variable-size field: unique, then repeated conditional items.
  if (!reader.fits(2)) return 0;
  variableFieldSize = static_cast<uint64_t>(DigitsToInt(reader.take(2), 16));
  variableFieldStart = reader.pos;
  // Conditional items lie inside the variable-size field: with a size of 0
  // what follows is the next leg, never this leg's items.
  if (variableFieldSize == 0) return 0;
  readUniqueItems(reader, fields);
  readRepeatedItems(reader, fields);
  // Further legs add no fields.
  return 0;
}

void BoardingPass::readUniqueItems(Reader& reader, TDocVisualExtendedInfo& fields) {
  const std::string& payload = reader.payload;
  if (reader.pos >= payload.size()) return;
  const uint64_t markerPos = reader.pos;
  const std::string marker = Trim(payload.substr(markerPos, 2));
  const size_t gt = marker.find('>');
  if (gt != std::string::npos && (gt + 1 >= marker.size() || !std::isdigit(static_cast<unsigned char>(marker[gt + 1])))) {
    reader.pos += 2;
    return;
  }
  reader.pos += 2;
  if (markerPos + 4 >= payload.size()) return;
  const std::string sizeText = Trim(payload.substr(reader.pos, 2));
  if (sizeText.empty()) return;
  const uint64_t blockSize = static_cast<uint64_t>(DigitsToInt(sizeText, 16));
  reader.pos += 2;
  const uint64_t blockEnd = reader.pos + blockSize;

  enum Kind { kSkip, kIssueDate, kIssuer };
  const std::pair<uint64_t, Kind> items[] = {{1, kSkip}, {1, kSkip},   {1, kSkip},  {4, kIssueDate}, {1, kSkip},
                                             {3, kIssuer}, {13, kSkip}, {13, kSkip}, {13, kSkip}};
  for (const auto& [length, kind] : items) {
    if (reader.pos + length > blockEnd) continue;
    if (reader.pos + length >= payload.size()) break;
    const std::string item = reader.take(length);
    if (kind == kIssuer) {
      const std::string issuer = Trim(item);
      Add(fields, issuer, ft_Airline_Designator_of_boarding_pass_issuer);
      const auto found = airlines_.find(issuer);
      if (found != airlines_.end()) Add(fields, found->second, ft_Airline_Name);
    } else if (kind == kIssueDate) {
      // A leading letter: the date starts one character later.
      const std::string date =
          IsAsciiLetter(static_cast<unsigned char>(item[0])) ? payload.substr(reader.pos - 3, 4) : item;
      if (date.size() < 4 || !AllDigits(date)) continue;
      const int currentYear = today.tm_year + 1900;
      int year = currentYear / 10 * 10 + (date[0] - '0');
      if (year == 2010) year = currentYear;
      if (year > currentYear) year -= 10;
      const int issueDay = std::stoi(date.substr(1, 3));
      Add(fields, DayOfYearDate(year, issueDay), ft_Date_of_Issue_Boarding_Pass);
      TDocVisualExtendedField* flight = fields.FindField(ft_Date_of_Flight);
      if (flight != nullptr && flight->Buf_Text != nullptr && std::string(flight->Buf_Text).size() >= 7 &&
          flightDay_ > 0)
        MakeTextField(*flight, DayOfYearDate(year + (flightDay_ < issueDay ? 1 : 0), flightDay_), ft_Date_of_Flight);
    }
  }
}

bool BoardingPass::readRepeatedItems(Reader& reader, TDocVisualExtendedInfo& fields) {
  const std::string& payload = reader.payload;
  if (!reader.fits(2)) return false;
  const std::string sizeText = Trim(payload.substr(reader.pos, 2));
  if (sizeText.empty()) return false;
  const uint64_t blockSize = static_cast<uint64_t>(DigitsToInt(sizeText, 16));
  reader.pos += 2;
  const uint64_t blockEnd = reader.pos + blockSize;

  enum Kind { kSkip, kPlain, kStars, kFrequentAirline };
  struct Item {
    uint64_t length;
    Kind kind;
    int32_t type;
  };
  const Item items[] = {
      {3, kPlain, ft_Airline_Numeric_Code},  {10, kPlain, ft_Ticket_Number},
      {1, kPlain, ft_Selectee_Indicator},    {1, kSkip, 0},
      {3, kSkip, 0},                         {3, kFrequentAirline, ft_Frequent_Flyer_Airline_Designator},
      {16, kPlain, ft_Frequent_Flyer_Number}, {1, kSkip, 0},
      {3, kStars, ft_Free_Baggage_Allowance}, {1, kStars, ft_Fast_Track},
  };
  for (const Item& item : items) {
    if (reader.pos + item.length > blockEnd) continue;
    if (reader.pos + item.length >= payload.size()) return false;  // the whole leg ends
    const std::string value = Trim(reader.take(item.length));
    switch (item.kind) {
      case kSkip:
        break;
      case kPlain:
        Add(fields, value, item.type);
        break;
      case kStars:
        Add(fields, Trim(TrimCharacter(value, '*')), item.type);
        break;
      case kFrequentAirline: {
        Add(fields, value, item.type);
        const auto found = airlines_.find(value);
        if (found != airlines_.end()) Add(fields, found->second, ft_Airline_Name_Frequent_Flyer);
        break;
      }
    }
  }
  reader.pos = variableFieldStart + variableFieldSize;
  return true;
}

}  // namespace codeconvertor
