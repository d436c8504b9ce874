// JSON text to XML text through a property tree.
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "results/json/json_text.h"

namespace {

using boost::property_tree::ptree;

// Array elements have no key in the tree; they are written as "item".
ptree NameArrayElements(const ptree& tree) {
  ptree named(tree.data());
  for (const auto& [key, child] : tree)
    named.push_back(ptree::value_type(key.empty() ? std::string("item") : key,
                                      NameArrayElements(child)));
  return named;
}

}  // namespace

std::string JsonToXmlText(const std::string& json) {
  if (json.empty()) return {};
  std::istringstream in(json);
  ptree tree;
  boost::property_tree::read_json(in, tree);
  std::ostringstream out;
  boost::property_tree::write_xml(out, NameArrayElements(tree),
                                  boost::property_tree::xml_writer_make_settings<std::string>(' ', 0));
  return out.str();
}
