// Marks the C entry points a deliverable exports; every other symbol stays hidden.
#pragma once

#define TAVRIN_EXPORT extern "C" __attribute__((visibility("default")))
