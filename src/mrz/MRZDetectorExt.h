// The MRZ detector module: finds and reads the MRZ of a page image by module
// command, confirms readings over frames, parses MRZ text handed in ready and
// reports the MRZ as result containers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "modularity/ModuleProcessFunction.h"
#include "mrz/Classifier.h"
#include "mrz/MrzRecognizer.h"
#include "mrz/MrzTypes.h"
#include "results/records/document_position_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/result_container.h"
#include "results/records/visual_field_records.h"

namespace common::container {
class RclHolder;
}

namespace mrz_detector {

// Result codes of the detection commands.
enum DetectorResult : int32_t {
  kMrzDetected = 0,
  kNothingToDo = 1,
  kInputNull = 2,
  kOutputNull = 3,
  kNoGoodImage = 4,
  kNoDetection = 5,
  kNoClassifier = 6,
  kBadSegmentation = 7,
  kRecognizedConfidently = 8,
  kRecognizedUnconfidently = 9,
  kBadCommand = 10,
  kNoDocumentBounds = 11,
  kNotConfirmed = 12,
};

// The name a detector result code is logged with ("unknown result" for the
// codes without one).
const char* detectorResultName(int32_t code);

// A reading the flow reported: the image it read, the area and the read as
// recognition made it, before the corrector, and (when the line network is
// loaded) that area as the detection gave it, before recognition cut it
// afresh. The image may share its pixels with the flow's working store,
// which the next detection writes again: a reading kept past that holds a
// copy of it.
struct ReportedReading {
  cv::Mat working;
  MrzCandidate candidate;
  RecognitionResult result;
  MrzCandidate detected;
};

struct DetectorSettings {
  std::function<std::string(const TDocVisualExtendedInfo*)> reportFunc;
  std::vector<MrzFormat> formats;
  bool aggregate = false;
  int32_t toContainers = 0;
  bool correct = false;
  std::shared_ptr<MRZDetectorParams> params;
  int32_t flags = -1;
  // When set and still empty, an area whose read does not verify (or that
  // recognition refused) is read again at its layout's fixed pitch
  // (readCandidateAtFixedPitch), and a read of it whose check digits all
  // verify is reported here; the flow's own read is reported as before.
  common::container::RclHolder* pitchReads = nullptr;
  // The lines the fixed-pitch reader read for the reading reported in
  // pitchReads (one code a character), before the corrector.
  std::vector<std::vector<uint8_t>> pitchReadLines;
  // The factor by which the image given to the detection was enlarged for
  // reading (the enlarged passes of a small image), for the fixed-pitch
  // reader's reference cells; 1 for an image as it was taken.
  int pitchEnlargement = 1;
  // The character pitch of the areas the flow recognised since it was last
  // cleared: the smallest of their widths over their layouts' symbols per
  // line, in pixels of the image as taken (an enlarged area's width divided
  // by pitchEnlargement); 0 while no area was recognised.
  float areaPitch = 0.0f;
  // When set, the reading the flow reports is kept here as well, so that
  // the run can report it again with fields that other readings of the
  // image read (fieldsReadElsewhere).
  ReportedReading* lastReading = nullptr;
};

void configureDetector(DetectorSettings& settings, int32_t flags);

// "1x30" 3, "3x30" 0, "2x36" 1, "2x44" 2, "1x6" 4, "2x30" 5, "2x38" 6,
// "3x38" 7; any other text 8.
int32_t parseMrzFormatName(const std::string& name);
// "ID-1" 0, "ID-2" 1, "ID-3" 2; any other text throws std::invalid_argument.
int32_t parseMrzSize(const std::string& text);
// The format ids of "processParam"."mrzFormatsFilter" of the request.
std::vector<int32_t> readMrzFormatsFilter(const std::string& json);

// MRZ kind of a layout: 0 for 30 symbols in 3 or 1 lines, 1 for 2x36, 2 for
// 2x44, 3 otherwise.
int32_t mrzKindOf(const MrzFormat& format);

// Flow of one image (see MRZDetectorExt::runDetection for the passes). With
// `topFirst` the image is given with its rows already in the order the
// detection reads them (see MRZDetectorParams::flipInput).
int detectAndRecognize(Singleton& core, DetectorSettings& settings, const cv::Mat& image, float resolution,
                       std::vector<std::vector<uint8_t>>& lineTexts, common::container::RclHolder& output,
                       bool topFirst = false);
// The two halves of detectAndRecognize. What the detection of one image
// found, before any forest read its areas: the image it read (its rows top
// first), its code and candidates, and the parameters as it was given them
// and as it left them. The detection does not depend on the forest that
// reads the areas, so that a reading by another forest (the small-character
// one) of an image detected with the same parameters (detectsAlike) may
// start from a copy of these.
struct DetectedAreas {
  cv::Mat working;
  int status = kNoDetection;
  std::vector<MrzCandidate> candidates;
  MRZDetectorParams given;
  MRZDetectorParams left;
};
// Detects the areas of `image` under the settings' parameters (written as
// the detection goes); an image whose rows the detection must flip is
// flipped into `store`, whose bytes the areas' working image then shares.
void detectAreas(Singleton& core, DetectorSettings& settings, const cv::Mat& image, float resolution, bool topFirst,
                 cv::Mat& store, DetectedAreas& out);
// A copy of detected areas for another reading: the candidates' images,
// frame matrices and blobs are copies (a blob shared by two candidates or
// lines is shared by their copies too), so that a reading of the one
// changes nothing of the other; the working image, which no reading
// writes, is shared.
DetectedAreas copyOfDetectedAreas(const DetectedAreas& areas);
// Reads the areas detected, the settings' parameters set back to those the
// detection left, and reports as detectAndRecognize does (the candidates
// are changed by the reading).
int recognizeAreas(Singleton& core, DetectorSettings& settings, DetectedAreas& areas,
                   std::vector<std::vector<uint8_t>>& lineTexts, common::container::RclHolder& output);
// A candidate turned by 180 degrees, sharing nothing with the original.
MrzCandidate turnedCopy(const MrzCandidate& candidate);
// An area of two lines of 44 or 36 or of three lines of 30 read by the line
// network, as it lies or turned by 180 degrees: true with the read, the
// area (turned, if that read) given the read's symbol boxes, when every
// line reads as many symbols as its layout holds.
class MrzLineNet;
bool readAreaByLineNet(const MrzLineNet& net, MrzCandidate& candidate, RecognitionResult& out);
// Keeps a read of a layout fieldKindAt judges to what each place's field
// can hold: a letter or the filler in a name and the state codes; M, F, X
// or the filler for the sex; a digit or the filler in a date or a check
// digit. A best candidate the place cannot hold becomes the character
// OCR-B prints alike (a 0 in a name an O, a B in a date an 8) with its
// probability, or else gives way to the surest candidate the place can
// hold; a place none of whose candidates fits keeps its order, for the
// check digits and the corrector to decide.
void keepToFieldKinds(RecognitionResult& read);
// The characters of a reading whose check digits verify (`kept`, its lines
// as reported `reported`) that two other readers of its area read alike and
// otherwise: the line network (`byNet`) and the fixed pitch (`atPitch`, a
// read that verifies on its own). No check digit covers a name, the sex or
// the filler after a field, and confusions in a field can cancel under the
// weights (an O read 0 beside an E read C); each reader errs on characters
// of its own. A character is taken, first among the place's candidates with
// the network's confidence, where both read it, the network surer of it than
// 0.5 and than the reading of its own. Only when the network reads every
// other place outside the name as reported (a digit and the letter OCR-B
// prints alike counted the same) and both readers hold the layout's lines.
// True when a character was taken; the caller keeps the reading only when
// every check digit verifies again.
bool takeCharactersReadAlike(const RecognitionResult& byNet, const RecognitionResult& atPitch,
                             const std::vector<std::string>& reported, RecognitionResult& kept);
// Reads the candidates and keeps the best read in `flow` and its area in
// `chosen` (`chosenAt`, when given, its place among the candidates).
int recognizeBestCandidate(Singleton& core, const DetectorSettings& settings, std::vector<MrzCandidate>& candidates,
                           MrzCandidate& chosen, MrzRecognizer& flow, size_t* chosenAt = nullptr);
void reportRecognition(const DetectorSettings& settings, const cv::Mat& working, const MrzCandidate& candidate,
                       const RecognitionResult& result, common::container::RclHolder& output);

// A new text result with the ft_MRZ_Strings field of the recognition; freed
// by freeTextResult.
TDocVisualExtendedInfo* recognitionToTextResult(const RecognitionResult& result);
void freeTextResult(TDocVisualExtendedInfo* result);

void makeResultMRZDetector(const MrzCandidate& candidate, const cv::Mat& working, const DetectorSettings& settings,
                           ResultMRZDetector& out);
TDocumentPosition makeMrzPosition(const MrzCandidate& candidate, const cv::Mat& working,
                                  const DetectorSettings& settings);
// Null for a null text result.
std::unique_ptr<TDocMRZTestQuality> makeMrzTestQuality(const TDocVisualExtendedInfo* text,
                                                       const MrzCandidate& candidate);
TRawImageContainer makeMrzImage(const MrzCandidate& candidate, const DetectorSettings& settings);

// Field and symbol rectangles of the reported text result on the page.
std::vector<cv::Point2f> mrzStringsQuadrangle(const ResultMRZDetector& record, const TDocVisualExtendedInfo& text);
void placeFieldRects(common::container::RclHolder& output, const cv::Mat& working);
void adjustSymbolRects(TDocVisualExtendedField& field, const TRect& mrz, float step, float offset, bool update,
                       float angle);

bool isUnstableRecognition(common::container::RclHolder& output);
float robustMeanOfSteps(const std::vector<float>& values, size_t n);

// Small images (photographs, web-size scans) carry MRZ characters only a
// few pixels high: too small for the blob and symbol thresholds. An image of
// at most kSmallImageSide pixels a side is read a second time enlarged,
// one of at most kPhotoImageSide when its first reading did not verify.
// The factor an image is enlarged by for that reading (1: never enlarged).
inline constexpr int kSmallImageSide = 800;
inline constexpr int kPhotoImageSide = 1000;
inline constexpr int kSmallImageEnlargement = 2;
int smallImageEnlargement(int width, int height);
// The factor that brings an MRZ of the given character pitch (pixels of the
// image as taken) up to the pitch the symbol reader works at: a pitch of
// kSymbolWidth, the width of the cut-out every symbol is read from, so that
// no cut-out is drawn from fewer columns than it has. At least 1, at most
// kMostReadingEnlargement (an image's cost in an enlarged reading grows with
// the square of the factor); 1 for a pitch that is not positive.
inline constexpr int kMostReadingEnlargement = 4;
int enlargementForPitch(float pitch);
// The image an enlarged reading works on: the image enlarged `factor` times
// (cubic) and, with a `sharpening` above 0, sharpened by an unsharp mask of
// that weight whose blur (half a source pixel) matches the softness that
// enlarging adds. Characters a few pixels high that the camera's blur runs
// together stand apart again, so that the blob search finds them one by
// one. A factor of at most 1 gives the image as it is.
inline constexpr double kEnlargedSharpening = 6.0;
cv::Mat enlargedForReading(const cv::Mat& image, int factor, double sharpening);
// The field types of the check digits, document number to composite.
inline constexpr uint32_t kDocumentNumberCheckDigit = 80;
inline constexpr uint32_t kCompositeCheckDigit = 84;
// The check digits of a reported reading: how many verified, and whether
// every one did (false when nothing was reported); whether a text field
// was refused for its content (a name holding a digit, a date that is no
// date); and whether a check digit was read as the filler over a field that
// holds characters (fillerCheckDigitOverCharacters), which the corrector
// lets verify.
struct CheckDigitTally {
  int verified = 0;
  bool all = false;
  bool refusedContent = false;
  bool fillerCheckDigit = false;
};
CheckDigitTally reportedCheckDigits(common::container::RclHolder& output);
// True when the lines of a zone of two lines of 44 characters (joined by
// '^', as reported) hold the filler at a check digit (of the document
// number, a date, the personal number or the whole) whose field holds
// other characters: the corrector takes a filler there for the check digit
// of an empty field, but a field that holds characters has its digit, and
// a filler read over it is what the blur or a glare left of that digit. Such
// a check digit vouches for nothing: a reading of the forests holding one is
// not settled (the detector reads the image again, enlarged, by the
// small-character forest), gives way to an enlarged reading whose check
// digits all verify without one (keepsEnlargedReading) and to a fixed-pitch
// reading kept aside (takesFixedPitchReading); no fixed-pitch read holding
// one is taken (readVerifies). In zones of two lines of 36 and of three
// lines of 30 only the dates' digits are looked at: a card carries a long
// document number on past a filler check digit. False for other layouts.
bool fillerCheckDigitOverCharacters(const std::string& lines);
// True when two reported readings have lines of the same lengths and, where
// their characters differ, the second's are the more certain (summed).
bool moreCertainWhereTheyDiffer(common::container::RclHolder& first, common::container::RclHolder& second);
// Whether an enlarged reading replaces the one kept so far: when that found
// nothing; when every check digit of the one verifies and not of the other
// (the one that verifies wins); both verifying all, when only the kept one
// holds a filler check digit over a field of characters
// (CheckDigitTally::fillerCheckDigit); else when more of its check digits
// verify; or, both verifying all as many, when only the kept one has a field refused
// for its content (a digit read in a name, which its corrector can only
// replace by a guess), else, neither or both having one, when its characters
// are the more certain where the two differ. Two readings that both fail a check digit and
// verify as many are not weighed by certainty: sharpening makes the
// classifier surer of wrong characters as much as of right ones, and the
// reading kept so far stays.
bool keepsEnlargedReading(bool keptFound, CheckDigitTally kept, CheckDigitTally enlarged, bool enlargedMoreCertain);
// True when the corrector, from the lines recognition read (`lines`, one code
// a character, 0 for none) to the reported ones, guessed a character for a
// check digit: changed one of a field of letters and digits (a 0 of a
// personal number for a D, a Z of a document number for a 2) or a digit of
// a field of digits (a date, a check digit). A letter of a field of digits
// made a digit is no guess, nor is anything the corrector changed in a field
// of letters (a digit of a name made a letter, an issuing state or a
// nationality made a known code), which no check digit covers. Only the
// layouts of two lines of 44 or 36 characters and of three lines of 30 are
// judged.
bool correctedToVerify(common::container::RclHolder& output, const std::vector<std::vector<uint8_t>>& lines);
// The characters place `at` of line `line` of a layout of `lineCount` lines
// of `length` allows: letters (and the filler) only 'A', digits (and the
// filler) only '9', either 'X'; 0 for a layout not judged (the layouts
// correctedToVerify judges). `visa` tells a visa's layout, whose second line
// holds optional data from its 29th place to its end.
char fieldKindAt(size_t lineCount, size_t length, bool visa, size_t line, size_t at);
// Whether the fixed-pitch reading kept aside is reported instead of the
// forests' reading kept: when a fixed-pitch reading verifies every check
// digit (`pitchFound`) as read, and the forests' reading does not verify,
// verifies only by a guess of the corrector, or holds a filler check digit
// over a field of characters. A fixed-pitch reading that
// verifies only by a guess (`pitchCorrected`) is never reported: its cells
// misread a character where the guess changed another, and a second
// misreading the guess covers up (two characters whose weights in the check
// digit cancel) verifies by chance. Two settled readings leave the forests'.
bool takesFixedPitchReading(CheckDigitTally kept, bool keptCorrected, bool pitchFound, bool pitchCorrected);
// The lines of a reading whose check digits verify only by a guess of the
// corrector, with the fields it guessed taken from other readings of the
// image that read them otherwise, as they are, each verifying its own check
// digit: the blur or the glare that made one reading miss a character and
// the corrector guess another for it (an O for a 0 whose check weight
// makes up for a C read for an E, a date's check digit made to fit the
// date misread) leaves another reading, of the image enlarged or
// sharpened otherwise, the field as printed. `reported` holds the kept
// reading's lines as reported (corrected), `read` the same as recognition
// read them, `others` the lines the other readings read (all of the same
// layout as the kept one). A field is taken when the corrector changed it
// (or its check digit) and the other readings that verify it as read, its
// characters well formed (a date's digits a date; a number's letters and
// digits padded by fillers at its end only), hold but one text other than
// the reported one. The fields are the document number, the dates and a
// passport's personal number, each with its check digit; the whole's check
// digit is left to the reading reported again, which is taken only when
// every check digit of it then verifies without a guess. Empty when no
// field is taken, and for a layout not judged (correctedToVerify's).
std::vector<std::string> fieldsReadElsewhere(const std::vector<std::string>& reported,
                                             const std::vector<std::string>& read,
                                             const std::vector<std::vector<std::string>>& others);
// Brings the geometry of a reported reading (text fields and symbols, the
// detector record, the MRZ position and the quality record) from an image
// enlarged `factor` times back to the image it was enlarged from.
void shrinkReportedGeometry(common::container::RclHolder& output, int factor);

// Card access number: two bands along the long edges of the document.
class MrzAreaDetector;
void canSearchWindows(const cv::RotatedRect& document, std::vector<cv::RotatedRect>& windows);
void detectCanInDocument(MrzAreaDetector& d, const cv::Mat& image, float resolution, const cv::RotatedRect& document,
                         std::string& digits);
void detectCanInWindow(MrzAreaDetector& d, const cv::Mat& image, float resolution, const cv::RotatedRect& window,
                       std::string& digits);
void splitCanGroups(std::vector<BlobLine>& lines, const MrzFormat& format, std::vector<BlobLine>& groups);
// The blob area bounds of a CAN band's working crop, kept in the detector.
void setCanBlobAreaBounds(MrzAreaDetector& d, const cv::Mat& working);
// A candidate row with fewer blobs than the CAN has digits: its runs are cut
// by distance (three units) and the gaps between them searched for the
// blobs the extraction missed, in the candidate's image.
void completeShortCanRow(MrzAreaDetector& d, const MrzFormat& format, MrzCandidate& candidate);
// A text result with the ft_Card_Access_Number field; freed by freeTextResult.
TDocVisualExtendedInfo* canToTextResult(const std::string& text);
int fillCANRecognitionOutput(const std::string& text, common::container::RclHolder& output);

// Ready MRZ text and the text-recognition fallback.
int processReadyMRZ(common::container::RclHolder& input, const std::string& json, bool correct,
                    common::container::RclHolder& output);
int validateReadyMrzFields(common::container::RclHolder& input, common::container::RclHolder& output);
int recognizeByOcr(const cv::Mat& image, common::container::RclHolder& output);
std::unique_ptr<TDocMRZTestQuality> makeTestQualityForReadyMrz(const TDocVisualExtendedInfo& text);
std::string collectMrzLinesForCorrection(const TDocVisualExtendedInfo& text);
void cropQuadrangle(const cv::Mat& image, const std::vector<cv::Point>& polygon, float margin, cv::Mat& out);

}  // namespace mrz_detector

class MRZDetectorExt : public moduleprocessgl::IProcessFunction {
 public:
  MRZDetectorExt();
  ~MRZDetectorExt() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Run modes: 1 MRZ, 2 CAN in the document, 3 ID-1 layouts, 5/6 ready MRZ
  // with/without correction, 7 CAN in the whole image, 8 validate fields.
  int runDetection(int32_t mode, common::container::RclHolder& input, const std::string& json,
                   common::container::RclHolder& output);

  mrz_detector::DetectorSettings& settings() { return settings_; }
  mrz_detector::Singleton& core() { return core_; }

  // How many detections kept at most.
  static constexpr size_t kKeptDetections = 4;
  // How many MRZ detections (modes 1 and 3) this module has run, answers
  // given again not counted.
  size_t detectionsRun() const { return detectionsRun_; }

 private:
  int dispatch(int command, const TResultContainerList* input, const std::string& json);
  int oldInterface(int32_t flags, const TResultContainerList* input);
  int searchCan(int32_t mode, common::container::RclHolder& input, const cv::Mat& infrared, const cv::Mat& grey,
                int32_t resolution, common::container::RclHolder& output);

  std::unique_ptr<common::container::RclHolder> output_;
  mrz_detector::DetectorSettings settings_;
  mrz_detector::Singleton core_;

  // The last MRZ detections: what each looked at (run mode and flags, the
  // parameters of the request and those the MRZ corrector held, the
  // resolution and fingerprints of the images its passes read) and its
  // answer, the latest first. A page handed over again, as the pipeline does
  // when the MRZ reader module must read it after the document location
  // found it, or when the pages of a double page are read one after the
  // other and then each again, gets that answer without another detection
  // (runs that aggregate frames are never given again).
  struct KeptDetection {
    std::vector<uint64_t> key;
    std::string params;
    std::string correctorParams;
    int status = 0;
    std::unique_ptr<common::container::RclHolder> output;
  };
  std::vector<KeptDetection> kept_;
  // The request parameters last handed to the MRZ corrector (empty: none
  // since the module started or was reset).
  std::string correctorParams_;
  size_t detectionsRun_ = 0;
};
