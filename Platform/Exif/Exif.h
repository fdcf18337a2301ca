#pragma once
// The camera-style JPEG writer of the still export: a file is made from a
// packed 24-bit bitmap, given Exif tags, and closed; its Exif block then sits
// in an APP1 segment right after the start-of-image marker (no JFIF APP0).
// An existing such file can be reopened, given further tags and closed again.
// Every call but ExifFileClose answers 0 on success and a negative code
// otherwise; ExifFileClose answers the same kind of code. Nothing reaches
// the path until a close succeeds, and a failed close leaves the file as it
// was before.
#include <cstdint>

#define EXIF_API __attribute__((visibility("default")))

enum : short {
    EXIF_OK = 0,
    EXIF_ERROR_ARGUMENT = -1, // unknown handle, null pointer, bad value
    EXIF_ERROR_FILE = -2, // the file cannot be read or written
    EXIF_ERROR_FORMAT = -3, // not a JPEG file, or not a bitmap we take
    EXIF_ERROR_MEMORY = -4,
    EXIF_ERROR_NO_IMAGE = -5, // closing a new file that has no picture
};

extern "C" {
// A new file at the path; handle receives a non-zero handle.
EXIF_API short ExifFileNew(const char* path, std::uint32_t* handle);
// An existing JPEG file, its Exif tags (if any) kept.
EXIF_API short ExifFileOpen(const char* path, std::uint32_t* handle);
// The pixel size recorded in the Exif block; type 1 is the only type.
EXIF_API short ExifSetImageSizeType(std::uint32_t handle, std::int32_t width, std::int32_t height, std::int32_t type);
// The picture: a 40-byte BITMAPINFOHEADER (24 bits, uncompressed, no colour
// table) followed by the rows, bottom row first for a positive height, each
// padded to 4 bytes.
EXIF_API short ExifWriteImage(std::uint32_t handle, const void* packedBitmap);
// Exif orientation 1 to 8.
EXIF_API short ExifSetOrientation(std::uint32_t handle, std::uint16_t orientation);
EXIF_API short ExifSetMake(std::uint32_t handle, const char* text);
EXIF_API short ExifSetModel(std::uint32_t handle, const char* text);
EXIF_API short ExifSetSoftware(std::uint32_t handle, const char* text);
// "YYYY:MM:DD HH:MM:SS".
EXIF_API short ExifSetDateTimeOriginal(std::uint32_t handle, const char* text);
EXIF_API short ExifSetDateTimeDigitized(std::uint32_t handle, const char* text);
EXIF_API short ExifSetDateTime(std::uint32_t handle, const char* text);
// Writes the file and releases the handle, whatever the result.
EXIF_API short ExifFileClose(std::uint32_t handle);
// Releases the handle without writing: the path stays as it was.
EXIF_API short ExifFileDiscard(std::uint32_t handle);
}
