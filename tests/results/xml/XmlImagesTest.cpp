// Images inside the result XML: the bitmap form (header with its palette and
// the rows) and encoded image files, with resampling, the height limit and
// previews. Encoded images are decoded again with the imaging library to
// compare their pixels.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XmlRecordBuilders.h"
#include "imaging/ImageHelper.h"
#include "results/codecs/base64.h"

using namespace xml_test;
using tinyxml2::XMLElement;

namespace {

using Names = std::vector<std::string>;

std::string Decoded(const XMLElement* element) {
  if (element == nullptr || element->GetText() == nullptr) return {};
  Base64Decoder decoder(element->GetText());
  return decoder.Result();
}

// One graphic field holding the image.
struct GraphicCase {
  TDocGraphicField field{};
  TDocGraphicsInfo info{1, &field};
  TResultContainer container = Container(6, &info, sizeof(info));
  explicit GraphicCase(const TRawImageContainer& image) { field.image = image; }
};

const XMLElement* FieldOf(const Parsed& parsed) { return At(parsed.section, "Document_Image"); }

// The serialiser set to encode PNG.
XmlSerializerInternal PngSerializer() {
  XmlSerializerInternal serializer;
  serializer.SetEncodeImages(true).SetImageFormat(common::images::ImageFormatList::FromId(2));
  return serializer;
}

// Decodes an encoded image with the imaging library.
struct DecodedImage {
  imaging::CImageHelperLib helper;
  const TRawImageContainer* image = nullptr;
  explicit DecodedImage(const std::string& bytes) {
    if (helper.DecodeMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == 0 &&
        helper.heldImage() != nullptr)
      image = reinterpret_cast<const TRawImageContainer*>(helper.heldImage()->buffer);
  }
};

TEST(XmlImages, BitmapHeaderLengthFollowsTheBitCount) {
  Arena arena;
  Gen gen(arena, 21);
  struct DepthCase {
    uint16_t bits;
    int64_t headerLength;
  };
  for (DepthCase depth : {DepthCase{1, 48}, {4, 104}, {8, 1064}, {24, 40}, {32, 40}}) {
    SCOPED_TRACE("bits " + std::to_string(depth.bits));
    GraphicCase graphic(gen.Image(5, 3, depth.bits));
    XmlSerializerInternal serializer;
    const auto parsed = Parse(XmlOf(serializer, graphic.container));
    const XMLElement* header = At(FieldOf(*parsed), "ImageHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->Int64Attribute("Length"), depth.headerLength);
    EXPECT_EQ(Decoded(header).size(), static_cast<size_t>(depth.headerLength));
    const XMLElement* data = At(FieldOf(*parsed), "ImageData");
    EXPECT_EQ(data->Int64Attribute("Length"), graphic.field.image.bmi->bmiHeader.biSizeImage);
    EXPECT_EQ(Decoded(data), std::string(reinterpret_cast<const char*>(graphic.field.image.bits),
                                         graphic.field.image.bmi->bmiHeader.biSizeImage));
  }
}

TEST(XmlImages, PageImagesAlwaysUseTheBitmapForm) {
  Arena arena;
  Gen gen(arena, 22);
  const TResultContainer page = RawImage(gen);
  const auto parsed = Parse(XmlOf(PngSerializer(), page));
  EXPECT_EQ(ChildNames(At(parsed->section, "Document_Raw_Image")), (Names{"ImageHeader", "ImageData"}));
}

TEST(XmlImages, EncodedImageKeepsThePixels) {
  Arena arena;
  Gen gen(arena, 23);
  for (uint16_t bits : {8, 24}) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    GraphicCase graphic(gen.Image(7, 5, bits));
    const auto parsed = Parse(XmlOf(PngSerializer(), graphic.container));
    const XMLElement* field = FieldOf(*parsed);
    EXPECT_EQ(ChildNames(field).back(), "File_Image");
    EXPECT_EQ(At(field, "ImageHeader"), nullptr);
    const XMLElement* file = At(field, "File_Image");
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->Attribute("Format"), ".png");
    const std::string png = Decoded(file);
    EXPECT_EQ(file->Int64Attribute("Length"), static_cast<int64_t>(png.size()));
    DecodedImage decoded(png);
    ASSERT_NE(decoded.image, nullptr);
    const BITMAPINFOHEADER& h = decoded.image->bmi->bmiHeader;
    EXPECT_EQ(h.biWidth, 7);
    EXPECT_EQ(h.biHeight, 5);
    ASSERT_EQ(h.biBitCount, bits);
    const uint32_t row = ((7 * bits + 31) / 32) * 4;
    for (int y = 0; y < 5; ++y)
      EXPECT_EQ(std::memcmp(decoded.image->bits + y * row, graphic.field.image.bits + y * row, 7 * bits / 8), 0)
          << "row " << y;
  }
}

// A source without its image size, and one whose rows carry no padding,
// still give their pixels.
TEST(XmlImages, EncodedImageFromUnusualSourceRows) {
  Arena arena;
  Gen gen(arena, 24);
  TRawImageContainer padded = gen.Image(3, 4, 8);
  padded.bmi->bmiHeader.biSizeImage = 0;
  TRawImageContainer unpadded = gen.Image(3, 4, 8);
  unpadded.bmi->bmiHeader.biSizeImage = 3 * 4;
  for (int k = 0; k < 4; ++k) std::memcpy(unpadded.bits + 3 * k, padded.bits + 4 * k, 3);

  for (const TRawImageContainer* source : {&padded, &unpadded}) {
    GraphicCase graphic(*source);
    const auto parsed = Parse(XmlOf(PngSerializer(), graphic.container));
    DecodedImage decoded(Decoded(At(FieldOf(*parsed), "File_Image")));
    ASSERT_NE(decoded.image, nullptr);
    for (int y = 0; y < 4; ++y)
      EXPECT_EQ(std::memcmp(decoded.image->bits + 4 * y, padded.bits + 4 * y, 3), 0) << "row " << y;
  }
}

TEST(XmlImages, HeightLimitAndTargetResolution) {
  Arena arena;
  Gen gen(arena, 25);
  struct SizeCase {
    int32_t width, height, maxHeight;
    int64_t targetPpm;
    int32_t expectedWidth, expectedHeight;
  };
  for (SizeCase size : {SizeCase{40, 20, 10, 0, 20, 10}, {40, 20, 20, 0, 40, 20}, {40, 20, -1, 0, 40, 20},
                        {30, 21, 7, 0, 10, 7}, {20, 10, 0, 5906, 11, 6}, {20, 10, 0, 11811, 20, 10}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " max " +
                 std::to_string(size.maxHeight) + " ppm " + std::to_string(size.targetPpm));
    GraphicCase graphic(gen.Image(size.width, size.height, 24));
    XmlSerializerInternal serializer = PngSerializer();
    serializer.SetMaxImageHeight(size.maxHeight).SetTargetPPM(size.targetPpm);
    const auto parsed = Parse(XmlOf(serializer, graphic.container));
    DecodedImage decoded(Decoded(At(FieldOf(*parsed), "File_Image")));
    ASSERT_NE(decoded.image, nullptr);
    EXPECT_EQ(decoded.image->bmi->bmiHeader.biWidth, size.expectedWidth);
    EXPECT_EQ(decoded.image->bmi->bmiHeader.biHeight, size.expectedHeight);
  }
}

TEST(XmlImages, FileImageNamesTheOutputFormat) {
  Arena arena;
  Gen gen(arena, 26);
  const std::string pngSignature = "\x89PNG\r\n\x1a\n";
  TResultContainer file = Container(2, pngSignature.data(), static_cast<uint32_t>(pngSignature.size()));
  XmlSerializerInternal serializer;
  serializer.SetImageFormat(common::images::ImageFormatList::FromId(1));
  const auto parsed = Parse(XmlOf(serializer, file));
  const XMLElement* image = At(parsed->section, "Document_File_Image/Image");
  EXPECT_STREQ(image->Attribute("Format"), ".jpg");
  EXPECT_EQ(Decoded(image), pngSignature);
  // The bytes travel as CDATA.
  EXPECT_NE(XmlOf(serializer, file).find("<Image Length=\"8\" Format=\".jpg\"><![CDATA["), std::string::npos);
}

TEST(XmlImages, PreviewsOnlyWhenAskedFor) {
  Arena arena;
  Gen gen(arena, 27);
  const TResultContainer list = DocumentList(gen);
  const TResultContainer candidates = Candidates(gen);
  const TResultContainer chosen = ChosenCandidate(gen);
  struct PreviewCase {
    bool previews, encode;
    Names documentList, chosenTail;
  };
  for (const PreviewCase& item :
       {PreviewCase{false, false, {}, {"ZID"}},
        PreviewCase{true, false, {"PreviewHeader", "PreviewData"}, {"PreviewHeader", "PreviewData"}},
        PreviewCase{true, true, {"Preview_File_Image"}, {"File_Image"}}}) {
    SCOPED_TRACE(std::string("previews ") + (item.previews ? "on" : "off") + ", encode " + (item.encode ? "on" : "off"));
    XmlSerializerInternal serializer = PngSerializer();
    serializer.SetWritePreviews(item.previews).SetEncodeImages(item.encode);
    for (const TResultContainer* container : {&list, &candidates}) {
      const auto parsed = Parse(XmlOf(serializer, *container));
      const XMLElement* one = container == &list ? At(parsed->section, "Documents/OneCandidate")
                                                 : At(parsed->section, "Document_Candidates_List/Candidates/OneCandidate");
      ASSERT_NE(one, nullptr);
      Names names = ChildNames(one);
      Names tail(names.end() - static_cast<long>(item.documentList.size()), names.end());
      EXPECT_EQ(tail, item.documentList);
      EXPECT_EQ(CountChildren(one, "Preview_File_Image") + CountChildren(one, "PreviewHeader"),
                item.previews ? 1 : 0);
    }
    const auto parsed = Parse(XmlOf(serializer, chosen));
    Names names = ChildNames(At(parsed->section, "Document_Candidate"));
    Names tail(names.end() - static_cast<long>(item.chosenTail.size()), names.end());
    EXPECT_EQ(tail, item.chosenTail);
  }
}

TEST(XmlImages, AuthenticityImagesOnlyWithPreviews) {
  Arena arena;
  Gen gen(arena, 28);
  const TResultContainer checks = Authenticity(gen, 20);
  for (bool encode : {false, true}) {
    SCOPED_TRACE(encode ? "encoded" : "bitmap");
    XmlSerializerInternal serializer = PngSerializer();
    serializer.SetWritePreviews(true).SetEncodeImages(encode);
    const auto parsed = Parse(XmlOf(serializer, checks));
    const XMLElement* body = At(parsed->section, "Document_Authenticity");
    // Form I: the images follow "PercentValue", before "ElementType".
    EXPECT_EQ(ChildNames(At(body, "ImagePattern/Elements/OneElement")),
              (Names{"Result", "ElementDiagnose", "LightIndex", "Area_Left", "Area_Right", "Area_Top", "Area_Bottom",
                     "PercentValue", "Image", "EtalonImage", "ElementType", "ElementID"}));
    const Names inside = encode ? Names{"Image"} : Names{"ImageHeader", "ImageData"};
    EXPECT_EQ(ChildNames(At(body, "ImagePattern/Elements/OneElement/Image")), inside);
    EXPECT_EQ(ChildNames(At(body, "IR_Visibility/Elements/OneElement/EtalonImage")),
              encode ? Names{"EtalonImage"} : inside);
    // Form P: the result images.
    const XMLElement* images = At(body, "IPI/Elements/OneElement/ResultImages");
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->Int64Attribute("Count"), 1);
    EXPECT_EQ(ChildNames(images), (encode ? Names{"File_Image"} : Names{"ImageHeader", "ImageData"}));
  }
}

}  // namespace
