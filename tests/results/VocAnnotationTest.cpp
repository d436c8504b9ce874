// Pascal VOC box annotations written next to sample images.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <tinyxml2.h>

#include "results/voc_annotation.h"

namespace {

namespace fs = std::filesystem;

class VocAnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavrin_voc_" + std::to_string(::getpid()));
    // Creates the parent folder as well. Only "samples" is made, and the last test depends on
    // "missing" not being there.
    fs::create_directories(dir_ / "samples");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Gives nullptr both for an absent child and for a child without text. The parent must not be
  // null, and the text belongs to the document, so it is valid only while that lives.
  static const char* Text(tinyxml2::XMLElement* parent, const char* name) {
    tinyxml2::XMLElement* e = parent->FirstChildElement(name);
    return e ? e->GetText() : nullptr;
  }

  fs::path dir_;
};

TEST_F(VocAnnotationTest, FileBesideTheImage) {
  fs::path image = dir_ / "samples" / "page1.jpg";
  // The call answers false here although the file gets written, so success is judged by loading
  // the XML.
  EXPECT_FALSE(WriteVocAnnotation({{10, 20, 30, 40}, {0, 0, 5, 5}}, 640, 480, image.string(), 3));
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile((dir_ / "samples" / "page1.xml").string().c_str()), tinyxml2::XML_SUCCESS);
  tinyxml2::XMLElement* root = doc.RootElement();
  ASSERT_STREQ(root->Name(), "annotation");
  EXPECT_STREQ(root->Attribute("verified"), "yes");
  // The folder is the full path of the directory, not just its last name.
  EXPECT_EQ(Text(root, "folder"), (dir_ / "samples").string());
  EXPECT_STREQ(Text(root, "filename"), "page1.jpg");
  EXPECT_EQ(Text(root, "path"), image.string());
  EXPECT_STREQ(Text(root->FirstChildElement("source"), "database"), "Unknown");
  EXPECT_STREQ(Text(root->FirstChildElement("size"), "width"), "640");
  EXPECT_STREQ(Text(root->FirstChildElement("size"), "depth"), "3");
  EXPECT_STREQ(Text(root, "segmented"), "0");
  tinyxml2::XMLElement* object = root->FirstChildElement("object");
  // Fatal, because the lines below go through this pointer.
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(Text(object, "name"), "text");
  EXPECT_STREQ(Text(object, "pose"), "Unspecified");
  tinyxml2::XMLElement* box = object->FirstChildElement("bndbox");
  EXPECT_STREQ(Text(box, "xmin"), "10");
  EXPECT_STREQ(Text(box, "ymin"), "20");
  // Boxes go in as x, y, width and height but are written as corners: {10, 20, 30, 40} gives xmax
  // 10 + 30 = 40 and ymax 20 + 40 = 60.
  EXPECT_STREQ(Text(box, "xmax"), "40");
  EXPECT_STREQ(Text(box, "ymax"), "60");
  EXPECT_NE(object->NextSiblingElement("object"), nullptr);
  // No declaration: the annotation is the first thing in the file.
  std::ifstream in(dir_ / "samples" / "page1.xml");
  std::string first;
  std::getline(in, first);
  // Searching backwards from position 0 can match only at the very start, so the result is 0 or
  // npos.
  EXPECT_EQ(first.rfind("<annotation", 0), 0u);
}

TEST_F(VocAnnotationTest, FolderGetsWhiteImageAndEmptyListHasNoObject) {
  WriteVocAnnotation({}, 100, 50, (dir_ / "samples").string(), 1);
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile((dir_ / "samples" / "WHITE.xml").string().c_str()), tinyxml2::XML_SUCCESS);
  tinyxml2::XMLElement* root = doc.RootElement();
  EXPECT_STREQ(Text(root, "filename"), "WHITE.JPG");
  EXPECT_EQ(Text(root, "folder"), (dir_ / "samples").string());
  EXPECT_EQ(root->FirstChildElement("object"), nullptr);
  // The fixed elements are written even when there is no box to list.
  EXPECT_NE(root->FirstChildElement("segmented"), nullptr);
}

TEST_F(VocAnnotationTest, UnwritableTargetLeavesNothing) {
  // The parent directory does not exist, so the output file cannot be opened; the writer must not
  // leave a file there.
  fs::path image = dir_ / "missing" / "a.png";
  EXPECT_FALSE(WriteVocAnnotation({{1, 1, 2, 2}}, 10, 10, image.string(), 3));
  EXPECT_FALSE(fs::exists(dir_ / "missing" / "a.xml"));
}

}  // namespace
