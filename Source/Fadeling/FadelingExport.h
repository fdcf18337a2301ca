#pragma once
// What the transition library hands to other modules keeps default
// visibility; everything else stays inside it.
#define FADELING_API __attribute__((visibility("default")))
