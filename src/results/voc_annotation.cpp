// Pascal VOC annotation files with tinyxml2.
#include "results/voc_annotation.h"

#include <filesystem>

#include <tinyxml2.h>

namespace {

using tinyxml2::XMLElement;

// The new element becomes the last child of its parent, so the order of calls is the order in the
// file. tinyxml2 copies the text and escapes it when saving.
XMLElement* AddText(XMLElement* parent, const char* name, const std::string& text) {
  XMLElement* element = parent->InsertNewChildElement(name);
  element->SetText(text.c_str());
  return element;
}

XMLElement* AddNumber(XMLElement* parent, const char* name, int64_t value) {
  return AddText(parent, name, std::to_string(value));
}

}  // namespace

bool WriteVocAnnotation(const std::vector<VocBox>& boxes, int32_t imageWidth, int32_t imageHeight,
                        const std::string& imagePath, int32_t depth) {
  namespace fs = std::filesystem;
  tinyxml2::XMLDocument document;
  // The document owns the element from here on, but it is not part of the tree until
  // InsertEndChild below; without that call the saved file would lack it.
  XMLElement* annotation = document.NewElement("annotation");
  annotation->SetAttribute("verified", "yes");

  fs::path path(imagePath);
  // For a folder "/a/b" the path becomes "/a/b/WHITE.JPG", and the folder, file name and target
  // below all follow from it.
  if (fs::is_directory(path)) path /= "WHITE.JPG";
  std::string folder = path.parent_path().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  AddText(annotation, "folder", folder);
  AddText(annotation, "filename", path.filename().string());
  AddText(annotation, "path", path.string());
  AddText(annotation->InsertNewChildElement("source"), "database", "Unknown");
  XMLElement* size = annotation->InsertNewChildElement("size");
  AddNumber(size, "width", imageWidth);
  AddNumber(size, "height", imageHeight);
  AddNumber(size, "depth", depth);
  AddNumber(annotation, "segmented", 0);
  for (const VocBox& box : boxes) {
    XMLElement* object = annotation->InsertNewChildElement("object");
    AddText(object, "name", "text");
    AddText(object, "pose", "Unspecified");
    AddNumber(object, "truncated", 0);
    AddNumber(object, "difficult", 0);
    XMLElement* bounds = object->InsertNewChildElement("bndbox");
    AddNumber(bounds, "xmin", box.x);
    AddNumber(bounds, "ymin", box.y);
    // Widened to 64 bits before adding, so a large position plus a size cannot overflow. The
    // maximum is position plus size: x 10 and width 5 give 15.
    AddNumber(bounds, "xmax", int64_t{box.x} + box.width);
    AddNumber(bounds, "ymax", int64_t{box.y} + box.height);
  }
  document.InsertEndChild(annotation);

  fs::path target = path;
  // Only the last extension is replaced: "/a/x.jpg" is saved as "/a/x.xml".
  target.replace_extension(".xml");
  // An unopenable file is recorded in the document as "filename=<name>".
  document.SaveFile(target.string().c_str(), false);
  return false;
}
