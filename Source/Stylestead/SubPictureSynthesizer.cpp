/*
 * Makes a page's own copy of the theme's highlight bitmap in which the frames of buttons the page
 * does not have are painted over. The synthesizer's constructor gathers those frames; the first
 * GetSubPicture picks a converter by the bitmap's header and hands it the list. The converter
 * decodes the RLE8 lines to plain pixels, erases the rectangles, encodes the lines again and
 * writes a temporary file, which the resulting SubPicture then holds. Lines are counted from the
 * bottom of the picture throughout, as the bitmap stores them.
 */
#include "SubPictureSynthesizer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "MenuRecords.h"
#include "Utility/Exceptions.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

constexpr std::size_t FILE_HEADER_SIZE = 14;
constexpr std::size_t INFO_HEADER_SIZE = 40;
// 14 + 40 = 54, which is the palette's place only behind a 40-byte info header;
// createBitmapConverter picks the Windows converter for that size alone.
constexpr std::size_t PALETTE_OFFSET = FILE_HEADER_SIZE + INFO_HEADER_SIZE;
constexpr std::uint32_t COMPRESSION_RLE8 = 1;
constexpr std::uint32_t MAX_PALETTE = 256;

// Builds the value byte by byte, lowest first, so neither the host's byte order nor the alignment
// of p matters. The caller makes sure that four bytes are there.
std::uint32_t Read32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Moves the caller's pointer past what it wrote, so successive calls lay out the header fields in
// order. There is no bounds check: the buffer must already have its full size.
void Put16(std::uint8_t*& p, std::uint16_t v)
{
    *p++ = std::uint8_t(v);
    *p++ = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t*& p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) *p++ = std::uint8_t(v >> (8 * i));
}

bool ReadWholeFile(const LString& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path.GetMBCSString(), std::ios::binary);
    // An empty file still counts as read; it is Decode's size check that refuses it.
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The flipped frame: line numbers counted up from bottom.
LRect FlippedFrame(const ButtonRecord& button, int bottom)
{
    const LGlyphCoordinate& frame = button.GetFrameArea();
    return LRect(frame.GetPositionX(), bottom - frame.GetPositionY() - frame.GetHeight(), frame.GetWidth(),
                 frame.GetHeight());
}

} // namespace

// ---- SubPicture -----------------------------------------------------------

SubPicture::SubPicture(const LRect& rect, const LString& path) : m_rect(rect), m_file(path)
{
    // The bitmap is a temporary file tied to this object, so the path from GetPath is of use only
    // while the object lives.
    m_file.SetFileRemovedAfterDestroy(true);
}

SubPicture::~SubPicture() = default;

const LString& SubPicture::GetPath() const
{
    return m_file.GetPathName();
}

const RECT& SubPicture::GetRect() const
{
    return m_rect.GetRect();
}

// ---- Lines and bitmap -------------------------------------------------------

void SubPictureLine::Encode()
{
    // Builds the code afresh from the pixels as count and value pairs, so it has to run again
    // after any change to them.
    m_code.clear();
    m_code.reserve(8);
    const std::size_t width = m_pixels.size();
    std::size_t i = 0;
    while (i < width) {
        const std::uint8_t value = m_pixels[i];
        std::size_t run = 1;
        while (i + run < width && m_pixels[i + run] == value) ++run;
        i += run;
        // A count has one byte, so a longer run is split: 600 equal pixels become 255, 255 and 90.
        // A run of exactly 255 skips the loop and is written once below.
        for (; run > 255; run -= 255) {
            m_code.push_back(255);
            m_code.push_back(value);
        }
        m_code.push_back(std::uint8_t(run));
        m_code.push_back(value);
    }
    // The pair 0, 0 ends the line. It is there even for a line without pixels, and
    // SubPictureBitmap::Encode relies on it.
    m_code.push_back(0);
    m_code.push_back(0);
}

int SubPictureBitmap::FindEraseIndex() const
{
    // Searches from the end, so the last pure white entry wins when the palette has several; -1
    // means there is none.
    for (int i = int(m_palette.size()) - 1; i >= 0; --i) {
        const PaletteEntry& e = m_palette[i];
        if (e.blue == 255 && e.green == 255 && e.red == 255) return i;
    }
    return -1;
}

void SubPictureBitmap::Erase(const std::list<LRect>& rects, std::uint8_t index)
{
    const int lines = int(m_lines.size());
    for (const LRect& rect : rects) {
        const RECT& r = rect.GetRect();
        // Rectangles come from the theme and may reach past the picture, so they are cut to it. A
        // rectangle from -5 to 20 on a wider picture erases columns 0 to 19, the right edge being
        // exclusive.
        const int left = std::max<int>(r.left, 0), right = std::min<int>(r.right, m_width);
        const int top = std::max<int>(r.top, 0), bottom = std::min<int>(r.bottom, lines);
        // Without this an inverted or fully outside rectangle would give memset a negative length,
        // turned into a huge size. For top and bottom the loop condition does the same job.
        if (left >= right) continue;
        for (int line = top; line < bottom; ++line)
            std::memset(m_lines[line].GetPixels().data() + left, index, std::size_t(right - left));
    }
}

void SubPictureBitmap::Encode()
{
    for (SubPictureLine& line : m_lines) line.Encode();
    // Turns the closing 0, 0 of the last line into 0, 1, the end of the bitmap. This must follow
    // the encoding of the lines, which would write the 0 back.
    if (!m_lines.empty()) m_lines.back().GetCode().back() = 1;
}

std::vector<std::uint8_t> SubPictureBitmap::Serialize() const
{
    // Counts the encoded bytes first, because the file size and the image size stand in the header
    // ahead of the data. Encode must have run, or the lines contribute no current code.
    std::size_t codeSize = 0;
    for (const SubPictureLine& line : m_lines) codeSize += line.GetCode().size();
    const std::uint32_t colors = std::uint32_t(m_palette.size());
    // With 16 colours the pixel data starts at 54 + 4 * 16 = 118.
    const std::uint32_t offset = std::uint32_t(PALETTE_OFFSET + 4 * colors);
    std::vector<std::uint8_t> out(offset + codeSize);
    std::uint8_t* p = out.data();
    *p++ = 'B';
    *p++ = 'M';
    Put32(p, std::uint32_t(out.size()));
    Put16(p, 0);
    Put16(p, 0);
    Put32(p, offset);
    Put32(p, INFO_HEADER_SIZE);
    Put32(p, std::uint32_t(m_width));
    Put32(p, std::uint32_t(m_height));
    Put16(p, 1);
    Put16(p, 8);
    Put32(p, COMPRESSION_RLE8);
    Put32(p, std::uint32_t(codeSize));
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, colors);
    Put32(p, colors);
    for (const PaletteEntry& e : m_palette) {
        *p++ = e.blue;
        *p++ = e.green;
        *p++ = e.red;
        *p++ = 0;
    }
    for (const SubPictureLine& line : m_lines) {
        std::memcpy(p, line.GetCode().data(), line.GetCode().size());
        p += line.GetCode().size();
    }
    return out;
}

// ---- RLE8 decoding ------------------------------------------------------------

bool SubPictureRle8BitmapReader::ReadLines(std::vector<SubPictureLine>& lines)
{
    const std::size_t width = std::size_t(m_width);
    // One buffer serves every line and is not cleared between them, so pixels a short line leaves
    // out keep the value of the line before; in the first line they are 0.
    std::vector<std::uint8_t> buffer(width, 0);
    std::size_t pos = 0;
    bool ended = false; // end of bitmap seen: the rest repeat the last line
    for (std::int32_t line = 0; line < m_lines; ++line) {
        std::size_t x = 0;
        while (!ended) {
            // pos never passes m_size, so the subtraction cannot wrap.
            if (m_size - pos < 2) return false;
            const std::uint8_t first = m_data[pos], second = m_data[pos + 1];
            pos += 2;
            if (first > 0) {
                if (x < width) {
                    // A run past the right edge is cut but x still counts it in full: at width 10
                    // and x 8, a run of 5 writes 2 pixels and x becomes 13, so further runs of
                    // that line write nothing.
                    const std::size_t n = std::min<std::size_t>(first, width - x);
                    std::memset(buffer.data() + x, second, n);
                }
                x += first;
            } else if (second == 0) {
                break;
            } else if (second == 1) {
                ended = true;
            } else if (second == 2) {
                // A jump to another position is not supported and fails the whole read.
                return false;
            } else {
                // Literal pixels are padded to an even number of bytes: 3 pixels take up 4, and
                // skipping only 3 would misread every code after them.
                const std::size_t stored = second + (second & 1u);
                if (m_size - pos < stored) return false;
                if (x < width) {
                    const std::size_t n = std::min<std::size_t>(second, width - x);
                    std::memcpy(buffer.data() + x, m_data + pos, n);
                }
                x += second;
                pos += stored;
            }
        }
        lines.emplace_back(buffer);
    }
    return true;
}

// ---- Converters -----------------------------------------------------------------

SubPictureBitmapConverter::~SubPictureBitmapConverter() = default;

WindowsSubPictureBitmapConverter::~WindowsSubPictureBitmapConverter() = default;

bool WindowsSubPictureBitmapConverter::Decode(const std::vector<std::uint8_t>& file, const std::list<LRect>& erase)
{
    // Set ahead of the checks so that each early return below reports it; only the end of the
    // method clears it.
    m_failure = UNREADABLE;
    if (file.size() < PALETTE_OFFSET) return false;
    const std::uint8_t* info = file.data() + FILE_HEADER_SIZE;
    const std::int32_t width = std::int32_t(Read32(info + 4));
    const std::int32_t height = std::int32_t(Read32(info + 8));
    const std::uint32_t compression = Read32(info + 16);
    std::uint32_t colors = Read32(info + 32);
    // In this header a colour count of 0 stands for the full palette of 256.
    if (colors == 0) colors = MAX_PALETTE;
    if (compression != COMPRESSION_RLE8 || colors > MAX_PALETTE || width <= 0 || height < 3) return false;
    // No sub-picture is larger than the largest DVD picture (the layout has
    // two rows more); every line of the copy costs its width in memory.
    if (width > 720 || height - 2 > 576) return false;
    if (file.size() < PALETTE_OFFSET + 4 * std::size_t(colors)) return false;

    // Lines are stored from the bottom up, so reading two fewer leaves out the top two rows: a
    // height of 482 gives 480 lines. This is why the height must be at least 3.
    m_bitmap = std::make_unique<SubPictureBitmap>(width, height - 2);
    std::vector<PaletteEntry>& palette = m_bitmap->GetPalette();
    palette.reserve(colors);
    for (std::uint32_t i = 0; i < colors; ++i) {
        const std::uint8_t* e = file.data() + PALETTE_OFFSET + 4 * i;
        palette.push_back(PaletteEntry{e[0], e[1], e[2], 0});
    }
    const std::uint32_t offset = Read32(file.data() + 10);
    // Must come before the subtraction below, which would wrap for an offset past the end.
    if (offset > file.size()) return false;
    // Every line needs at least its end code: refuse what cannot hold them
    // before reserving room for the lines.
    const std::size_t available = file.size() - offset;
    if (std::size_t(height - 2) > available / 2) return false;
    std::vector<SubPictureLine>& lines = m_bitmap->GetLines();
    lines.reserve(std::size_t(height - 2));
    SubPictureRle8BitmapReader reader(file.data() + offset, available, width, height - 2);
    if (!reader.ReadLines(lines)) return false;

    // White is needed only when there is something to erase; a palette without it is accepted for
    // an empty list.
    if (!erase.empty()) {
        const int index = m_bitmap->FindEraseIndex();
        if (index < 0) return false;
        m_bitmap->Erase(erase, std::uint8_t(index));
    }
    m_bitmap->Encode();
    m_failure = NONE;
    return true;
}

bool WindowsSubPictureBitmapConverter::Convert(const std::list<LRect>& erase)
{
    std::vector<std::uint8_t> file;
    if (!ReadWholeFile(m_path, file)) {
        m_failure = UNREADABLE;
        return false;
    }
    if (!Decode(file, erase)) return false;

    // From here on the source has been decoded, so a failure concerns the output, and
    // GetSubPicture throws a different exception for it.
    m_failure = UNWRITABLE;
    LString name;
    LTemporaryNameCreator::CreateTempFileName(LUnique::GetInstance()->GetWorkFolder().GetPath(), u"SubPicture", u"bmp",
                                              name);
    const std::vector<std::uint8_t> bytes = m_bitmap->Serialize();
    {
        std::ofstream out(name.GetMBCSString(), std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Closing before the test brings out errors that appear only when buffered data is
            // flushed; the path is published after that.
            out.close();
            if (out) {
                m_convertedPath = name;
                m_failure = NONE;
                return true;
            }
        }
    }
    // Reached when opening, writing or closing failed, so that no partial file stays behind. The
    // stream is already destroyed here.
    std::remove(name.GetMBCSString());
    return false;
}

// ---- Synthesizer ------------------------------------------------------------------

SubPictureSynthesizer::SubPictureSynthesizer(const MenuRecord& menu, ButtonInformationSet& layout,
                                             const ButtonRecord* next, const ButtonRecord* previous,
                                             const ButtonRecord* top)
    : m_path(layout.GetSubPictureRecord().GetPath()), m_rect(layout.GetSubPictureRecord().GetRect())
{
    // The picture's bottom edge is the reference line that turns frame positions counted from the
    // top into bitmap lines.
    const int bottom = m_rect.GetRect().bottom;
    layout.CollectUnusedFrameRects(m_erase, bottom);
    const std::pair<const ButtonRecord*, const ButtonRecord*> navigation[] = {
        {next, menu.GetNextButton()}, {previous, menu.GetPreviousButton()}, {top, menu.GetTopButton()}};
    // A navigation frame is erased only if the theme has the button and the page was given none; a
    // button the theme lacks has no frame to remove.
    for (const auto& [given, theme] : navigation)
        if (!given && theme) m_erase.push_back(FlippedFrame(*theme, bottom));
}

SubPictureSynthesizer::~SubPictureSynthesizer() = default;

std::unique_ptr<SubPictureBitmapConverter> SubPictureSynthesizer::createBitmapConverter(const LString& path)
{
    // 26 bytes, the file header and 12 more, must be readable; a shorter file is refused like one
    // that cannot be opened.
    std::uint8_t header[FILE_HEADER_SIZE + 12];
    {
        std::ifstream in(path.GetMBCSString(), std::ios::binary);
        if (!in || !in.read(reinterpret_cast<char*>(header), sizeof header))
            throw IllegalArgumentException("SubPictureSynthesizer::createBitmapConverter");
    }
    // The info header begins with its own size, which tells the bitmap formats apart. Known sizes
    // without a converter give null, unknown ones throw.
    switch (Read32(header + FILE_HEADER_SIZE)) {
    case 12:
    case 108:
    case 124: return nullptr;
    case INFO_HEADER_SIZE: return std::make_unique<WindowsSubPictureBitmapConverter>(path);
    default: throw IllegalArgumentException("SubPictureSynthesizer::createBitmapConverter");
    }
}

SubPicture* SubPictureSynthesizer::GetSubPicture()
{
    // The conversion runs once, and later calls return the same object. A failed attempt stores
    // nothing, so the next call tries again.
    if (m_subPicture) return m_subPicture;
    std::unique_ptr<SubPictureBitmapConverter> converter = createBitmapConverter(m_path);
    if (!converter) throw OutOfMemoryException("SubPictureSynthesizer::GetSubPicture");
    if (!converter->Convert(m_erase)) {
        if (converter->GetFailure() == SubPictureBitmapConverter::UNWRITABLE)
            throw FileWriteErrorException("SubPictureSynthesizer::GetSubPicture");
        throw IllegalArgumentException("SubPictureSynthesizer::GetSubPicture");
    }
    m_subPicture = new SubPicture(m_rect, converter->GetConvertedFilePath());
    return m_subPicture;
}

} // namespace Varnis
