#pragma once
// Symbols of the Brevant library that other modules use.
#define BREVANT_API __attribute__((visibility("default")))
