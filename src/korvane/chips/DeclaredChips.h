// Every camera-chip driver the reader object may choose, each in its own
// header; the reader object includes them all through this one.
#pragma once

#include "korvane/chips/CamAR1820HS.h"
#include "korvane/chips/CamARSeries.h"
#include "korvane/chips/CamMT9F002.h"
#include "korvane/chips/CamMT9J003.h"
#include "korvane/chips/CamMT9P031.h"
#include "korvane/chips/CamMT9T001.h"
#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/VideoChip.h"
