// Module commands 13101 (load) and 13102 (save), and the image helper.
#include "imaging/ImagingModule.h"

#include <cstring>

#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingCommands.h"
#include "results/container_copy.h"

namespace imaging {
namespace {

using test::ImagingTest;

// Runs module commands on one Imaging object. Each test writes encoded pictures into the scratch
// folder, names them in JSON, and checks the list that Call leaves in output_.
class ImagingModuleTest : public ImagingTest {
 protected:
  std::vector<uint8_t> Encoded(int32_t format) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a vector.
    EXPECT_EQ(CodecForFormat(format)->encodeMemory(&bytes, &length, 90, test::MakePattern(24, 12, 10)), 0);
    return std::vector<uint8_t>(bytes, bytes + length);
  }
  std::string Write(const std::string& name, int32_t format) {
    test::WriteFile(dir_ / name, Encoded(format));
    return (dir_ / name).string();
  }
  int Call(int command, const std::string& json, const TResultContainerList* input = nullptr) {
    // Clearing the pointer first means that a list found afterwards comes from this call, and that
    // the load is not refused for an output already set.
    output_ = nullptr;
    // An empty string stands for no JSON at all and is passed as null. That differs from "{}",
    // which is JSON without any settings: the load answers 2 to the first and 0 to the second when
    // there is no input list.
    return module_.process(command, input, json.empty() ? nullptr : json.c_str(), &output_, nullptr);
  }
  // Adds the quotes of a JSON string but escapes nothing, so the path must not contain quotes or
  // backslashes.
  static std::string Quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

  Imaging module_;
  TResultContainerList* output_ = nullptr;
};

TEST_F(ImagingModuleTest, LoadsOneFile) {
  const std::string path = Write("x.png", kFormatPng);
  ASSERT_EQ(Call(13101, R"({"imaging": {"filePath": ")" + path + "\"}}"), 0);
  ASSERT_NE(output_, nullptr);
  ASSERT_EQ(output_->Count, 1u);
  EXPECT_EQ(output_->List[0].result_type, kResultRawImage);
  EXPECT_EQ(output_->List[0].page_idx, 0u);
  // The output is the module's copy: it outlives the thread's next command.
  ImagingParamBlock block{nullptr, nullptr};
  ExecuteCommand(99, &block);
  EXPECT_EQ(test::RawOf(output_->List[0])->bmi->bmiHeader.biWidth, 12);
}

TEST_F(ImagingModuleTest, FallsBackToTheFolderWhenTheFileIsMissing) {
  std::filesystem::create_directory(dir_ / "pages");
  test::WriteFile(dir_ / "pages" / "a_WHITE.jpg", Encoded(kFormatJpeg));
  test::WriteFile(dir_ / "pages" / "a_IR.bmp", Encoded(kFormatBmp));
  // gone.png was never written, so the file branch yields nothing and the two pictures of the
  // folder are loaded instead.
  ASSERT_EQ(Call(13101, R"({"imaging": {"filePath": ")" + (dir_ / "gone.png").string() + R"(", "dirPath": )" +
                            Quoted(dir_ / "pages") + "}}"),
            0);
  ASSERT_NE(output_, nullptr);
  EXPECT_EQ(output_->Count, 2u);
}

TEST_F(ImagingModuleTest, SampleFolderGainsAGreyCopyOfTheWhiteImage) {
  std::filesystem::create_directory(dir_ / "sample");
  test::WriteFile(dir_ / "sample" / "x_WHITE.jpg", Encoded(kFormatJpeg));
  ASSERT_EQ(Call(13101, R"({"imaging": {"samplePath": )" + Quoted(dir_ / "sample") + "}}"), 0);
  // One file gives two containers: the picture itself at index 0 and its 8-bit grey copy behind
  // it.
  ASSERT_EQ(output_->Count, 2u);
  EXPECT_EQ(output_->List[1].light, kLightWhiteGray);
  EXPECT_EQ(test::RawOf(output_->List[1])->bmi->bmiHeader.biBitCount, 8);
  // With an infrared image beside it nothing is added.
  test::WriteFile(dir_ / "sample" / "x_IR.bmp", Encoded(kFormatBmp));
  ASSERT_EQ(Call(13101, R"({"imaging": {"samplePath": )" + Quoted(dir_ / "sample") + "}}"), 0);
  // The count is 2 again, but now it stands for the two files. A grey copy added here would make
  // it 3.
  EXPECT_EQ(output_->Count, 2u);
}

TEST_F(ImagingModuleTest, LoadsListedFilesWithTheirLightsAndPages) {
  const std::string a = Write("a.png", kFormatPng);
  const std::string b = Write("b.jpg", kFormatJpeg);
  // Three entries give two containers, because the one with an empty path is skipped. The last
  // entry names neither light nor page, and its page becomes 0.
  ASSERT_EQ(Call(13101, R"({"imaging": {"files": [{"path": ")" + a + R"(", "light": 128, "page": 1},
                                                    {"path": ""}, {"path": ")" + b + R"("}]}})"),
            0);
  ASSERT_EQ(output_->Count, 2u);
  EXPECT_EQ(output_->List[0].light, 128u);
  EXPECT_EQ(output_->List[0].page_idx, 1u);
  EXPECT_EQ(output_->List[1].page_idx, 0u);
}

TEST_F(ImagingModuleTest, DecodesByteArraysOfTheInputList) {
  const std::vector<uint8_t> png = Encoded(kFormatPng);
  TResultContainer in{};
  in.result_type = kResultByteArray;
  // The container's buffer field is not const, hence the cast. The container only borrows the
  // vector's memory, so the vector must outlive the call.
  in.buffer = const_cast<uint8_t*>(png.data());
  in.buf_length = static_cast<uint32_t>(png.size());
  in.light = 0x80;
  in.page_idx = 2;
  TResultContainerList input{1, &in};
  // An input list is enough by itself: no JSON is passed, and the call still succeeds.
  ASSERT_EQ(Call(13101, "", &input), 0);
  ASSERT_NE(output_, nullptr);
  ASSERT_EQ(output_->Count, 1u);
  // The light and page come from the input container, since the PNG bytes were encoded without
  // them.
  EXPECT_EQ(output_->List[0].light, 0x80u);
  EXPECT_EQ(output_->List[0].page_idx, 2u);
}

TEST_F(ImagingModuleTest, LoadArgumentAnswers) {
  // With neither JSON nor an input list there is nothing to work from, and the answer is 2. A
  // missing output pointer gets the same answer.
  EXPECT_EQ(Call(13101, ""), 2);
  EXPECT_EQ(module_.process(13101, nullptr, "{}", nullptr, nullptr), 2);
  // Empty settings name no source. That counts as success, and the output stays null instead of
  // becoming an empty list.
  EXPECT_EQ(Call(13101, "{}"), 0);
  EXPECT_EQ(output_, nullptr);
  TResultContainer other{};
  // Only byte arrays are decoded from the input, so this raw image container is passed over and no
  // list is made. Its buffer is null, so it must not be read as an image either.
  other.result_type = kResultRawImage;
  TResultContainerList input{1, &other};
  EXPECT_EQ(Call(13101, "{}", &input), 0);
  EXPECT_EQ(output_, nullptr);
  EXPECT_EQ(Call(205, ""), 0);
  EXPECT_EQ(Call(206, ""), 0);
  EXPECT_EQ(module_.supportedCommands.size(), 4u);
}

TEST_F(ImagingModuleTest, SavesIntoAFolderInTheRequestedFormat) {
  TResultContainer image{};
  AttachRawImage(&image, test::MakeHostPattern(32, 10, 10));
  image.light = 6;
  TResultContainerList input{1, &image};
  // "PNG", in capitals and without a dot, is not taken as a format, so the folder gets a JPEG. The
  // next save uses ".png" and gets a PNG. Neither folder exists beforehand; the save creates it.
  ASSERT_EQ(Call(13102, R"({"imaging": {"dirPath": )" + Quoted(dir_ / "as_jpeg") + R"(, "format": "PNG"}})", &input), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "as_jpeg" / "WHITE.jpg"));
  ASSERT_EQ(Call(13102, R"({"imaging": {"dirPath": )" + Quoted(dir_ / "as_png") + R"(, "format": ".png"}})", &input), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "as_png" / "WHITE.png"));
  // The caller's list is only lent: its 32-bit image is left as it was.
  EXPECT_EQ(test::RawOf(image)->bmi->bmiHeader.biBitCount, 32);
  ASSERT_EQ(Call(13102, R"({"imaging": {"filePath": )" + Quoted(dir_ / "one.dat") + "}}", &input), 0);
  // The temporary vector from ReadFile lives until the whole expression ends, so its pointer is
  // still valid while probe reads the first 100 bytes.
  EXPECT_EQ(CodecForFormat(kFormatJpeg)->probe(ImageBuffer{test::ReadFile(dir_ / "one.dat").data(), 100}),
            kFormatJpeg);
  // Saving needs both parts: settings without images and images without settings are each answered
  // with 2.
  EXPECT_EQ(Call(13102, "{}"), 2);
  EXPECT_EQ(Call(13102, "", &input), 2);
}

TEST_F(ImagingModuleTest, FolderSaveAfterAFailedFileSaveWritesTheCallersImage) {
  // WebP takes at most 16383 pixels a side: the file save fails after the
  // 32-bit image was made 24-bit for it, and the folder save runs next.
  TResultContainer image{};
  // 16384 is one pixel over the WebP limit, and 32 bits force the conversion. Both are needed to
  // reach the failure after the converted copy exists.
  AttachRawImage(&image, test::MakeHostPattern(32, 16384, 2));
  image.light = 6;
  TResultContainerList input{1, &image};
  ASSERT_EQ(Call(13102, R"({"imaging": {"filePath": )" + Quoted(dir_ / "wide.webp") + R"(, "dirPath": )" +
                            Quoted(dir_ / "pages") + R"(, "format": ".bmp"}})",
                 &input),
            0);
  // The failed save must not leave an empty or partial file behind. The command still answers 0,
  // so that answer alone does not tell whether the file was written.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "wide.webp"));
  const std::vector<uint8_t> written = test::ReadFile(dir_ / "pages" / "WHITE.bmp");
  TResultContainer decoded{};
  ASSERT_EQ(CodecForFormat(kFormatBmp)->decodeMemory(ImageBuffer{written.data(), written.size()}, &decoded), 0);
  // Full width and 24 bits in the decoded BMP show that the folder save worked from a whole image
  // and made its own conversion, while the caller's record below is still 32-bit.
  EXPECT_EQ(test::RawOf(decoded)->bmi->bmiHeader.biWidth, 16384);
  EXPECT_EQ(test::RawOf(decoded)->bmi->bmiHeader.biBitCount, 24);
  EXPECT_EQ(test::RawOf(image)->bmi->bmiHeader.biBitCount, 32);
}

TEST_F(ImagingModuleTest, SaveRefusesPathsThatClimbOutOrAreNotRegularFiles) {
  TResultContainer image{};
  AttachRawImage(&image, test::MakeHostPattern(24, 10, 10));
  TResultContainerList input{1, &image};
  std::filesystem::create_directory(dir_ / "inside");
  // The first ".." leaves "inside" and the second leaves the scratch folder, so the path would end
  // up beside it, in the parent folder.
  const std::string climbing = (dir_ / "inside" / ".." / ".." / "escaped" / "x.png").string();
  // A refused path is also answered with 0, so the checks on the file system carry the test and
  // the answer does not.
  EXPECT_EQ(Call(13102, R"({"imaging": {"filePath": ")" + climbing + "\"}}", &input), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "escaped"));
  const std::string climbingFolder = (dir_ / "inside" / ".." / ".." / "escaped_folder").string();
  EXPECT_EQ(Call(13102, R"({"imaging": {"dirPath": ")" + climbingFolder + "\"}}", &input), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "escaped_folder"));
  // A link is not followed.
  std::filesystem::create_directory(dir_ / "elsewhere");
  // The link's target does not exist. A save that followed the link would create it, and that is
  // what the check below looks for.
  std::filesystem::create_symlink(dir_ / "elsewhere" / "target.png", dir_ / "link.png");
  EXPECT_EQ(Call(13102, R"({"imaging": {"filePath": )" + Quoted(dir_ / "link.png") + "}}", &input), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere" / "target.png"));
  // A folder where a file is named is not written.
  EXPECT_EQ(Call(13102, R"({"imaging": {"filePath": )" + Quoted(dir_ / "inside") + "}}", &input), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "inside"));
}

TEST_F(ImagingTest, ImageHelperKeepsItsImageAcrossCommands) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CodecForFormat(kFormatPng)->encodeMemory(&bytes, &length, 0, test::MakePattern(24, 9, 9)), 0);
  const std::vector<uint8_t> png(bytes, bytes + length);
  CImageHelperLib helper;
  ASSERT_EQ(helper.DecodeMemory(png.data(), png.size()), 0);
  ASSERT_NE(helper.heldImage(), nullptr);
  ImagingParamBlock block{nullptr, nullptr};
  ExecuteCommand(99, &block);  // frees the thread's blocks, not the held image
  EXPECT_EQ(test::RawOf(*helper.heldImage())->bmi->bmiHeader.biWidth, 9);

  // Encoding the held image hands out a caller-owned copy that outlives the
  // next command.
  uint8_t* out = nullptr;
  uint32_t outLength = 0;
  // The null container asks for the image the helper holds, and the null path asks for the result
  // in memory through the last two pointers.
  ImageSaveRequest request{kFormatBmp, 0, nullptr, nullptr, &out, &outLength};
  ASSERT_EQ(helper.EncodeMemory(&request), 0);
  ExecuteCommand(99, &block);
  // A BMP file starts with a 14-byte file header and a 40-byte info header, so more than 54 bytes
  // means that pixel data follows.
  ASSERT_GT(outLength, 54u);
  EXPECT_EQ(out[0], 'B');
  // The block is outside the registry, so no command will free it and the test has to delete it.
  EXPECT_FALSE(IsAllocationRegistered(out));
  delete[] out;

  // After Unbind this helper still decodes, unlike a plain IImageHelper, which then answers 6.
  helper.Unbind();  // a library-bound helper keeps its command function
  EXPECT_EQ(helper.DecodeMemory(png.data(), png.size()), 0);
  helper.ResetImage();
  EXPECT_EQ(helper.heldImage(), nullptr);
  EXPECT_EQ(helper.EncodeMemory(nullptr), 2);
}

// ConvertImage encodes only the image it is given (never the held one) and
// hands back a caller-owned BMP file of that image.
TEST_F(ImagingTest, ConvertImageEncodesTheGivenImageAsABmpFile) {
  CImageHelperLib helper;
  // Both raw image kinds must be accepted as input.
  for (uint32_t kind : {kResultRawImage, kResultRawUncroppedImage}) {
    TResultContainer container{};
    container.result_type = kind;
    container.buf_length = sizeof(TRawImageContainer);
    // A host-owned image is used, so command 99 below does not free it together with the library's
    // blocks.
    container.buffer = reinterpret_cast<uint8_t*>(test::MakeHostPattern(24, 7, 5));
    uint8_t* out = nullptr;
    uint32_t length = 0;
    ImageSaveRequest request{kFormatBmp, 100, &container, nullptr, &out, &length};
    ASSERT_EQ(helper.ConvertImage(&request), 0) << kind;
    ImagingParamBlock block{nullptr, nullptr};
    ExecuteCommand(99, &block);  // the copy outlives the library's blocks
    // A row of 7 pixels takes 21 bytes and is padded to 24. Five rows make 120 bytes, and with the
    // headers the file has at least 174.
    ASSERT_GE(length, 54u + 5 * 24u);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(out[1], 'M');
    int32_t width = 0;
    // The width is at offset 18, behind the 14-byte file header and the 4-byte size field. That
    // offset is not a multiple of 4, so memcpy is used instead of reading through an int32_t
    // pointer.
    std::memcpy(&width, out + 18, 4);
    EXPECT_EQ(width, 7);
    EXPECT_FALSE(IsAllocationRegistered(out));
    delete[] out;
  }
  // No image named: refused even while the helper holds one.
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(CodecForFormat(kFormatPng)->encodeMemory(&bytes, &size, 0, test::MakePattern(24, 4, 4)), 0);
  const std::vector<uint8_t> png(bytes, bytes + size);
  ASSERT_EQ(helper.DecodeMemory(png.data(), png.size()), 0);
  uint8_t* out = nullptr;
  uint32_t length = 0;
  ImageSaveRequest none{kFormatBmp, 100, nullptr, nullptr, &out, &length};
  // EncodeMemory would fall back to the held image for such a request. ConvertImage must refuse it
  // and leave the output pointer untouched.
  EXPECT_EQ(helper.ConvertImage(&none), 2);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(helper.ConvertImage(nullptr), 2);
  IImageHelper unbound(nullptr);
  // The same request gets 6 here and 2 above, so the missing command function is noticed before
  // the missing image.
  EXPECT_EQ(unbound.ConvertImage(&none), 6);
}

// Depths the encoder first converts (a 32-bit image becomes 24-bit on the
// way) and one it takes as it is: the JPEG comes back and the record handed
// in keeps its own blocks. The converted copy is freed with the encoded
// block, and nothing of it is read afterwards (the sanitizer runs see that).
TEST_F(ImagingTest, EncodeRawImageJpegLeavesTheRecordAndItsBlocks) {
  for (uint32_t bits : {32u, 24u}) {
    TRawImageContainer* image = test::MakeHostPattern(bits, 8, 6);
    // This copies the record's pointers and not the blocks behind them, so comparing them later
    // shows whether the encoder replaced a block.
    const TRawImageContainer before = *image;
    const std::vector<uint8_t> jpeg = EncodeRawImageJpeg(*image, 90);
    ASSERT_GT(jpeg.size(), 4u) << bits;
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(image->bmi, before.bmi);
    EXPECT_EQ(image->bits, before.bits);
    EXPECT_EQ(image->bmi->bmiHeader.biBitCount, bits);
    // SetUp emptied the registry and the host image was taken out of it, so a block counted here
    // would be one the encoder left behind.
    EXPECT_EQ(AllocationRegistry::Instance().CountForCurrentThread(), 0u) << bits;
  }
}

TEST_F(ImagingTest, UnboundHelperAnswersSix) {
  IImageHelper helper(nullptr);
  // A null request on a bound helper gives 2, so 6 shows that the binding is checked before the
  // arguments.
  EXPECT_EQ(helper.DecodeMemory(nullptr, 0), 6);
  EXPECT_EQ(helper.EncodeMemory(nullptr), 6);
  IImageHelper bound(&ExecuteCommand);
  bound.Unbind();
  EXPECT_EQ(bound.DecodeMemoryInto(nullptr, 0, nullptr), 6);
}

}  // namespace
}  // namespace imaging
