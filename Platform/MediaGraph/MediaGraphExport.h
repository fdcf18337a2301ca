#pragma once
// What the media graph library hands to other modules keeps default
// visibility; everything else stays inside the library.
#define MEDIAGRAPH_API __attribute__((visibility("default")))
