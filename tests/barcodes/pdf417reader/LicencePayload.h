// Driving-licence payloads in the AAMVA card design standard's layout (one
// "DL" subfile; header offsets and lengths computed), with seeded made-up
// holders, for the drawn licence sets of the tests and the benchmarks.
#pragma once

#include <cstdio>
#include <random>
#include <string>

namespace pdf417reader::drawing {

inline std::string licencePayload(std::mt19937& rng) {
  static const char* const kFamily[] = {"SAMPLE", "MORGAN", "RIVERA", "NGUYEN", "OKAFOR", "LINDQVIST"};
  static const char* const kGiven[] = {"JOHN", "MARIA", "ALEX", "PRIYA", "TOMAS", "AMINA"};
  static const char* const kCity[] = {"ANYTOWN", "SPRINGFIELD", "RIVERSIDE", "FAIRVIEW"};
  auto pick = [&](auto& list) { return std::string(list[rng() % (sizeof(list) / sizeof(list[0]))]); };
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('0' + rng() % 10);
    return s;
  };
  char birth[9], issue[9], expiry[9];
  const int year = 1950 + int(rng() % 50), month = 1 + int(rng() % 12), day = 1 + int(rng() % 28);
  std::snprintf(birth, sizeof birth, "%02d%02d%04d", month, day, year);
  std::snprintf(issue, sizeof issue, "%02d%02d%04d", month, day, 2020 + int(rng() % 4));
  std::snprintf(expiry, sizeof expiry, "%02d%02d%04d", month, day, 2028 + int(rng() % 4));
  std::string subfile = "DL";
  subfile += "DAQ" + std::string("D") + digits(7) + "\n";
  subfile += "DCS" + pick(kFamily) + "\n";
  subfile += "DAC" + pick(kGiven) + "\n";
  subfile += "DADNONE\n";
  subfile += "DBD" + std::string(issue) + "\n";
  subfile += "DBB" + std::string(birth) + "\n";
  subfile += "DBA" + std::string(expiry) + "\n";
  subfile += "DBC" + std::to_string(1 + rng() % 2) + "\n";
  subfile += "DAU0" + std::to_string(60 + rng() % 20) + " IN\n";
  subfile += "DAG" + digits(4) + " MAIN STREET\n";
  subfile += "DAI" + pick(kCity) + "\n";
  subfile += "DAJCA\n";
  subfile += "DAK" + digits(5) + "0000  \n";
  subfile += "DCF" + digits(10) + "\n";
  subfile += "DCGUSA\n";
  subfile += "DDEN\nDDFN\nDDGN\r";
  const std::string header = "@\n\x1e\rANSI 636014090001";
  char entry[32];
  std::snprintf(entry, sizeof entry, "DL%04zu%04zu", header.size() + 10, subfile.size());
  return header + entry + subfile;
}

}  // namespace pdf417reader::drawing
