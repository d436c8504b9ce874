// Container lists from a host's JSON request: page images, containers,
// portraits and digital travel credentials; unique white pages and
// ultraviolet images fitted to their page.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "JsonTestSupport.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/json/container_list_json.h"
#include "results/codecs/base64.h"
#include "results/json/json_bytes.h"
#include "results/rcl_holder.h"
#include "results/records/graphic_records.h"

using common::container::RclHolder;
using namespace json_test;

namespace {

// Base64 PNG files of generated images, made once.
class RequestImages : public ::testing::Test {
 protected:
  // The generator's number is derived from the size, 8 x 6 giving 8 * 31 + 6 = 254, so each size
  // used in these tests gets a number of its own.
  std::string Png(int32_t width, int32_t height, uint16_t bits = 8) {
    RecordGenerator generator(static_cast<uint32_t>(width * 31 + height));
    TRawImageContainer image = generator.Image(width, height, bits);
    std::string text = PngBase64(image);
    // The text is a separate string, so the pixel blocks can be released before it is returned.
    FreeRawImageBlocks(image);
    EXPECT_FALSE(text.empty());
    return text;
  }

  // The extra text is put in front of "data" and must therefore be empty or whole members ending
  // in a comma, such as "light":6, for an image with a light.
  static std::string Entry(const std::string& png, const std::string& extra = "") {
    return R"({)" + extra + R"("data":")" + png + R"("})";
  }

  // Valid only for a container whose buffer holds a raw image, such as those of type 1; nothing
  // here checks the type.
  static const TRawImageContainer& ImageOf(const TResultContainer& container) {
    return *reinterpret_cast<const TRawImageContainer*>(container.buffer);
  }

  // Keeps the order of the list. The pointers lead into the holder's own list, so they must not be
  // used after the holder is changed or gone.
  static std::vector<const TResultContainer*> OfType(const RclHolder& holder, uint32_t type) {
    std::vector<const TResultContainer*> found;
    for (uint32_t i = 0; i < holder.list().Count; ++i)
      if (holder.list().List[i].result_type == type) found.push_back(&holder.list().List[i]);
    return found;
  }
};

TEST_F(RequestImages, TwoPageImagesBecomeTwoWhitePagesZeroAndOne) {
  RclHolder holder;
  std::string png = Png(6, 4);
  // One entry is bare Base64 and the other carries a data URL prefix; both forms have to decode to
  // the same picture.
  ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + Entry(png) + "," + Entry("data:image/png;base64," + png) + "]}",
                                  holder));
  auto images = OfType(holder, 1);
  ASSERT_EQ(images.size(), 2u);
  for (size_t i = 0; i < images.size(); ++i) {
    // Neither entry names a light or a page. Both get light 6, and the page index, which would be
    // 0 twice, ends as 0 and 1.
    EXPECT_EQ(images[i]->light, 6u);
    EXPECT_EQ(images[i]->page_idx, i);
    EXPECT_EQ(images[i]->buf_length, 8u);
    EXPECT_EQ(ImageOf(*images[i]).bmi->bmiHeader.biWidth, 6);
    EXPECT_EQ(ImageOf(*images[i]).bmi->bmiHeader.biHeight, 4);
    // Images decoded from the request belong to the holder, unlike the pages a PDF module hands
    // over further down.
    EXPECT_TRUE(holder.isOwned(*images[i]));
  }
}

TEST_F(RequestImages, EntriesReadInOrderWithTheirDefaultsAndUndecodableOnesSkipped) {
  RclHolder holder;
  std::string png = Png(5, 5);
  ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + Entry(png, R"("light":-1,"pageIdx":3,)") + "," +
                                      Entry(png, R"("light":6.0,"pageIdx":"2",)") + "," + Entry("AAAA") + R"(,{}],)" +
                                      R"("imagesList":[)" + Entry(png, R"("light":16,"pageIdx":7,)") + "]}",
                                  holder));
  auto images = OfType(holder, 1);
  // Five entries, three images: "AAAA" is valid Base64 but no image, and {} has no data. Both are
  // passed over without failing the call.
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0]->light, 16u);  // "imagesList" comes first
  EXPECT_EQ(images[0]->page_idx, 7u);
  // The light of -1 is replaced by the default 6, while the page index 3 from the same entry is
  // kept.
  EXPECT_EQ(images[1]->light, 6u);
  EXPECT_EQ(images[1]->page_idx, 3u);
  EXPECT_EQ(images[2]->light, 6u);
  // The page index was given as the string "2", which is not taken as a number, so the default 0
  // stays.
  EXPECT_EQ(images[2]->page_idx, 0u);
}

TEST_F(RequestImages, WhitePagesGetUniqueIndicesAndExposureCarriersKeepTheirs) {
  RclHolder holder;
  std::string png = Png(4, 4);
  std::string p0 = Entry(png, R"("pageIdx":0,)");
  // Three white images on page 0 and one on page 2, then one ultraviolet on
  // page 0 that keeps its index.
  ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + p0 + "," + p0 + "," + Entry(png, R"("pageIdx":2,)") + "," + p0 +
                                      "," + Entry(png, R"("light":128,)") + R"(],"processParam":{"uvTorchPresent":true}})",
                                  holder));
  auto images = OfType(holder, 1);
  ASSERT_EQ(images.size(), 5u);
  std::vector<uint32_t> pages;
  for (const TResultContainer* image : images) pages.push_back(image->page_idx);
  // The requested pages were 0, 0, 2, 0. The second image moves to 1, the third keeps 2 and the
  // fourth ends on 3. The ultraviolet image shares page 0 with the first, as only white images
  // must differ.
  EXPECT_EQ(pages, (std::vector<uint32_t>{0, 1, 2, 3, 0}));

  // A white image carrying an exposure keeps its page index.
  RclHolder second;
  std::string raw = R"({"result_type":1,"page_idx":0,"exposure":50,"image":")" + png + R"("})";
  // The entry from "images" comes first in the result and the container from "List" second, so
  // both[1] is the one with the exposure.
  ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + p0 + R"(],"List":[)" + raw + "]}", second));
  auto both = OfType(second, 1);
  ASSERT_EQ(both.size(), 2u);
  // The exposure is carried in XML_length, which here is no length of any text.
  EXPECT_EQ(both[1]->XML_length, 50u);
  EXPECT_EQ(both[1]->page_idx, 0u);
}

TEST_F(RequestImages, UltravioletImagesAreFittedToTheirPage) {
  const std::string white = Entry(Png(8, 6), R"("light":6,)");
  // Exactly half of the white page in both directions, so the scale is a whole 2.
  const std::string halfUv = Entry(Png(4, 3), R"("light":128,)");
  {
    RclHolder holder;
    ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + white + "," + halfUv + "]}", holder));
    auto images = OfType(holder, 1);
    ASSERT_EQ(images.size(), 2u);
    const BITMAPINFOHEADER& uv = ImageOf(*images[1]).bmi->bmiHeader;
    EXPECT_EQ(images[1]->light, 128u);
    EXPECT_EQ(uv.biWidth, 8);
    EXPECT_EQ(uv.biHeight, 6);
    // One byte per pixel, and a row of 8 is already a multiple of four, so no padding is added to
    // the 48 bytes.
    EXPECT_EQ(uv.biSizeImage, 8u * 6u);
    // Nearest neighbour: each source pixel becomes a 2 x 2 block.
    const uint8_t* rows = ImageOf(*images[1]).bits;
    EXPECT_EQ(rows[0], rows[1]);
    // Index 8 is the first pixel of the second row, since a row takes 8 bytes.
    EXPECT_EQ(rows[0], rows[8]);
  }
  {
    // A ratio of 1.5 is no whole scale: the image is removed.
    RclHolder holder;
    // The widths give 6 / 4 = 1.5 while the heights give 6 / 3 = 2.
    ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + Entry(Png(6, 6), R"("light":6,)") + "," + halfUv.substr(0) + "]}",
                                    holder));
    auto images = OfType(holder, 1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->light, 6u);
  }
  {
    // An infrared image of another size is removed; a torch keeps all sizes.
    const std::string infrared = Entry(Png(4, 3), R"("light":24,)");
    RclHolder removed;
    ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + white + "," + infrared + "]}", removed));
    // This image is also exactly half the page, like the ultraviolet one above, yet it is not
    // enlarged: only ultraviolet images are fitted.
    EXPECT_EQ(OfType(removed, 1).size(), 1u);
    RclHolder kept;
    ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + white + "," + halfUv + R"(],"processParam":{"uvTorchPresent":true}})",
                                    kept));
    auto images = OfType(kept, 1);
    ASSERT_EQ(images.size(), 2u);
    // With the torch flag the image stays at its own width of 4 and is neither enlarged nor
    // removed.
    EXPECT_EQ(ImageOf(*images[1]).bmi->bmiHeader.biWidth, 4);
  }
}

TEST_F(RequestImages, ContainersOfBothListsAreReadRootFirstAndEmptyOnesDropped) {
  RclHolder holder;
  ASSERT_TRUE(JsonToContainerList(
      R"({"ContainerList":{"List":[{"result_type":64,"ByteArray":"AQID"}]},)"
      R"("List":[{"result_type":76,"LexAnalysisDepth":2},{"result_type":-1,"XML_buffer":"x"},{"result_type":1}]})",
      holder));
  // Four containers are given and two remain: the one of type -1 and the one of type 1 without an
  // image are dropped.
  ASSERT_EQ(holder.list().Count, 2u);
  EXPECT_EQ(holder.list().List[0].result_type, 76u);
  // For this type the number itself is stored in the pointer, so the buffer must not be
  // dereferenced.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(holder.list().List[0].buffer), 2u);
  EXPECT_EQ(holder.list().List[1].result_type, 64u);
  // Four Base64 characters without padding, "AQID", decode to three bytes.
  EXPECT_EQ(holder.list().List[1].buf_length, 3u);
}

TEST_F(RequestImages, PortraitsOnlyWithTheFaceServiceAndReplacingEarlierOnes) {
  std::string png = Png(5, 7);
  // Holds two members without the enclosing braces, so it can be put into either request below.
  // One portrait is bare Base64, the other a data URL.
  std::string portraits = R"("livePortrait":")" + png + R"(","extPortrait":"data:image/png;base64,)" + png + R"(")";
  RclHolder ignored;
  ASSERT_TRUE(JsonToContainerList("{" + portraits + "}", ignored));
  // Without "useFaceApi" the portraits are left out silently; the call still succeeds.
  EXPECT_EQ(ignored.list().Count, 0u);

  RclHolder holder;
  ASSERT_TRUE(JsonToContainerList(R"({"List":[{"result_type":32,"DocGraphicsInfo":{"nFields":0,"pArrayFields":[]}}],)" +
                                      portraits + R"(,"processParam":{"useFaceApi":true}})",
                                  holder));
  auto live = OfType(holder, 32);
  auto external = OfType(holder, 35);
  // The request already brought a container of type 32 with no fields. Finding one container, now
  // with one field, shows that it was replaced and not joined by a second.
  ASSERT_EQ(live.size(), 1u);
  ASSERT_EQ(external.size(), 1u);
  const auto& info = *reinterpret_cast<const TDocGraphicsInfo*>(live[0]->buffer);
  ASSERT_EQ(info.nFields, 1u);
  EXPECT_EQ(info.pArrayFields[0].FieldType, kGraphicFieldPortrait);
  EXPECT_EQ(info.pArrayFields[0].image.bmi->bmiHeader.biWidth, 5);

  // An undecodable portrait leaves the one already there.
  RclHolder kept;
  ASSERT_TRUE(JsonToContainerList(R"({"List":[{"result_type":32,"DocGraphicsInfo":{"nFields":0,"pArrayFields":[]}}],)"
                                  R"("livePortrait":"AAAA","processParam":{"useFaceApi":true}})",
                                  kept));
  ASSERT_EQ(OfType(kept, 32).size(), 1u);
  // Still no fields, so the container from the list was not touched.
  EXPECT_EQ(reinterpret_cast<const TDocGraphicsInfo*>(OfType(kept, 32)[0]->buffer)->nFields, 0u);
}

TEST_F(RequestImages, TravelCredentialBecomesAByteContainer) {
  RclHolder holder;
  ASSERT_TRUE(JsonToContainerList(R"({"dtc":"data:application/octet-stream;base64,3q2+7w=="})", holder));
  auto dtc = OfType(holder, 109);
  ASSERT_EQ(dtc.size(), 1u);
  // Eight characters, two of them padding, decode to four bytes; the first and last are checked
  // below.
  ASSERT_EQ(dtc[0]->buf_length, 4u);
  EXPECT_EQ(dtc[0]->buffer[0], 0xDE);
  EXPECT_EQ(dtc[0]->buffer[3], 0xEF);

  RclHolder none;
  // Without its padding the text is not accepted as Base64. No container appears, but the request
  // as a whole still succeeds.
  ASSERT_TRUE(JsonToContainerList(R"({"dtc":"3q2+7w"})", none));
  EXPECT_EQ(none.list().Count, 0u);
}

TEST_F(RequestImages, InputHashGoesIntoTheProcessingParameters) {
  RclHolder holder;
  Json::Value request(Json::objectValue);
  request["processParam"]["scenario"] = "x";
  TResultContainer params{};
  params.result_type = 51;
  // A container of type 51 points at a Json::Value instead of bytes, so the hash is written
  // straight into this request object, which must stay alive during the call.
  params.buffer = reinterpret_cast<uint8_t*>(&request);
  holder.add(params);
  ASSERT_TRUE(JsonToContainerList(R"({"images":[)" + Entry(Png(3, 3)) + "]}", holder));
  ASSERT_TRUE(request.isMember("inputHash"));
  // 64 bytes need 22 groups of three, and each group takes four characters: 22 * 4 = 88.
  EXPECT_EQ(request["inputHash"].asString().size(), 88u);  // Base64 of a SHA-512 digest
}

// Stands in for the PDF module: answers every document with two pages of its
// own and remembers the parameters it was given.
class PdfPagesModule : public moduleprocessgl::IProcessFunction {
 public:
  PdfPagesModule() : IProcessFunction({14001}) {
    RecordGenerator generator(9);
    for (int i = 0; i < 2; ++i) {
      images_[i] = generator.Image(4, 4, 8);
      pages_[i] = TResultContainer{};
      pages_[i].result_type = 1;
      pages_[i].light = 6;
      pages_[i].buf_length = sizeof(TRawImageContainer);
      // The page refers to an image inside the same object, so the pages are valid only as long as
      // the module lives.
      pages_[i].buffer = reinterpret_cast<uint8_t*>(&images_[i]);
      pages_[i].page_idx = static_cast<uint32_t>(i);
    }
  }
  ~PdfPagesModule() override {
    // The module owns the pixel blocks and releases them here; a holder that also freed them would
    // free them twice.
    for (auto& image : images_) FreeRawImageBlocks(image);
  }
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    // Accepts only its own command with exactly one container of type 64; a non-zero answer
    // refuses anything else.
    if (command != 14001 || input == nullptr || input->Count != 1 || input->List[0].result_type != 64) return 1;
    lastParameters = json != nullptr ? json : "";
    *output = &list_;
    return 0;
  }

  // Static, so that the test can read it after the module has been unregistered.
  static inline std::string lastParameters;

 private:
  TRawImageContainer images_[2]{};
  TResultContainer pages_[2]{};
  // Points at pages_ of this very object; process hands out its address, so the caller gets no
  // copy.
  TResultContainerList list_{2, pages_};
};

TEST_F(RequestImages, PdfDocumentsArriveAsThePdfModulesPages) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<PdfPagesModule>();
  RclHolder holder;
  Json::Value request(Json::objectValue);
  request["processParam"]["scenario"] = "Mrz";
  TResultContainer params{};
  params.result_type = 51;
  params.buffer = reinterpret_cast<uint8_t*>(&request);
  holder.add(params);
  // Only the opening characters look like a PDF. That is enough, because the module above answers
  // without reading the document.
  std::string pdf = "%PDF-1.4 a document";
  Base64Encoder encoder(pdf);
  bool read = JsonToContainerList(R"({"images":[{"data":")" + encoder.Result() + R"("}]})", holder);
  // The pages stay the module's: they are looked at before it goes.
  auto pages = OfType(holder, 1);
  // Ownership is recorded while the module's pages still exist; the empty check avoids reading a
  // first element that is not there.
  const bool ownedByHolder = pages.empty() || holder.isOwned(*pages[0]);
  // Unregistered before the first ASSERT, because a fatal failure would leave the test early and
  // keep the module registered for later tests.
  orchestrator.UnregisterModule<PdfPagesModule>();
  ASSERT_TRUE(read);

  // The two pages, by reference; no raw image of the document itself.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(ownedByHolder);
  // The module receives the contents of "processParam" alone, not the whole request.
  EXPECT_EQ(PdfPagesModule::lastParameters, R"({"scenario":"Mrz"})");
  EXPECT_TRUE(request.isMember("inputHash"));
}

TEST(ContainerListText, TextsThatAreNoRequest) {
  struct Case {
    const char* text;
    bool answer;
  };
  // The top level has to be an object: "null" and "[]" are valid JSON but are refused. An "images"
  // member of the wrong kind is passed over, so the last text is accepted with no containers.
  for (Case c : {Case{"", false}, Case{"null", false}, Case{"[]", false}, Case{"{", false}, Case{"{}", true},
                 Case{"{\"images\":{}}", true}}) {
    RclHolder holder;
    EXPECT_EQ(JsonToContainerList(c.text, holder), c.answer) << c.text;
    EXPECT_EQ(holder.list().Count, 0u) << c.text;
  }
  RclHolder deep;
  // Nesting 100000 levels deep has to end in a plain false, not in an exception or an exhausted
  // stack.
  EXPECT_FALSE(JsonToContainerList(std::string(100000, '[') + std::string(100000, ']'), deep));
}

}  // namespace
