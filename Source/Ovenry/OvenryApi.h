#pragma once
// What the Ovenry library exports.
#define OVENRY_API __attribute__((visibility("default")))
