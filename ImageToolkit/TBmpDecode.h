#pragma once
// The decoding of Windows bitmaps (uncompressed, RLE8 and RLE4 rows under a
// core or info header) apart from the picture class: the picture class
// decodes into its DIB section through it, and the sub-picture encoder, which
// draws nothing, into memory of its own, so that a program reading bitmaps
// need not load the drawing layer. Needs nothing above the base layer.
#include <cstddef>
#include <functional>

#include "Base/BitmapInfo.h"
#include "Base/WinTypes.h"

namespace TBmp {

// The bitmap header in the bytes of a BMP file, after its 14-byte file
// header, with the count of bytes from there on; null when the bytes do not
// begin with "BM". checkLength: the bytes must hold as many as the file
// header states (a memory block; a file is taken as long as it is).
const BYTE* AfterFileHeader(const BYTE* data, std::size_t size, bool checkLength, std::size_t& remaining);

// The width and the height as stored (negative for top-down rows) from the
// bitmap header on; false when the header is cut short or too small.
bool ReadSize(const BYTE* header, std::size_t remaining, LONG& width, LONG& height);

// Where decoded rows go: handed the picture's header (40 bytes, BI_RGB,
// followed by its colour table), returns zeroed memory for its rows in the
// order the file stores them and sets their stride, or null to refuse.
using RowStore = std::function<BYTE*(const BITMAPINFO& info, int& stride)>;

// Decodes from the bitmap header on. E_FAIL when the bytes are no bitmap,
// announce a picture larger than any the suite uses, or the store refuses;
// E_UNEXPECTED when the data ends before the pixels do.
HRESULT Decode(const BYTE* header, std::size_t remaining, const RowStore& store);

// A file header and a core or 40-byte info header of a depth that is 0, 24
// or a power of two.
bool LooksLikeBmp(const void* data, std::size_t length);

} // namespace TBmp
