#pragma once
// The process-wide cache of the resource library's bitmaps: each id is
// loaded once, on its first request, from the module AfxFindResourceHandle
// names, and the same CBitmap is handed to every caller until the exit
// handling calls ReleaseAll. Callers never free, detach or keep selected
// what they get. An id the library does not hold is cached as a CBitmap
// without a handle (drawing it draws nothing). User-interface thread only.
#include <cstddef>
#include <map>
#include <string>

#include "Mfc/AfxGdi.h"

class TImage;

class BitmapFactory {
public:
    BitmapFactory() = delete;

    // Never null; valid until ReleaseAll. The whole 32-bit id is the key,
    // its low 16 bits name the resource.
    static CBitmap* GetBitmap(unsigned id);
    // Deletes every cached bitmap and empties both maps.
    static void ReleaseAll();
    // How many bitmaps both maps hold.
    static std::size_t CachedCount();

private:
    static std::map<unsigned, CBitmap*>& IdMap();
    static std::map<std::string, CBitmap*>& NameMap();
};

// Brings a picture of fewer than 24 bits per pixel to 24: destination made
// at the source's size and the source drawn into it; true. False, leaving
// the destination alone, for a source of 24 or more bits.
bool ConvertTo24BitImage(TImage& source, TImage& destination);
