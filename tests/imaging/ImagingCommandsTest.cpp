// The command table: argument checks, result lifetime per thread, the
// pixel-buffer commands and saving a list into a new folder.
#include "imaging/ImagingCommands.h"

#include <thread>

#include "ImagingTestSupport.h"
#include "imaging/ImageCodec.h"

namespace imaging {
namespace {

using test::ImagingTest;

class ImagingCommandsTest : public ImagingTest {
 protected:
  std::u16string WriteImage(const std::string& name, int32_t format) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(CodecForFormat(format)->encodeMemory(&bytes, &length, 90, test::MakePattern(24, 9, 7)), 0);
    test::WriteFile(dir_ / name, bytes, length);
    return test::Wide(dir_ / name);
  }
};

TEST_F(ImagingCommandsTest, UnknownCommandsAndMissingBlocksAnswerTwo) {
  for (int32_t command : {-1, 2, 4, 6, 21, 100}) {
    ImagingParamBlock block{nullptr, nullptr};
    EXPECT_EQ(ExecuteCommand(command, &block), 2) << command;
  }
  for (int32_t command = 0; command <= 20; ++command) EXPECT_EQ(ExecuteCommand(command, nullptr), 2) << command;
}

TEST_F(ImagingCommandsTest, ArgumentChecksOfTheTable) {
  ImagingParamBlock emptyPath{const_cast<char16_t*>(u""), nullptr};
  TResultContainerList* list = nullptr;
  ImagingParamBlock emptyFolder{const_cast<char16_t*>(u""), &list};
  EXPECT_EQ(ExecuteCommand(kCommandLoadFolder, &emptyFolder), 2);
  const std::u16string folder = test::Wide(dir_);
  ImagingParamBlock noOutput{const_cast<char16_t*>(folder.c_str()), nullptr};
  EXPECT_EQ(ExecuteCommand(kCommandLoadFolder, &noOutput), 2);
  EXPECT_EQ(ExecuteCommand(kCommandLoadFile, &emptyPath), 2);
  ImageBuffer buffer{reinterpret_cast<const uint8_t*>("x"), 1};
  ImagingParamBlock noInfo{&buffer, nullptr};
  EXPECT_EQ(ExecuteCommand(kCommandMemoryInfo, &noInfo), 2);
  ImagingParamBlock nullFirst{nullptr, nullptr};
  for (int32_t command : {1, 8, 13, 14, 15, 16, 17, 20}) EXPECT_EQ(ExecuteCommand(command, &nullFirst), 2) << command;
  ImagingParamBlock settings{const_cast<char*>("not json at all"), nullptr};
  EXPECT_EQ(ExecuteCommand(kCommandSettings, &settings), 0);
}

TEST_F(ImagingCommandsTest, ResultsLiveUntilTheThreadsNextCommand) {
  const std::u16string path = WriteImage("x.jpg", kFormatJpeg);
  TResultContainer* container = nullptr;
  ImagingParamBlock load{const_cast<char16_t*>(path.c_str()), &container};
  ASSERT_EQ(ExecuteCommand(kCommandLoadFile, &load), 0);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->result_type, kResultRawImage);
  TRawImageContainer* image = test::RawOf(*container);
  EXPECT_TRUE(IsAllocationRegistered(container));
  // The image record itself is freed by the next command: keep its pixels'
  // address before.
  const void* bits = image->bits;
  EXPECT_TRUE(IsAllocationRegistered(bits));
  ImagingParamBlock unknown{nullptr, nullptr};
  EXPECT_EQ(ExecuteCommand(99, &unknown), 2);
  EXPECT_FALSE(IsAllocationRegistered(container));
  EXPECT_FALSE(IsAllocationRegistered(bits));
}

TEST_F(ImagingCommandsTest, ReleaseFromAnotherThreadFreesExactlyTheNamedBlock) {
  const std::u16string path = WriteImage("x.png", kFormatPng);
  TResultContainer* container = nullptr;
  ImagingParamBlock load{const_cast<char16_t*>(path.c_str()), &container};
  ASSERT_EQ(ExecuteCommand(kCommandLoadFile, &load), 0);
  TRawImageContainer* image = test::RawOf(*container);
  std::thread([&] {
    ImagingParamBlock release{container, nullptr};
    EXPECT_EQ(ExecuteCommand(kCommandRelease, &release), 2);
  }).join();
  EXPECT_FALSE(IsAllocationRegistered(container));
  EXPECT_TRUE(IsAllocationRegistered(image));
  EXPECT_TRUE(IsAllocationRegistered(image->bits));
}

TEST_F(ImagingCommandsTest, EncodeAndDecodeThroughCommands) {
  TResultContainer source{};
  AttachRawImage(&source, test::MakeHostPattern(24, 30, 20));
  source.light = kLightWhiteFull;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ImageSaveRequest encode{kFormatTiff, 0, &source, nullptr, &bytes, &length};
  ImagingParamBlock encodeBlock{&encode, nullptr};
  ASSERT_EQ(ExecuteCommand(kCommandEncode, &encodeBlock), 0);
  const std::vector<uint8_t> copy(bytes, bytes + length);  // valid until the next command
  ImageDecodeRequest decode{copy.data(), copy.size(), 0};
  TResultContainer* out = nullptr;
  ImagingParamBlock decodeBlock{&decode, &out};
  ASSERT_EQ(ExecuteCommand(kCommandDecode, &decodeBlock), 0);
  EXPECT_EQ(test::RawOf(*out)->bmi->bmiHeader.biWidth, 30);
  ImageInfo info{};
  ImageBuffer buffer{copy.data(), copy.size()};
  ImagingParamBlock infoBlock{&buffer, &info};
  ASSERT_EQ(ExecuteCommand(kCommandMemoryInfo, &infoBlock), 0);
  EXPECT_EQ(info.format, static_cast<uint32_t>(kFormatTiff));
}

TEST_F(ImagingCommandsTest, PixelCommandsWriteBackTheirSizes) {
  std::vector<uint8_t> data(3 * 12, 7);
  RotateImageRequest rotate{data.data(), 24, 3, 2, 1};
  ImagingParamBlock block{&rotate, nullptr};
  ASSERT_EQ(ExecuteCommand(kCommandRotate, &block), 0);
  EXPECT_EQ(rotate.width, 2);
  EXPECT_EQ(rotate.height, 3);
  std::vector<uint8_t> grey(16 * 2, 1);
  CropImageRequest crop{grey.data(), 8, 14, 2, 10, 0, 14, 2};
  ImagingParamBlock cropBlock{&crop, nullptr};
  ASSERT_EQ(ExecuteCommand(kCommandCrop, &cropBlock), 0);
  EXPECT_EQ(crop.width, 4);
  FlipImageRequest flip{data.data(), 16, 2, 2, 1};
  ImagingParamBlock flipBlock{&flip, nullptr};
  EXPECT_EQ(ExecuteCommand(kCommandFlip, &flipBlock), 0);
  ResizeImageRequest resize{data.data(), 16, 2, 2, grey.data(), 2, 2, 1};
  ImagingParamBlock resizeBlock{&resize, nullptr};
  EXPECT_EQ(ExecuteCommand(kCommandResize, &resizeBlock), 2);
}

TEST_F(ImagingCommandsTest, SaveListWritesOneFilePerLightIntoANewFolder) {
  TResultContainer images[3] = {};
  AttachRawImage(&images[0], test::MakeHostPattern(24, 8, 8));
  images[0].light = 6;
  AttachRawImage(&images[1], test::MakeHostPattern(24, 8, 8));
  images[1].light = 0x18;
  AttachRawImage(&images[2], test::MakeHostPattern(24, 8, 8));
  images[2].light = 0x40000018;
  TResultContainerList list{3, images};
  const std::u16string folder = test::Wide(dir_ / "out");
  ImageListSaveRequest request{kFormatPng, 80, &list, folder.c_str()};
  ImagingParamBlock block{&request, nullptr};
  ASSERT_EQ(ExecuteCommand(kCommandSaveList, &block), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "WHITE.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "IR.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "IR.HR.png"));
  // A folder that exists already is refused and nothing is written.
  std::filesystem::remove(dir_ / "out" / "WHITE.png");
  EXPECT_EQ(ExecuteCommand(kCommandSaveList, &block), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "WHITE.png"));
  // A folder whose parent is missing is a file-system failure, not a crash.
  const std::u16string orphan = test::Wide(dir_ / "no" / "such" / "parent");
  ImageListSaveRequest orphanRequest{kFormatPng, 80, &list, orphan.c_str()};
  ImagingParamBlock orphanBlock{&orphanRequest, nullptr};
  EXPECT_EQ(ExecuteCommand(kCommandSaveList, &orphanBlock), 3);
}

}  // namespace
}  // namespace imaging
