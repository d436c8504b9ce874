// Applies the depersonalisation rules to the results of a holder: for every
// page and every rule that matches the page's document, the areas of the
// hidden text fields, graphic fields, the MRZ and the rule's fixed areas are
// blurred (or blackened when thin) in the page images (result type 1) of
// that page.
//
// Blurring the images alone would leave the hidden data readable in the
// results themselves, so the values go too: every character of a hidden text
// field's value and of its recognised symbols is replaced by '*' (line
// breaks '^' kept), and the image of a hidden graphic field is blackened.
// The text values are thus changed, not only the page images.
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

// hideImageArea on every raw image (1) of the page that has a buffer, in
// holder order.
void hideAreaOnPageImages(common::container::RclHolder& holder, uint32_t page, const TRect& rect,
                          bool inMillimetres, bool flip);

// Blurs or blackens one area of the image in place: a rectangle in pixels of
// the image (bottom measured from the image's foot) or in millimetres of the
// document; `flip` mirrors the area top to bottom.
void hideImageArea(const TRawImageContainer& image, const TRect& rect, bool inMillimetres, bool flip);
