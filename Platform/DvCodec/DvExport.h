#pragma once
// Entry points of the DV libraries: C names, visible from the module.
#define DVCODEC_EXPORT extern "C" __attribute__((visibility("default")))
