/*
 * Runs the letter-screen check by feeding a page image and a text to the decoding library and
 * packing its answer into one authenticity element. A check needs init first, which loads the
 * library, binds its entry points and reads a configuration. After that a check picks the
 * document's INI, builds the image buffer, finds the MRZ text, sets the decoder's fields and calls
 * VerifyLSP, in that order. The steps pass their results through members such as iniPath,
 * resolution, documentId, cropRect and imageBuffer, so process holds a mutex around each command.
 */
#include "authenticity/checks/letterscreen/CLetterScreen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>

#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/imageops/Colour.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

using common::container::RclHolder;

namespace {

constexpr int32_t kNoLibrary = -10023;
// Returned when no INI text or file was found, and by init for whatever reason the decoder's
// configuration could not be read.
constexpr int32_t kNoIni = -10024;
constexpr uint32_t kWhiteFull = 6;
constexpr int32_t kLetterScreenCheck = 0x40000;

// Gives null for a missing container or an empty buffer. The cast does not look at the container's
// type, so callers pass containers they searched for as images, and they still test bmi and bits
// themselves.
const TRawImageContainer* rawOf(const TResultContainer* c) {
  return c && c->buffer ? reinterpret_cast<const TRawImageContainer*>(c->buffer) : nullptr;
}

// The configured specimen data of the documents whose letter screen shows
// fixed sample values ("auth/lsSpecimen.json").
Json::Value specimenData() {
  std::string text;
  readConfigFileText(nullptr, "auth/lsSpecimen.json", text);
  Json::Value value;
  // A missing file, a parse error and a root that is not an object all end as an empty object, so
  // the caller's lookups by key yield null values instead of failing on a wrong type.
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), value) != 0 || !value.isObject())
    return Json::Value(Json::objectValue);
  return value;
}

}  // namespace

namespace letterscreen {

std::string mrzTextForDecoder(const TResultContainer* mrz) {
  if (!mrz || !mrz->buffer) return std::string();
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer);
  if (!info->pArrayFields) return std::string();
  const TDocVisualExtendedField* field = info->FindField(51);
  if (!field || !field->Buf_Text) return std::string();
  const std::string value(field->Buf_Text);
  // A value under 88 characters cannot hold two full 44-character lines, so it is passed on
  // without being split.
  if (value.size() < 88) return value;
  std::string text = value.substr(0, 44);
  text += "\n\r";
  // With 88 characters the second line starts at 44 and ends at 87. With 89 the character at 44 is
  // a separator, so the line starts at 45 and ends at 88. In the result the second line starts at
  // offset 46, after 44 characters and two separators, and setSpecimenFields cuts its fields by
  // that offset.
  text += value.substr(value.size() == 88 ? 44 : 45, 44);
  text.push_back('\0');
  return text;
}

std::string imageToDecoderBuffer(const cv::Mat& stored, int32_t ppm) {
  if (stored.empty()) return std::string();
  // The deep copy keeps the caller's matrix untouched and gives a cropped view rows of its own.
  cv::Mat image = stored.clone();
  if (image.channels() == 1) {
    cv::Mat wide;
    MergeChannels(wide, image, image, image);
    image = wide;
  } else if (image.channels() == 4) {
    // The library reads 24-bit rows: a 32-bit page keeps its colour
    // channels and drops the fourth.
    cv::Mat colour(image.rows, image.cols, CV_MAKETYPE(image.depth(), 3));
    // Source and target channel pairs: 0 to 0, 1 to 1, 2 to 2. Channel 3 is not named and so is
    // not copied. mixChannels needs its target allocated beforehand, which is why colour is built
    // with its size and type first.
    const int pairs[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&image, 1, &colour, 1, pairs, 3);
    image = colour;
  }
  // Two-channel images and depths other than 8 bits end here. A 16-bit grey image, for example,
  // has been widened to three channels above but is still refused.
  if (image.type() != CV_8UC3) return std::string();
  TRawImageContainer raw = rawImageFromMat(image, ppm, ppm);
  std::string buffer;
  if (raw.bmi && raw.bits) {
    const BITMAPINFOHEADER& h = raw.bmi->bmiHeader;
    // Copies the header and then biSizeImage bytes of pixels into one string, because the decoder
    // takes a single pointer for both. The raw blocks can be freed afterwards, as the string owns
    // its bytes. Without a header or pixels the string stays empty, which callers treat as a
    // failure.
    buffer.assign(reinterpret_cast<const char*>(&h), 40);
    buffer.append(reinterpret_cast<const char*>(raw.bits), h.biSizeImage);
  }
  FreeRawImageBlocks(raw);
  return buffer;
}

std::vector<int32_t> maskFieldTypes(const std::string& mask) {
  std::vector<int32_t> types;
  for (size_t i = 0; i < mask.size();) {
    if (mask[i] < '0' || mask[i] > '9') {
      ++i;
      continue;
    }
    int64_t v = 0;
    while (i < mask.size() && mask[i] >= '0' && mask[i] <= '9') {
      // Once the value has nine significant digits, further digits are consumed but not added, so
      // the result is at most 999999999 and fits 32 bits. "12345678901" gives 123456789, and
      // "5,12" gives 5 and 12.
      if (v < 100000000) v = v * 10 + (mask[i] - '0');
      ++i;
    }
    types.push_back(static_cast<int32_t>(v));
  }
  return types;
}

}  // namespace letterscreen

CLetterScreen::CLetterScreen() : IProcessFunction({205, 1820, 1821, 1822, 1823, 1824}) {
  // The settings file's path comes as the input pointer.
  DeclareData(1823, moduleprocessgl::CommandData::Text, moduleprocessgl::CommandData::List);
  // Callable with data read from a JSON text: 1820 binds the decoding
  // library by its fixed name and reads no list; 1821 reads the white page
  // image, the graphics and MRZ records, a byte array (64) as the decoder's
  // settings text (bytes up to their length, written to a file of its own)
  // and hands the list to the MRZ reading (2403) when it holds no MRZ; 1824
  // reads the page images, the text fields and the description; 1822 reads
  // nothing. 1823 is not: its input pointer is a path.
  DeclareCallable({1820, 1821, 1822, 1824});
  // Ties each function pointer to the name the library exports it under. The pointers are null
  // until init binds this table, so checkLetterScreen relies on the initialised flag, while the
  // encrypted check tests the pointers it calls.
  symbols_.add(VerifyLSP, "VerifyLSP")
      .add(ReadVisibleP, "ReadVisibleP")
      .add(SetFilterCrop, "SetFilterCrop")
      .add(SetGeneral, "SetGeneral")
      .add(SetFilter, "SetFilter")
      .add(SetLetterScreenFontSize, "SetLetterScreenFontSize")
      .add(SetFilterUSM, "SetFilterUSM")
      .add(SetField, "SetField")
      .add(ReadDIPI2File, "ReadDIPI2File", true)
      .add(ReadDIPIP, "ReadDIPIP")
      .add(ReadIni, "ReadIni")
      .add(JptError, "JptError")
      .add(SimulateLensP, "SimulateLensP")
      .add(SimulateLens2File, "SimulateLens2File", true);
}

CLetterScreen::~CLetterScreen() {
  // Unloading comes first, so the library is released before the last INI file it was given is
  // removed.
  if (library_.handle()) library_.unload();
  if (!privateIni_.empty()) unlink(privateIni_.c_str());
}

// The caller receives pointers into this object: the list belongs to output and the text to
// outputText. Both stay valid until the next process call, which clears them, or until the module
// is destroyed. An empty result gives a null list, though the JSON text is still produced.
void CLetterScreen::handOut(TResultContainerList** outputList, char** text) {
  if (outputList) *outputList = output.list().Count > 0 ? &output.list() : nullptr;
  if (text) {
    outputText = ContainerListToJson(output.list());
    *text = outputText.data();
  }
}

int CLetterScreen::process(int command, const TResultContainerList* input, const char*,
                           TResultContainerList** outputList, char** text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing happens before the command is looked at, so results handed out earlier become invalid
  // even when the new command is unknown or merely initialises.
  output.clear();
  outputText.clear();
  switch (command) {
    case 205:
    case 1820:
      return init();
    case 1821: {
      common::log::function_scope fs("Process");
      const int32_t result = checkLetterScreen(input);
      // The output is handed out whatever the result code is; a check that stopped early gives a
      // null list here.
      handOut(outputList, text);
      return result;
    }
    case 1823: {
      common::log::function_scope fs("SetIniPath");
      if (!input) return -1;
      // The list pointer is read as a NUL-terminated path for this command. The flag is set when
      // the decoder accepted a configuration, which may also be the default one that
      // readDecoderIni falls back to; iniPath then names that file.
      iniPath = reinterpret_cast<const char*>(input);
      const int32_t result = readDecoderIni();
      if (result == 0) iniPathSet = true;
      return result;
    }
    case 1824: {
      common::log::function_scope fs("ProcessEncryptedIPI");
      // The list pointer is nulled first because handOut runs on success alone, so a failing check
      // does not leave the caller with an old pointer.
      if (outputList) *outputList = nullptr;
      RclHolder holder(input);
      const int32_t result = checkDigitalIPI(holder);
      if (result == 0) handOut(outputList, text);
      return result;
    }
    default:
      return -1;
  }
}

// Can be called again: a library already loaded is kept, while the entry points are bound and the
// configuration is read anew. The order is fixed, since binding needs the loaded library and
// reading the INI needs a bound ReadIni.
int32_t CLetterScreen::init() {
  common::log::function_scope fs("CLetterScreen::init");
  if (!library_.handle()) {
    // First try: the library's own folder and the installation folder
    // (the resolver's search), not the process's working folder, which
    // whoever starts the process chooses and which may hold any file.
    library_.set_file_name(libraryName_);
    if (library_.load() != dll_helper::result_code_value::all_good) {
      // The data-file folder's copy, when that folder may hold libraries.
      const std::string path = FilesystemUtils::ResolveDataFilePath(
          WStrToUtf8(dll_helper::library_path_resolver::platform_file_name(u"jpt")));
      fs.log("Path to dll for load: {}", path);
      library_.set_file_name(Utf8ToWStr(path));
      // The path must contain a slash, so that it names one particular file and does not start
      // another search by bare name.
      if (path.empty() || path.find('/') == std::string::npos ||
          library_.load() != dll_helper::result_code_value::all_good)
        return kNoLibrary;
    }
  }
  fs.log("LoadLibrary finished");
  if (symbols_.bind(library_) != dll_helper::result_code_value::all_good) {
    fs.log("GetProcAddress for all functions failed");
    // With the flag false, checkLetterScreen returns before it calls through a pointer that may
    // not be bound.
    initialised = false;
    return -3;
  }
  fs.log("GetProcAddress for all functions finished successful");
  initialised = true;
  // Any failure to read the INI is reported as kNoIni, but initialised stays true, so a later
  // check can still run with the configuration it loads for its document.
  return readDecoderIni() != 0 ? kNoIni : 0;
}

// Tries the path in iniPath first and then the default file, and returns 0 as soon as the decoder
// accepts one. The fallback overwrites iniPath, so the member names the file tried last;
// prepareImage and setSpecimenFields look for names in it.
int32_t CLetterScreen::readDecoderIni() {
  common::log::function_scope fs("CLetterScreen::readDecoderIni");
  // Looks up this one entry point by itself, for a call that comes while the library is loaded but
  // ReadIni is still null.
  if (!ReadIni && library_.handle()) {
    auto [code, address] = library_.get_symbol("ReadIni");
    if (code == dll_helper::result_code_value::all_good) ReadIni = reinterpret_cast<SetTextFn>(address);
  }
  if (!ReadIni) {
    fs.log("GetProcAddress ReadIni failed");
    return 12;
  }
  if (!iniPath.empty() && ReadIni(iniPath.c_str()) == 0) return 0;
  // The default configuration comes by the data-file route only, not from
  // the process's working folder, as the library itself does.
  iniPath = FilesystemUtils::ResolveDataFilePath("VerifyLS.ini");
  if (!iniPath.empty() && ReadIni(iniPath.c_str()) == 0) return 0;
  return kNoIni;
}

std::string CLetterScreen::writePrivateIni(const std::string& text) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or unset XDG_RUNTIME_DIR is not used; the folder is then made under /tmp, with the
  // effective user id in its name to keep users apart.
  std::string base = runtime && *runtime == '/' ? runtime : "/tmp";
  const std::string folder = base + "/tavrin-letterscreen-" + std::to_string(geteuid());
  // An existing folder is accepted at this point, as it is reused between runs; the test below
  // decides whether it is fit for use.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st {};
  // The folder must be this user's own, private and no link.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return std::string();
  std::string path = folder + "/VerifyLS-XXXXXX.ini";
  // mkstemps replaces the six X characters in place, so path holds the real name afterwards. The 4
  // is the length of the ".ini" suffix it must leave alone.
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) return std::string();
  size_t written = 0;
  // write may take fewer bytes than it was offered, so the loop goes on from the count reached. If
  // it stops early, written differs from the text size and the partial file is removed.
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == text.size() && close(fd) == 0;
  if (!ok) {
    unlink(path.c_str());
    return std::string();
  }
  // One file per write keeps a path the library may still hold apart from
  // the next; the one before has been read and goes.
  if (!privateIni_.empty()) unlink(privateIni_.c_str());
  privateIni_ = path;
  return path;
}

// Chooses the INI for the current document. Bytes in the first type 64 container win; without them
// the description gives a document id, and "auth/<id>.ls" is fetched. The text goes into a private
// file because ReadIni takes a path. A crop line in the text is kept in cropRect for prepareImage.
int32_t CLetterScreen::loadDocumentIni(RclHolder& holder) {
  common::log::function_scope fs("CLetterScreen::loadDocumentIni");
  // Clears the crop of the document before, since an INI without a crop line would otherwise leave
  // it in force.
  std::memset(cropRect, 0, sizeof cropRect);
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, description);
  std::string ini;
  for (TResultContainer* c : holder.findByType(64)) {
    if (c->buffer && c->buf_length > 0) ini.assign(reinterpret_cast<const char*>(c->buffer), c->buf_length);
    break;
  }
  if (ini.empty() && description.isObject() && std::as_const(description)["document"].isObject()) {
    const Json::Value& d = std::as_const(description)["document"];
    // A non-zero AuthSourceType means the document borrows another document's configuration, so
    // that document's id is taken. The id also steers the special cases in prepareImage and
    // setSpecimenFields.
    documentId = rclhelp::jsonToInt32(d["AuthSourceType"], 0) != 0 ? rclhelp::jsonToDocumentId(d["AuthSourceDocumentID"])
                                                                     : rclhelp::jsonToDocumentId(d["number"]);
    if (documentId == 0) {
      fs.log("docID == 0");
      return -1;
    }
    const char* data = nullptr;
    size_t length = 0;
    std::string text;
    getConfigFileWithUpdate(nullptr, "auth/" + std::to_string(documentId) + ".ls", &data, &length, text);
    // The file may arrive as a pointer with a length or in text; either way ini holds its own
    // copy.
    ini = data && length ? std::string(data, length) : text;
    fs.log("Ini file fo LetterScreen loaded");
  }
  if (ini.empty()) {
    fs.log("Ini file for LetterScreen NOT FOUND");
    return kNoIni;
  }
  const size_t at = ini.find("crop=");
  if (at != std::string::npos) {
    const size_t cr = ini.find('\r', at + 5);
    // The value starts 5 characters after the match, past "crop=", and must end at a carriage
    // return in fewer than 15 characters. With the match at 0 and the return at 15, the value is
    // the 10 characters from 5 to 14. Otherwise cropRect stays zero, which means no crop.
    if (cr != std::string::npos && cr - (at + 5) < 15) StringUtils::ParseIntQuad(ini.substr(at + 5, cr - at - 5), cropRect);
  }
  const std::string path = writePrivateIni(ini);
  if (path.empty()) return kNoIni;
  iniPath = path;
  return readDecoderIni();
}

int32_t CLetterScreen::cropFixedRegion(const cv::Mat& stored, cv::Rect region) {
  const int H = stored.rows;
  // The region counts y from the opposite edge to the matrix's row 0, so it is mirrored. With 1000
  // rows, y 100 and height 200, the new y is 1000 - 300 = 700. The max keeps the result from going
  // negative when the region reaches past the last row.
  region.y = std::max(region.y + region.height, H) - region.y - region.height;
  // Rounds the width down to a multiple of 4 pixels, so 350 becomes 348. At 24 bits, such a row
  // fills whole 4-byte units.
  region.width = (region.width / 4) * 4;
  cv::Rect clipped;
  if (region.width > 0 && region.height > 0 && !stored.empty())
    clipped = region & cv::Rect(0, 0, stored.cols, stored.rows);
  if (clipped.area() <= 0) return -1;
  imageBuffer = letterscreen::imageToDecoderBuffer(stored(clipped), resolution);
  return imageBuffer.empty() ? -1 : 0;
}

// Sets resolution and imageBuffer from the first white page image. Selected documents send a fixed
// region to the decoder; the others send the whole page, and the crop line then merely supplies
// the picture and area for the result element.
int32_t CLetterScreen::prepareImage(RclHolder& holder) {
  cropImage.release();
  imageBuffer.clear();
  const auto whites = holder.findByTypeAndLight(1, kWhiteFull);
  const TRawImageContainer* raw = whites.empty() ? nullptr : rawOf(whites.front());
  if (!raw || !raw->bmi || !raw->bits) return -1;
  // The header counts pixels per metre, so dividing by 1000 gives pixels per millimetre, as the
  // scaling below does.
  resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
  const cv::Mat stored = matFromRawImage(*raw);
  if (stored.empty()) return -1;
  if (iniPath.find("USA.ini") != std::string::npos || documentId == 899765173) {
    cv::Rect region;
    bool found = false;
    for (TResultContainer* c : holder.findByType(6)) {
      const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
      for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i) {
        const TRect& r = info->pArrayFields[i].FieldRect;
        // Takes the first field of type 210 that is at least one pixel wide and high, and looks no
        // further than the first graphics container.
        if (info->pArrayFields[i].FieldType == 210 && r.right - r.left >= 1 && r.bottom - r.top >= 1) {
          region = cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
          found = true;
          break;
        }
      }
      break;
    }
    if (!found) {
      const float k = static_cast<float>(resolution) / 1000.0f;
      // The default region is given in millimetres. At 20000 pixels per metre k is 20, which gives
      // x 60, y 600, width 700 and height 900.
      region = cv::Rect(static_cast<int>(std::lround(3 * k)), static_cast<int>(std::lround(30 * k)),
                        static_cast<int>(std::lround(35 * k)), static_cast<int>(std::lround(45 * k)));
    }
    return cropFixedRegion(stored, region);
  }
  imageBuffer = letterscreen::imageToDecoderBuffer(stored, resolution);
  // A page the library could not read is refused, as the fixed region is.
  if (imageBuffer.empty()) return -1;
  if (cropRect[1] != 0 && resolution != 0) {
    const double s = resolution / 1000.0;
    // Scales the crop from millimetres to pixels in place, as checkLetterScreen later reports
    // these numbers as the element's area. At 11811 pixels per metre, 30 becomes 354.33 and is cut
    // to 354.
    for (int32_t& c : cropRect) c = static_cast<int32_t>(std::trunc(c * s));
    const int h = std::abs(cropRect[3] - cropRect[1]);
    const int H = stored.rows;
    const cv::Rect region(cropRect[0], std::max(H, cropRect[1] + h) - h - cropRect[1], cropRect[2] - cropRect[0], h);
    // A crop line reaching outside the image keeps the part inside it.
    const cv::Rect clipped = region & cv::Rect(0, 0, stored.cols, stored.rows);
    if (region.width > 0 && clipped.area() > 0)
      cropImage = stored(clipped).clone();
    else
      std::memset(cropRect, 0, sizeof cropRect);
  } else {
    // An all-zero crop makes checkLetterScreen leave the element's area unset.
    std::memset(cropRect, 0, sizeof cropRect);
  }
  return 0;
}

// Takes the MRZ text in and leaves in it the text VerifyLSP is to receive. For some documents the
// data goes through named decoder fields instead and the text is emptied, or it is replaced by
// configured text. A field the decoder refuses ends the check with -1.
int32_t CLetterScreen::setSpecimenFields(std::string& text) {
  auto set = [this](const char* name, const std::string& value) { return SetField(name, value.c_str()) == 0; };
  // The nine characters from offset 46 open the second MRZ line. They need a size of at least 55,
  // which is what the test for more than 54 ensures.
  if ((text.find("P<PHL") != std::string::npos || text.find("P<USA") != std::string::npos) && text.size() > 54) {
    if (!set("documentno", text.substr(46, 9))) return -1;
    text.clear();
  } else if (text.find("P<IND") != std::string::npos) {
    // Without a whole second line no field is set.
    if (text.size() >= 46 + 44) {
      if (!set("ocr1", text.substr(0, 44))) return -1;
      if (!set("ocr2", text.substr(46, 44))) return -1;
    }
    text.clear();
  }
  if (documentId == 746830597 || iniPath.find("SAU.ini") != std::string::npos) {
    const Json::Value specimen = specimenData();
    text = specimen["fixedText"].isString() ? specimen["fixedText"].asString() : std::string();
    return 0;
  }
  if (text.find("P<ISL") != std::string::npos || documentId == 191325999) {
    const Json::Value specimen = specimenData();
    static const char* const kNames[] = {"surname",        "givenname",      "birthDateYear",   "birthDateMonth",
                                         "birthDateDay",   "dateExpiryYear", "dateExpiryMonth", "dateExpiryDay"};
    for (const char* name : kNames) {
      // A missing or non-text entry is set as an empty value, so all eight fields are written for
      // each such document.
      const Json::Value& v = specimen["fields"][name];
      if (!set(name, v.isString() ? v.asString() : std::string())) return -1;
    }
  }
  return 0;
}

// Returns 0 once the decoder has been asked, whatever its verdict was; the verdict itself is in
// the element placed in output. Other codes mean that the check stopped before that.
int32_t CLetterScreen::checkLetterScreen(const TResultContainerList* input) {
  common::log::function_scope fs("CLetterScreen::checkLetterScreen");
  if (!initialised) {
    fs.log("Module NOT initialized!!!");
    // Without a bound library the call succeeds with an empty output, so the caller gets no check
    // element rather than an error.
    return 0;
  }
  RclHolder holder(input);
  if (iniPathSet) {
    // A path set by command 1823 serves one check: the flag is dropped here, and the next check
    // loads its document's INI again.
    iniPathSet = false;
  } else {
    const int32_t loaded = loadDocumentIni(holder);
    if (loaded != 0) {
      fs.log("findDescription error. ");
      return loaded;
    }
  }
  if (prepareImage(holder) != 0) return 2;
  fs.log("get image buffer finished");
  for (TResultContainer* c : holder.findByType(59)) {
    if (!c->buffer || c->buf_length < sizeof(TLetterScreenParams)) break;
    TLetterScreenParams p{};
    // Copying into a local structure avoids reading the byte buffer through a pointer that may not
    // be aligned for it. A buffer too short for the structure is ignored above, and the decoder
    // keeps the settings from its INI.
    std::memcpy(&p, c->buffer, sizeof p);
    // Integer division: 11811 gives 11, and anything below 1000 gives 0, which would be a division
    // by zero further down.
    const int32_t k = resolution / 1000;
    // Under one whole pixel per millimetre the settings cannot be scaled.
    if (k == 0) return 2;
    if (p.p1 / k != 0 && p.p3 / k != 0) {
      int32_t r = SetFilterCrop(p.p1 / k, p.p2 / k, p.p3 / k, p.p4 / k);
      if (r == 0) r = SetLetterScreenFontSize(p.fontSize);
      if (r == 0) r = SetFilterUSM(p.usm1, p.usm2, p.usm3, p.usm4);
      if (r != 0) return r;
    }
    break;
  }
  fs.log("get rect finished");
  output.clear();
  std::string mrz;
  // The text has three sources in falling priority: a type 57 container, the MRZ record of the
  // input, and the MRZ reading module. strnlen stops at the buffer's end, since the bytes need not
  // hold a NUL. If all three yield nothing, the check goes on with an empty text.
  for (TResultContainer* c : holder.findByType(57)) {
    if (c->buffer && c->buf_length > 0)
      mrz.assign(reinterpret_cast<const char*>(c->buffer), strnlen(reinterpret_cast<const char*>(c->buffer), c->buf_length));
    break;
  }
  if (mrz.empty()) {
    const auto mrzs = holder.findByType(3);
    if (!mrzs.empty()) mrz = letterscreen::mrzTextForDecoder(mrzs.front());
  }
  if (mrz.empty()) {
    TResultContainerList* detected = nullptr;
    common::modularity::CallModuleCommand(2403, input, nullptr, &detected, nullptr);
    for (uint32_t i = 0; detected && i < detected->Count; ++i)
      if (detected->List[i].result_type == 3) mrz = letterscreen::mrzTextForDecoder(&detected->List[i]);
  }
  fs.log("get MRZ string");
  fs.log("setParamsByMRZ finished");
  if (SetFilter("filter LS") != 0 || SetGeneral("letterscreen-reference") != 0) return 11;
  if (setSpecimenFields(mrz) != 0) return -1;
  float score = 0.0f;
  const int32_t code = VerifyLSP(reinterpret_cast<const uint8_t*>(imageBuffer.data()), mrz.c_str(), &score);
  output.clear();
  TAuthenticityImageElement element{};
  // A score outside 0 to 100, or one that is not a number, becomes 0, as converting such a float
  // to unsigned is undefined. 87.6 becomes 87.
  element.PercentValue = score >= 0.0f && score <= 100.0f ? static_cast<uint32_t>(score) : 0;
  if (resolution != 0 && cropRect[0] >= 0 && cropRect[1] > 0 && cropRect[2] > 0 && cropRect[3] > 0)
    element.Area = TRect{cropRect[0], cropRect[1], cropRect[2], cropRect[3]};
  if (!cropImage.empty()) element.SetImage(cropImage, resolution);
  // Code 0 alone marks the element as passed. The other codes leave its initial result and differ
  // just in what is logged.
  if (code == 0) {
    element.ElementResult = 1;
    element.ElementDiagnose = 1;
  } else if (code == 15 || code == 22) {
    fs.log("check finished. result - ERROR");
  } else {
    fs.log("check finished. result - FAIL");
  }
  TAuthenticityCheckResult check{};
  check.Type = kLetterScreenCheck;
  check.Reserve(1);
  // The element lives on the stack and is lent to the list. Its slot and the count are reset
  // before Clear, so that Clear does not try to release it; the data the element itself holds is
  // freed separately.
  check.List[0] = &element;
  check.Count = 1;
  check.UpdateResult();
  rclhelp::setSingleAuthenticityCheck(&check, output);
  check.List[0] = nullptr;
  check.Count = 0;
  check.Clear();
  FreeAuthenticityElementData(element);
  return 0;
}
