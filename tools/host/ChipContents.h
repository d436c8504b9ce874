// What a chip holds, as an integrator reads it from the chip interface's
// results: the data groups' contents (DG1's MRZ, DG2's face image, DG11 and
// DG12 text fields), the trust anchors handed to the passive-authentication
// store, and the failures of a reading, one line each.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Trust anchors from the command line: CSCA certificates (PEM or DER),
// master lists (CMS, DER) and a folder of them.
struct ChipTrust {
  std::vector<std::string> cscaFiles;
  std::vector<std::string> masterLists;
  std::string pkdFolder;
  bool Empty() const { return cscaFiles.empty() && masterLists.empty() && pkdFolder.empty(); }
};

// Hands the trust anchors to the passive-authentication store of the loaded
// library through its PKD commands; false with the reason when one cannot
// be read or is refused.
bool SetTrustAnchors(void* library, const ChipTrust& trust, std::string& reason);

// The bytes of a Base64 text (whitespace skipped); false on other characters.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out);

// Adds what a data group holds to its report entry: "mrz" (lines and
// fields) for DG1, "faceImages" (format, size, width and height) for DG2,
// "fields" for DG11 and DG12. With `saveFolder` DG2's images are written
// there as DG2-N.jpg or .jp2 ("file" names it).
void AddGroupContents(nlohmann::json& group, const std::vector<uint8_t>& bytes, const std::string& saveFolder);

// The data groups EF.COM lists (its tag list), as "DGn" names.
std::vector<std::string> ListedGroups(const std::vector<uint8_t>& efCom);

// The failures of a chip report: every data group that could not be read,
// every passive-authentication failure of a listed data group (of every
// data group when EF.COM is missing) or of a signature, a failed active
// authentication, a reading that ended with an error, and a verdict other
// than "passed" (when the report has one), each as one line.
std::vector<std::string> ChipFailures(const nlohmann::json& report);

}  // namespace host
