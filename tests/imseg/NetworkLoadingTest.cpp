// The engine's network holder, the package initialiser and the network
// loader on the tiny networks of tests/data/nn/imseg/DNNOCR.dat (made by
// scripts/gen_tiny_networks.py).
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <sstream>

#include "common/LogCapture.h"
#include "face/DnnInitializer.h"
#include "imseg/CtcStage.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/FieldProcessing.h"
#include "imseg/ImsegDnn.h"
#include "imseg/NetLoader.h"

namespace {

using nuvex::imseg::ImsegDnn;

const std::string kPackageFolder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/imseg";

std::string packageBytes() {
  std::ifstream in(kPackageFolder + "/DNNOCR.dat", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Here a false result of readEntryText means that the entry was read.
Json::Value packageDescription(const std::string& package) {
  ZipArchiveReader archive;
  EXPECT_TRUE(archive.open(package.data(), package.size()));
  std::string text;
  EXPECT_FALSE(archive.readEntryText("info.json", text));
  Json::Value v;
  std::istringstream(text) >> v;
  return v;
}

// The loader's entry step for one holder: the set holds the model bytes when
// the entry passed, none otherwise.
nuvex::InitSet initEntry(const std::string& package, const Json::Value& info, ImsegDnn& holder) {
  ZipArchiveReader archive;
  EXPECT_TRUE(archive.open(package.data(), package.size()));
  nuvex::InitSet set;
  // The set only points to the holder, so the holder must live as long as the set is used.
  set.holder = &holder;
  // The step returns 0 even for an entry it refuses. Callers must look at the set's data, which is
  // empty in that case.
  EXPECT_EQ(nuvex::DnnInitializer::init(set, archive, info), 0);
  return set;
}

Json::Value entries(std::initializer_list<const char*> texts) {
  Json::Value v(Json::arrayValue);
  for (const char* t : texts) v.append(t);
  return v;
}

TEST(ImsegDnnCharset, ReadsOneValuePerLineAndRefusesLinesWithoutDigits) {
  // The text is cut at \n, so each line still ends with \r, which the number parsing ignores.
  EXPECT_EQ(nuvex::imseg::parseCharset("65\r\n66\r\n1025\r\n"), (std::vector<int32_t>{65, 66, 1025}));
  // Leading blanks and trailing letters are tolerated, and a completely empty line is skipped.
  EXPECT_EQ(nuvex::imseg::parseCharset("  -7x\n\n32"), (std::vector<int32_t>{-7, 32}));
  // Between two \r\n the line is not empty but holds a \r, so it counts as a line without digits
  // and throws. The same gap written with bare \n passes above.
  EXPECT_THROW(nuvex::imseg::parseCharset("65\r\n\r\n66"), std::invalid_argument);
  EXPECT_THROW(nuvex::imseg::parseCharset("99999999999\n"), std::out_of_range);
}

// Each known package has a lowest accepted version and a tested one. DNNOCR.dat accepts 5 and up
// and was tested with 6, so 7 passes without a warning and 4 is refused. An unknown package passes
// with one warning. Names are compared with case, so dnnocr.dat is unknown too. The tested version
// stays 0 when the package is refused or unknown.
TEST(ImsegDnnVersion, ChecksTheTableOfTestedVersions) {
  struct Case {
    const char* file;
    int32_t version;
    bool passes;
    size_t warnings;
    int32_t tested;
  };
  const Case cases[] = {
      {"DNNOCR.dat", 6, true, 0, 6},    {"DNNOCR.dat", 7, true, 0, 6},     {"DNNOCR.dat", 4, false, 0, 0},
      {"DNNOCRAS.dat", 6, true, 2, 7},  {"DNNOCRAS.dat", 5, false, 0, 0},  {"DNNOCRAR.dat", 7, true, 1, 8},
      {"Unknown.dat", 1, true, 1, 0},   {"dnnocr.dat", 6, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.version));
    ImsegDnn holder(c.file, "TextRecognizer", "bands");
    holder.version = c.version;
    tavrin_test::LogCapture log;
    common::log::function_scope scope("test");
    EXPECT_EQ(holder.checkVersion(scope), c.passes);
    const auto lines = log.take();
    size_t warnings = 0;
    // Only warnings are counted, so the line written for a refused version does not show up in
    // this number.
    for (const auto& line : lines) warnings += line.level == common::log::level::Warning;
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(holder.version, c.version);
    EXPECT_EQ(holder.testedVersion, c.tested);
  }
}

TEST(ImsegDnnParameters, ReadsTheEntryOfARecogniser) {
  const std::string package = packageBytes();
  ImsegDnn holder("DNNOCR.dat", "TextRecognizer", "bands");
  const nuvex::InitSet set = initEntry(package, packageDescription(package), holder);
  ASSERT_FALSE(set.data.empty());
  ASSERT_EQ(set.inputs.size(), 1u);
  EXPECT_EQ(set.inputs[0].shape, (std::vector<int64_t>{1, 1, 32, 64}));
  EXPECT_EQ(holder.charset, (std::vector<int32_t>{65, 66}));
  // There is one class more than the charset has values, since CTC output needs a class for the
  // blank: 2 + 1 = 3.
  EXPECT_EQ(holder.classCount, 3);
  EXPECT_EQ(holder.lcids, (std::vector<int32_t>{1033, 1049}));
  // Width, height and channels come from the shape 1, 1, 32, 64 checked above, read as batch,
  // channels, height, width.
  EXPECT_EQ(holder.netInputWidth, 64);
  EXPECT_EQ(holder.netInputHeight, 32);
  EXPECT_EQ(holder.inputChannels, 1);
  EXPECT_FALSE(holder.channelsLast);
  EXPECT_EQ(holder.netPath, "bands.onnx");
  EXPECT_EQ(holder.version, 6);
}

// A missing charset is accepted for a detector, while the same gap makes a recogniser's entry
// fail. This network has its channels last, so reading its shape in the usual order would mix up
// channels and width; the positions come from the entry.
TEST(ImsegDnnParameters, ADetectorNeedsNoCharsetAndTakesItsIndexes) {
  const std::string package = packageBytes();
  ImsegDnn holder("DNNOCR.dat", "TextDetector", "cardBoxes");
  ASSERT_FALSE(initEntry(package, packageDescription(package), holder).data.empty());
  EXPECT_TRUE(holder.charset.empty());
  EXPECT_EQ(holder.netInputWidth, 64);
  EXPECT_EQ(holder.netInputHeight, 32);
  EXPECT_EQ(holder.inputChannels, 3);
  EXPECT_TRUE(holder.channelsLast);
  EXPECT_TRUE(holder.dimsFromDescription);
}

TEST(ImsegDnnParameters, RefusesBadEntriesWithTheirLogLine) {
  const std::string package = packageBytes();
  struct Case {
    const char* name;
    int32_t version;
    const char* line;
  };
  // Each row fails at another step: no charset, an unreadable charset, a version below the
  // minimum, a missing model file. The name "absent" stands for a network with no entry in the
  // description; no log line is expected for it, but the data must still be empty.
  const Case cases[] = {
      {"noCharset", 6, "Error params initialization of noCharset from noCharset.onnx"},
      {"badCharset", 6, "Error params initialization of badCharset from badCharset.onnx"},
      {"bands", 4, "DNNOCR.dat version 4 < minimum 5; behaviour undefined"},
      {"missing", 6, "Error loading missing from missing.onnx"},
      {"absent", 6, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value info = packageDescription(package);
    // Replacing the version in a copy of the description lets bands, a good entry otherwise, fail
    // on the version alone.
    info["version"] = c.version;
    ImsegDnn holder("DNNOCR.dat", "TextRecognizer", c.name);
    tavrin_test::LogCapture log;
    EXPECT_TRUE(initEntry(package, info, holder).data.empty());
    if (c.line != nullptr) EXPECT_EQ(log.count(c.line), 1u);
  }
}

TEST(ImsegDnnParameters, AnEntryWithoutIndexesOrLanguageArrayKeepsTheDefaults) {
  ImsegDnn holder("DNNOCR.dat", "TextDetector", "plain");
  holder.version = 6;
  Json::Value entry;
  entry["netName"] = "plain";
  entry["netPath"] = "plain.onnx";
  // A single number instead of an array is ignored, so the language list stays empty and the entry
  // still passes.
  entry["lcids"] = 1049;
  entry["inputNames"].append("input");
  Json::Value dims(Json::arrayValue);
  for (int v : {1, 1, 32, 400}) dims.append(v);
  entry["inputDims"] = dims;
  // The archive is never opened, which works because a detector without a charset needs nothing
  // from it here.
  ZipArchiveReader noArchive;
  EXPECT_TRUE(holder.updateParametersFull(entry, noArchive));
  EXPECT_TRUE(holder.lcids.empty());
  EXPECT_EQ(holder.netInputWidth, 400);
  EXPECT_EQ(holder.netInputHeight, 32);
  EXPECT_EQ(holder.inputChannels, 1);
  // The same entry with no dimensions is refused, as width, height and channels cannot be derived
  // from an empty list.
  entry["inputDims"] = Json::Value(Json::arrayValue);
  EXPECT_FALSE(holder.updateParametersFull(entry, noArchive));
}

TEST(NetLoaderEntries, NewerVariantsReplaceThePlainNetworks) {
  struct Case {
    Json::Value list;
    std::vector<std::string> names;
  };
  // A _v2 network replaces the plain one only if the package contains it: bands gives way to
  // bands_v2, but latin stays because there is no latin_v2. A name found in neither form is
  // dropped, and a repeated entry is listed once. Of the two texts with a wrong number of parts,
  // one entry with an empty name remains.
  const Case cases[] = {
      {entries({"DNNOCR.dat|TextRecognizer|bands", "DNNOCR.dat|TextRecognizer|bands_v2"}), {"bands_v2"}},
      {entries({"DNNOCR.dat|TextRecognizer|latin", "DNNOCR.dat|TextRecognizer|latin_v2"}), {"latin"}},
      {entries({"DNNOCR.dat|TextRecognizer|gone", "DNNOCR.dat|TextRecognizer|gone_v2"}), {}},
      {entries({"DNNOCR.dat|TextRecognizer|latin", "DNNOCR.dat|TextRecognizer|latin"}), {"latin"}},
      {entries({"DNNOCR.dat|TextRecognizer", "a|b|c|d"}), {""}},
      // A package that cannot be read leaves the next one listed.
      {entries({"Absent.dat|TextRecognizer|other_v2", "DNNOCR.dat|TextRecognizer|bands",
                "DNNOCR.dat|TextRecognizer|bands_v2"}),
       {"other_v2", "bands_v2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.toStyledString());
    std::vector<std::string> names;
    for (const auto& e : imseg::NetLoader::readLoadingEntries(c.list, kPackageFolder)) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
  }
  // A plain string is not a list, so it gives no entries even though its text would be a valid
  // one.
  EXPECT_TRUE(imseg::NetLoader::readLoadingEntries(Json::Value("DNNOCR.dat|TextRecognizer|bands")).empty());
}

TEST(NetLoaderLists, SplitsLanguageTexts) {
  EXPECT_EQ(imseg::parseLcidList(""), std::vector<int32_t>{});
  // A trailing comma adds an empty last piece that reads as 0, whereas the empty text above gives
  // no entry at all.
  EXPECT_EQ(imseg::parseLcidList("1049,1033,"), (std::vector<int32_t>{1049, 1033, 0}));
  EXPECT_EQ(imseg::parseLcidList("-1"), std::vector<int32_t>{-1});
}

// Tests choose what is loaded through two language texts: -1 selects every language and an empty
// text none.
Json::Value loadingSettings(const char* whileInit, const char* background) {
  Json::Value s;
  s["lcidPriority"] = "1049,1033";
  // The order matters, because other tests address networks by position: 0 is bands, 1 is latin
  // and 2 is broken.
  s["dnnLoading"] = entries({"DNNOCR.dat|TextRecognizer|bands", "DNNOCR.dat|TextRecognizer|latin",
                             "DNNOCR.dat|TextRecognizer|broken", "DNNOCR.dat|TextRecognizer|noCharset",
                             "DNNOCR.dat|TextDetector|cardBoxes", "Absent.dat|TextRecognizer|bands"});
  s["lcidLoadWhileInit"] = whileInit;
  s["lcidLoadAfterInitInBackground"] = background;
  return s;
}

TEST(NetLoader, RefusesAPriorityListWithoutEveryAlphabetLanguage) {
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader(facade);
  loader.packageFolder = kPackageFolder;
  tavrin_test::LogCapture log;
  // 1036 is missing from the priority list 1049,1033, so the call returns 1 before any network is
  // listed.
  EXPECT_EQ(loader.loadMinVariant(loadingSettings("-1", ""), {1033, 1036}), 1);
  EXPECT_EQ(log.count("Not all lcids are in lcidPriority list: 1036,"), 1u);
  EXPECT_TRUE(loader.networks.empty());
  // Language 1 is not in the priority list either, yet it is accepted. The facade then keeps the
  // priorities in the order of the text, not sorted.
  EXPECT_EQ(loader.loadMinVariant(loadingSettings("", ""), {1, 1033, 1049}), 0);
  EXPECT_EQ(facade.lcidPriority, (std::vector<int32_t>{1049, 1033}));
}

TEST(NetLoader, LoadsEveryUsableNetworkAndJoinsThemByLanguage) {
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader(facade);
  loader.packageFolder = kPackageFolder;
  tavrin_test::LogCapture log;
  ASSERT_EQ(loader.loadMinVariant(loadingSettings("-1", ""), {1033, 1049}), 0);
  EXPECT_EQ(log.count("ready lcids count: 2"), 1u);
  EXPECT_EQ(log.count("Net noCharset from DNNOCR.dat not found!"), 0u);  // never selected: no data
  // All six listed networks keep their place, including those that failed, so positions in this
  // list match the settings.
  ASSERT_EQ(loader.networks.size(), 6u);
  ASSERT_EQ(facade.recognizers.count(1033), 1u);
  ASSERT_EQ(facade.recognizers.count(1049), 1u);
  const auto& latin = facade.recognizers[1033]->m_recognizers;
  const auto& cyrillic = facade.recognizers[1049]->m_recognizers;
  ASSERT_EQ(latin.size(), 2u);  // bands, latin; the broken network stays out
  ASSERT_EQ(cyrillic.size(), 1u);
  // The pointers are compared: bands serves both languages as one shared object and is not loaded
  // twice.
  EXPECT_EQ(latin[0], cyrillic[0]);
  auto ctc = std::dynamic_pointer_cast<imseg::CTCDNN>(latin[0]);
  ASSERT_TRUE(ctc);
  EXPECT_EQ(ctc->alphabet, (std::vector<int32_t>{65, 66}));
  EXPECT_EQ(ctc->classCount, 3);
  EXPECT_EQ(ctc->networkVersion(), std::make_pair(6, 6));
  EXPECT_FALSE(loader.networks[2]->ready);  // "broken": OpenCV refused it
  // The single cardBoxes network is registered under both detector keys.
  EXPECT_EQ(facade.detectors.count(10000), 1u);
  EXPECT_EQ(facade.detectors.count(10003), 1u);
  EXPECT_EQ(loader.networks[0]->runner, nullptr);  // moved into the facade
}

// A bank card is read with the card networks even when the initialisation
// loaded none of them.
TEST(NetLoader, BankCardPagesLoadTheCardNetworks) {
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader(facade);
  loader.packageFolder = kPackageFolder;
  // Only networks for 1049 are loaded at the start, so the card detectors are still missing until
  // the bank card call asks for them.
  ASSERT_EQ(loader.loadMinVariant(loadingSettings("1049", ""), {1033, 1049}), 0);
  EXPECT_EQ(facade.detectors.count(10000), 0u);
  imseg::loadBankCardNetworks(&loader);
  EXPECT_EQ(facade.detectors.count(10000), 1u);
  EXPECT_EQ(facade.detectors.count(10003), 1u);
  imseg::loadBankCardNetworks(nullptr);  // no loader: nothing to do
}

// The first call only starts the batch; the facade stays empty until a later load waits for it and
// registers the result. That keeps all changes to the facade on the calling side.
TEST(NetLoader, ABackgroundBatchIsRegisteredByTheNextCall) {
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader(facade);
  loader.packageFolder = kPackageFolder;
  tavrin_test::LogCapture log;
  ASSERT_EQ(loader.loadMinVariant(loadingSettings("", "1049"), {1033, 1049}), 0);
  EXPECT_TRUE(facade.recognizers.empty());
  // Among the listed networks only bands, at position 0, serves 1049, so the batch consists of
  // that one index.
  EXPECT_EQ(loader.pendingIndices, std::vector<uint64_t>{0});
  // The empty list asks for nothing new; the call is made just to wait for the pending batch and
  // take over its networks.
  loader.load({}, true);
  const auto lines = log.take();
  size_t created = 0, waiting = 0, done = 0;
  for (const auto& l : lines) {
    // Only the beginning is compared, since the message ends with the pool size.
    created += l.message.rfind("Created a pool of workers with size ", 0) == 0;
    waiting += l.message == "waiting unfinished jobs";
    done += l.message == "waiting done";
  }
  EXPECT_EQ(created, 1u);  // the background batch; the empty list starts none
  EXPECT_EQ(waiting, 1u);
  EXPECT_EQ(done, 1u);
  EXPECT_TRUE(loader.pendingIndices.empty());
  ASSERT_EQ(facade.recognizers.count(1049), 1u);
  EXPECT_EQ(facade.recognizers.count(1033), 1u);  // the same network serves both
  EXPECT_EQ(facade.recognizers[1033]->m_recognizers.size(), 1u);
  // Bands is already registered for 1033 and must not be added again, so latin brings the count to
  // 2, while 1049 stays at 1.
  loader.load({1033}, true);  // "latin" now; "broken" fails again
  EXPECT_EQ(facade.recognizers[1033]->m_recognizers.size(), 2u);
  EXPECT_EQ(facade.recognizers[1049]->m_recognizers.size(), 1u);
}

}  // namespace
