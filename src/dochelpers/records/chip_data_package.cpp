// The chip data package of a session.
#include "dochelpers/records/chip_data_package.h"

#include "dochelpers/der/der_encoding.h"

void BuildChipDataPackage(const ChipPackageApplication* currentApplication, std::string& out) {
  if (currentApplication == nullptr || currentApplication->kind != kChipApplicationDocument ||
      currentApplication->files == nullptr)
    return;
  std::string files;
  for (uint32_t i = 0; i < currentApplication->fileCount; ++i) {
    const ChipPackageFile* file = currentApplication->files[i];
    if (file == nullptr) continue;
    uint8_t tag;
    if (file->fileType >= 1 && file->fileType <= 16)
      tag = static_cast<uint8_t>(0x80 + file->fileType);
    else if (file->fileType == kChipFileSecurityObject)
      tag = 0x80;
    else
      continue;
    // A file the encoder refuses (over 16 MiB) adds nothing.
    asn_der::appendTLV(files, &tag, 1, file->dataLength != 0 ? file->data : nullptr,
                       file->data != nullptr ? file->dataLength : 0);
  }
  static const uint8_t kSequence = 0x30;
  std::string body = "\x02\x01\x01";
  if (!asn_der::appendTLV(body, &kSequence, 1, reinterpret_cast<const uint8_t*>(files.data()), files.size()))
    return;
  std::string package;
  if (!asn_der::appendTLV(package, &kSequence, 1, reinterpret_cast<const uint8_t*>(body.data()), body.size()))
    return;
  out = std::move(package);
}

void ChipDataPackageBytes(const ChipPackageApplication* currentApplication, std::vector<uint8_t>& out) {
  std::string package;
  BuildChipDataPackage(currentApplication, package);
  out.assign(package.begin(), package.end());
}
