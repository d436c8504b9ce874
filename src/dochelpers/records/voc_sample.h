// Training samples: the field boxes found on an image saved as an annotation
// file next to the sample.
#pragma once

#include <vector>

#include "results/rcl_holder.h"
#include "results/voc_annotation.h"

// Result type of the container that holds a sample's path.
inline constexpr uint32_t kSamplePathResultType = 71;

// Writes the boxes (rows counted from the bottom of the image) as the
// annotation of the sample named by the holder's first sample-path container.
// The first raw image of the holder gives the image size and channel count
// and turns the boxes' rows top-down; without one the boxes stay as they are
// and size and channels are 0. The holder and the box list are emptied.
void WriteVocAnnotationSample(common::container::RclHolder& holder, std::vector<VocBox>& boxes);
