// Applies the depersonalisation rules to the results of a holder: for every
// page and every rule that matches the page's document, the areas of the
// hidden text fields, graphic fields, the MRZ and the rule's fixed areas are
// blurred (or blackened when thin) in the page images; the hidden text
// values and graphic-field images themselves are masked too, so that no
// personal data of those fields is left in the results.
#pragma once

#include <vector>

#include "results/json/depersonalize_rule_json.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

// Nothing for an empty rule list.
void applyDePersonalize(const std::vector<TDePersonalizeRule>& rules, common::container::RclHolder& holder);

// True when the rule's country, document class and document identifier
// criteria hold for the document of the page.
bool ruleMatchesDocument(common::container::RclHolder& holder, const TDePersonalizeRule& rule, uint32_t page);

// Blurs or blackens one area of the image in place: a rectangle in pixels of
// the image (bottom measured from the image's foot) or in millimetres of the
// document; `flip` mirrors the area top to bottom.
void hideImageArea(const TRawImageContainer& image, const TRect& rect, bool inMillimetres, bool flip);
