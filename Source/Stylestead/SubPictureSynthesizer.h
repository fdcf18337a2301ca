#pragma once
// The highlight sub-picture of one menu page: a private copy of the theme
// layout's RLE8 bitmap in which the highlight shapes of the slots and
// navigation buttons the page does not use are erased (painted with the
// palette's last white entry), written as a new RLE8 bitmap into the work
// folder. The palette passes through unchanged, its reserved bytes zeroed.
//
// The copy is two lines shorter than the theme's bitmap: its two top rows
// are dropped. Every line is re-encoded in runs of at most 255 pixels,
// never in absolute mode.
#include <cstdint>
#include <istream>
#include <list>
#include <memory>
#include <vector>

#include "Keelform/ILSubPicture.h"
#include "StylesteadExport.h"
#include "Utility/LFile.h"
#include "Utility/LRect.h"
#include "Utility/LString.h"

namespace Varnis {

class ButtonInformationSet;
class ButtonRecord;
class MenuRecord;

// A page's sub-picture; the bitmap file goes with the last reference to it.
class STYLESTEAD_API SubPicture : public ILSubPicture {
public:
    SubPicture(const LRect& rect, const LString& path);
    ~SubPicture() override;
    const LString& GetPath() const override;
    const RECT& GetRect() const override;

private:
    LRect m_rect;
    LFile m_file;
};

// One decoded line: a palette index per pixel, and its code once encoded.
class STYLESTEAD_API SubPictureLine {
public:
    explicit SubPictureLine(std::vector<std::uint8_t> pixels) : m_pixels(std::move(pixels)) { }
    std::vector<std::uint8_t>& GetPixels() { return m_pixels; }
    const std::vector<std::uint8_t>& GetCode() const { return m_code; }
    std::vector<std::uint8_t>& GetCode() { return m_code; }
    // (count, index) runs of at most 255, then the end-of-line pair.
    void Encode();

private:
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint8_t> m_code;
};

struct PaletteEntry {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t reserved;
};

// Line 0 is the bottom line.
class STYLESTEAD_API SubPictureBitmap {
public:
    SubPictureBitmap(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) { }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::vector<PaletteEntry>& GetPalette() { return m_palette; }
    std::vector<SubPictureLine>& GetLines() { return m_lines; }
    // The last palette entry that is pure white, or -1.
    int FindEraseIndex() const;
    // Paints the rectangles (line numbers from the bottom, bottom and right
    // exclusive), clipped to the bitmap.
    void Erase(const std::list<LRect>& rects, std::uint8_t index);
    // Encodes every line; the last one ends the bitmap.
    void Encode();
    // The whole file: headers, palette, line codes.
    std::vector<std::uint8_t> Serialize() const;

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::vector<PaletteEntry> m_palette;
    std::vector<SubPictureLine> m_lines;
};

// Decodes pixel lines from a bitmap's pixel data.
class STYLESTEAD_API SubPictureBitmapReader {
public:
    SubPictureBitmapReader(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t lines)
        : m_data(data), m_size(size), m_width(width), m_lines(lines)
    { }
    virtual ~SubPictureBitmapReader() = default;
    // Appends one line per line to read; false for codes it cannot follow.
    virtual bool ReadLines(std::vector<SubPictureLine>& lines) = 0;

protected:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::int32_t m_width;
    std::int32_t m_lines;
};

// RLE8: one line buffer serves every line, so pixels a line's codes do not
// reach keep the previous line's value (0 on the first line). Runs are
// clipped to the line. False for a delta escape and for data that ends
// before the last line does; an early end-of-bitmap leaves the remaining
// lines copies of the last one.
class STYLESTEAD_API SubPictureRle8BitmapReader : public SubPictureBitmapReader {
public:
    using SubPictureBitmapReader::SubPictureBitmapReader;
    bool ReadLines(std::vector<SubPictureLine>& lines) override;
};

class STYLESTEAD_API SubPictureBitmapConverter {
public:
    enum Failure { NONE, UNREADABLE, UNWRITABLE };

    explicit SubPictureBitmapConverter(const LString& path) : m_path(path) { }
    SubPictureBitmapConverter(const SubPictureBitmapConverter&) = delete;
    SubPictureBitmapConverter& operator=(const SubPictureBitmapConverter&) = delete;
    virtual ~SubPictureBitmapConverter();
    // Writes the erased copy; false, with GetFailure saying why and no
    // file left behind, when the source cannot be read as an RLE8 bitmap,
    // needs an erase colour it lacks, or the copy cannot be written.
    virtual bool Convert(const std::list<LRect>& erase) = 0;
    const LString& GetConvertedFilePath() const { return m_convertedPath; }
    Failure GetFailure() const { return m_failure; }
    SubPictureBitmap* GetBitmap() const { return m_bitmap.get(); }

protected:
    LString m_path;
    std::unique_ptr<SubPictureBitmap> m_bitmap;
    LString m_convertedPath;
    Failure m_failure = NONE;
};

// Windows bitmaps with a 40-byte information header.
class STYLESTEAD_API WindowsSubPictureBitmapConverter : public SubPictureBitmapConverter {
public:
    using SubPictureBitmapConverter::SubPictureBitmapConverter;
    ~WindowsSubPictureBitmapConverter() override;
    bool Convert(const std::list<LRect>& erase) override;
    // The decoding and erasing of Convert on bytes already read; false as
    // Convert for an unreadable source.
    bool Decode(const std::vector<std::uint8_t>& file, const std::list<LRect>& erase);
};

class STYLESTEAD_API SubPictureSynthesizer {
public:
    // The navigation records are those the page gets (null: none); the
    // menu record's own say which ones the theme has.
    SubPictureSynthesizer(const MenuRecord& menu, ButtonInformationSet& layout, const ButtonRecord* next,
                          const ButtonRecord* previous, const ButtonRecord* top);
    SubPictureSynthesizer(const SubPictureSynthesizer&) = delete;
    SubPictureSynthesizer& operator=(const SubPictureSynthesizer&) = delete;
    ~SubPictureSynthesizer();

    // The page's sub-picture, made on the first call; the caller owns it.
    // OutOfMemoryException for a bitmap header of the unconverted sizes;
    // IllegalArgumentException for a source that cannot be converted and
    // FileWriteErrorException for a copy that cannot be written, all
    // "SubPictureSynthesizer::GetSubPicture".
    SubPicture* GetSubPicture();
    // Null for information-header sizes 12, 108 and 124;
    // IllegalArgumentException "SubPictureSynthesizer::createBitmapConverter"
    // for other sizes and files that cannot be opened or are too short.
    static std::unique_ptr<SubPictureBitmapConverter> createBitmapConverter(const LString& path);
    const std::list<LRect>& GetEraseList() const { return m_erase; }

private:
    SubPicture* m_subPicture = nullptr; // the caller's once handed out
    LString m_path;
    LRect m_rect;
    std::list<LRect> m_erase;
};

} // namespace Varnis
