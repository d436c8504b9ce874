// tavrin-payload [--parser NAME|CODE] [--data DIR] FILE
//
// Converts the bytes of FILE (a decoded barcode payload) into document fields
// the way the payload conversion does, and prints them as JSON: the parser
// chosen, the conversion's result (with the parser's reason when it refused
// the payload) and each field's type, LCID, value and mask. Data files ("CodeConvertor.json", "ADLParameter.ini",
// "CountriesUtils.json", "TextFieldName.json", "mrz_formats.json") are read
// from DIR, by default the program's own folder.
#include <json/json.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "codeconvertor/CodeConvertor.h"
#include "common/files/FilePathCallback.h"
#include "procmgr/json_utils.h"
#include "results/field_type_names.h"

namespace {

std::string g_dataFolder;

void FromDataFolder(const char* name, char* answer) {
  const std::string path = (std::filesystem::path(g_dataFolder) / name).string();
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path().string();
}

int Usage() {
  std::cerr << "usage: tavrin-payload [--parser NAME|CODE] [--data DIR] FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string parserArgument;
  std::string file;
  g_dataFolder = ProgramFolder();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--parser" && i + 1 < argc) parserArgument = argv[++i];
    else if (arg == "--data" && i + 1 < argc) g_dataFolder = argv[++i];
    else if (!arg.empty() && arg[0] == '-') return Usage();
    else if (file.empty()) file = arg;
    else return Usage();
  }
  if (file.empty()) return Usage();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << file << "\n";
    return 1;
  }
  const std::string payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  SetFilePathFunction(&FromDataFolder);
  auto holder = mrz_error_corrector::MrzCorrectorInfo::instance();
  mrz_error_corrector::MrzCorrectorInfo::init(*holder, (std::filesystem::path(g_dataFolder) / "mrz_formats.json").string());

  codeconvertor::CCodeConvertor module;
  const int32_t init = CodeConvertor::Init_CodeConvertor(module);
  if (init != 0) {
    std::cerr << "cannot read the parser configuration from " << g_dataFolder << " (" << init << ")\n";
    return 1;
  }
  int code = codeconvertor::kCodeAny;
  if (!parserArgument.empty()) {
    const bool numeric = parserArgument.find_first_not_of("0123456789") == std::string::npos;
    code = numeric ? std::stoi(parserArgument) : module.codeOfName(parserArgument);
    if (!numeric && code == 0) {
      // An unlisted name selects no parser and has no field table.
      Json::Value out;
      out["parser"] = parserArgument;
      out["result"] = codeconvertor::kNoFieldTable;
      out["fields"] = Json::Value(Json::arrayValue);
      std::string text;
      rclhelp::jsonToString(out, text, false);
      std::cout << text << "\n";
      return 1;
    }
  }

  TDocVisualExtendedInfo fields{};
  const codeconvertor::BarcodeConversion outcome = module.convert(payload, code, fields, false);
  Json::Value out;
  out["parser"] = outcome.parserName;
  out["parserCode"] = outcome.parserCode;
  out["result"] = outcome.result;
  if (!outcome.error.empty()) out["error"] = outcome.error;
  Json::Value list(Json::arrayValue);
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    const TDocVisualExtendedField& f = fields.pArrayFields[i];
    Json::Value field;
    field["type"] = FieldTypeName(f.wFieldType);
    field["lcid"] = f.wLCID;
    field["value"] = f.Buf_Text != nullptr ? std::string(f.Buf_Text) : std::string();
    if (f.FieldMask != nullptr) field["mask"] = f.FieldMask;
    list.append(field);
  }
  out["fields"] = list;
  fields.Clear();
  std::string text;
  rclhelp::jsonToString(out, text, false);
  std::cout << text << "\n";
  return outcome.result == 0 ? 0 : 1;
}
