#pragma once
// What the conversion library of the disc model exports.
#define KEELFORM_CONVERSION_API __attribute__((visibility("default")))
