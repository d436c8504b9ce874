// Image operations over 8-bit OpenCV matrices shared by the modules: one
// header for the whole family (see the headers in imageops/ for each area and
// imageops/Histograms.h for the conventions they share).
#pragma once

#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Profiles.h"
#include "dochelpers/imageops/RawImages.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"
