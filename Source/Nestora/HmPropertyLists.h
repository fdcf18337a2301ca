#pragma once
// The DIDL-Lite properties Nestora asks servers for and copies into its
// content objects, per media type (built when the library loads), and the
// filter of the root container's BrowseMetadata.
#include "HmTypes.h"

// The list and count of a media type; 1 for a type without a list.
NESTORA_API int HmGetDefaultPropertyList(int mediaType, const HmWString** list, int* count);

NESTORA_API extern const char16_t kHmRootContainerFilter[];
