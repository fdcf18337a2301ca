#pragma once
// Symbols of the AuthorlyResults library that other modules use: the
// producer's observable and command result, recognised across modules.
#define AUTHORLY_RESULTS_API __attribute__((visibility("default")))
