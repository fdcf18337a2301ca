/*
 * Writes the stills of a list to a folder, each as a plain copy or as a new JPEG made through the
 * Exif library. ExportStills names the target and hands it to WriteStillFile, which copies a
 * picture whose original has valid Exif data and otherwise drives one ExifToolAdapter through
 * size, date, bitmap, close, reopen, orientation and close. GetDib supplies the bitmap from a
 * buffer that it owns. The adapter holds one library handle, and 0 means that no file is open.
 */
#include "ExifToolAdapter.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>

#include "Exif/Exif.h"
#include "ILGlyphStill.h"
#include "ImageToolkit/TEffectImage.h"
#include "ImageToolkit/TExifReader.h"
#include "ImageToolkit/TImage.h"
#include "LStillCreateResult.h"
#include "StillGlyphs.h"
#include "Utility/Exceptions.h"
#include "Utility/LFolder.h"
#include "Utility/LInteger.h"

namespace Varnis {

namespace {

const char kMake[] = "TERVANE";
const char kModel[] = "Discaro";
const char kSoftware[] = "Discaro Version 1.2";

// A null from GetMBCSString becomes an empty string, because building a std::string from null is
// undefined. Where callers take c_str() from the returned temporary, the text lasts until the end
// of that full expression, so it covers the call it is passed to.
std::string narrow(const LString& text)
{
    const char* s = text.GetMBCSString();
    return s ? std::string(s) : std::string();
}

} // namespace

ExifToolAdapter::ExifToolAdapter(const LString& path) : m_path(path)
{
    m_status = ExifFileNew(narrow(m_path).c_str(), &m_handle);
    if (m_status != 0) {
        m_handle = 0;
        throw FileErrorException("ExifToolAdapter::CreateNew");
    }
}

ExifToolAdapter::~ExifToolAdapter()
{
    // A file left open by an exception is let go unwritten, so the folder
    // gets no half-made picture.
    if (m_handle != 0) ExifFileDiscard(m_handle);
}

// Call it only after Close. The new handle overwrites m_handle, so one still open would be out of
// reach of both Close and the destructor.
void ExifToolAdapter::Open()
{
    m_status = ExifFileOpen(narrow(m_path).c_str(), &m_handle);
    if (m_status != 0) {
        m_handle = 0;
        throw FileErrorException("ExifToolAdapter::CreateNew");
    }
}

void ExifToolAdapter::SetPixelSize(std::int32_t width, std::int32_t height)
{
    m_status = ExifSetImageSizeType(m_handle, width, height, 1);
    if (m_status != 0) throw IllegalArgumentException("ExifToolAdapter::SetPixelSize");
}

void ExifToolAdapter::WtiteImageData(const void* packedBitmap)
{
    m_status = ExifWriteImage(m_handle, packedBitmap);
    if (m_status != 0) throw FileErrorException("ExifToolAdapter::WtiteImageData");
}

void ExifToolAdapter::SetOrientation(std::int32_t angle)
{
    // The remainder keeps the sign of the angle, which is why negative cases are listed. 4500
    // leaves 900 and gives 8, -900 stays -900 and gives 6, and -3600 leaves 0 and gives 1.
    switch (angle % 3600) {
    case 0: m_orientation = 1; break;
    case 900:
    case -2700: m_orientation = 8; break;
    case 1800:
    case -1800: m_orientation = 3; break;
    case 2700:
    case -900: m_orientation = 6; break;
    default: break;
    }
    m_status = ExifSetOrientation(m_handle, m_orientation);
    if (m_status != 0) throw IllegalArgumentException("ExifToolAdapter::SetOrientation");
}

LString ExifToolAdapter::FormatDate(std::int32_t time)
{
    const std::time_t seconds = time;
    std::tm local{};
    // A time that cannot be converted gives an empty text, which Close passes on as the date.
    if (!localtime_r(&seconds, &local)) return LString();
    // tm counts years from 1900 and months from 0: tm_year 105, tm_mon 2 and tm_mday 7 start the
    // text with "2005:03:07".
    LString text(LInteger(local.tm_year + 1900).ToFixedBeamString(4));
    text.Append(u":");
    text.Append(LInteger(local.tm_mon + 1).ToFixedBeamString(2));
    text.Append(u":");
    text.Append(LInteger(local.tm_mday).ToFixedBeamString(2));
    text.Append(u" ");
    text.Append(LInteger(local.tm_hour).ToFixedBeamString(2));
    text.Append(u":");
    text.Append(LInteger(local.tm_min).ToFixedBeamString(2));
    text.Append(u":");
    text.Append(LInteger(local.tm_sec).ToFixedBeamString(2));
    return text;
}

void ExifToolAdapter::Close()
{
    // Tag failures are not the export's concern; only the close counts.
    const std::string original = narrow(FormatDate(m_photoDateTime));
    const std::string now = narrow(FormatDate(static_cast<std::int32_t>(std::time(nullptr))));
    // The first setter that fails skips the remaining ones, but ExifFileClose runs in either case
    // and its result replaces the status.
    m_status = ExifSetMake(m_handle, kMake);
    if (m_status == 0) m_status = ExifSetModel(m_handle, kModel);
    if (m_status == 0) m_status = ExifSetSoftware(m_handle, kSoftware);
    if (m_status == 0) m_status = ExifSetDateTimeOriginal(m_handle, original.c_str());
    if (m_status == 0) m_status = ExifSetDateTimeDigitized(m_handle, now.c_str());
    if (m_status == 0) m_status = ExifSetDateTime(m_handle, now.c_str());
    m_status = ExifFileClose(m_handle);
    // Cleared before the throw, so that the destructor does not discard a handle already given to
    // ExifFileClose.
    m_handle = 0;
    if (m_status != 0) throw FileErrorException("ExifToolAdapter::Close");
}

ExifToolDIBAdapter::~ExifToolDIBAdapter() = default;

void* ExifToolDIBAdapter::GetDib(const LFile& picture)
{
    const std::string path = narrow(picture.GetPathName());
    std::unique_ptr<TImage> image(TImage::CreateFromFile(path.c_str()));
    if (!image) return nullptr;
    if (FAILED(image->Open(path.c_str(), TImage::kSourceFile, static_cast<DWORD>(-1), 0)))
        throw std::runtime_error("ExifToolDIBAdapter::TImage-Open");
    if (FAILED(image->Read(0))) throw std::runtime_error("ExifToolDIBAdapter::TImage-GetImage");
    if (FAILED(TEffectImage::ConvertDepth(*image, 24)))
        throw std::runtime_error("ExifToolDIBAdapter::TEffectImage::ConvertDepth");
    const BYTE* bits = image->GetBits();
    // The depth is checked again after the conversion because the header written below states 24
    // bits whatever the image holds.
    if (!bits || image->GetBitCount() != 24) throw std::runtime_error("ExifToolDIBAdapter::TEffectImage::ConvertDepth");
    const int height = image->GetHeight();
    // The height may be negative, and only its size counts for the buffer: -480 gives 480 rows.
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    const std::size_t stride = static_cast<std::size_t>(image->GetStride());
    try {
        m_dib.assign(sizeof(BITMAPINFOHEADER) + stride * rows, 0);
    } catch (const std::bad_alloc&) {
        m_dib.clear();
        return nullptr;
    }
    // The header starts as the image's own, so width and height carry over. The fields set here
    // make it describe exactly what follows: a plain header, no colour table, and uncompressed
    // rows directly behind it.
    BITMAPINFOHEADER header = image->GetDIBSection()->dsBmih;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biClrUsed = 0;
    header.biClrImportant = 0;
    std::memcpy(m_dib.data(), &header, sizeof header);
    std::memcpy(m_dib.data() + sizeof header, bits, stride * rows);
    return m_dib.data();
}

void GlyphStillList::WriteStillFile(ILGlyphStill& still, const LString& path)
{
    // The Exif test reads the original source, while the bytes that go out come from the copy file
    // in both branches.
    TExifReader exif(narrow(still.GetOriginalSource()).c_str());
    if (exif.IsValid()) {
        // A camera picture goes out as it came in, Exif block and all.
        std::unique_ptr<LFile> copy(still.GetCopyFile().CopyTo(path));
        return;
    }
    ExifToolAdapter adapter(path);
    adapter.SetPixelSize(still.GetPixelWidth(), still.GetPixelHeight());
    adapter.SetPhotoDateTime(still.GetPhotoDateTime());
    // Must outlive the WtiteImageData call, since GetDib returns a pointer into this object's
    // buffer.
    ExifToolDIBAdapter dib;
    adapter.WtiteImageData(dib.GetDib(still.GetCopyFile()));
    adapter.Close();
    // The orientation goes in on a second pass over the closed file. The adapter still holds the
    // photo time, so the second Close writes the same original date again.
    adapter.Open();
    adapter.SetOrientation(still.GetAngle());
    adapter.Close();
}

void GlyphStillList::ExportStills(const LString& folder)
{
    DCFNameCreater names;
    bool folderMade = false;
    // The loop runs on the list's own iterator, so nothing called from here may reset or advance
    // it.
    for (ResetStillIterator(); HasCurrentStill(); NextStill()) {
        ILGlyphStill* still = GetCurrentStill();
        LString path(folder);
        path.Append(u"/");
        path.Append(names.CreateName());
        // Done at the first still only, so an empty list creates no folder.
        if (!folderMade) {
            LFolder(path).CreateFolder();
            folderMade = true;
        }
        WriteStillFile(*still, path);
    }
}

} // namespace Varnis
