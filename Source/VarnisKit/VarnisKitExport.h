#pragma once
// Symbols of the VarnisKit library that other modules use.
#define VARNISKIT_API __attribute__((visibility("default")))
