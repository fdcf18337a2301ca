#pragma once
// One camera-style JPEG file of the still export, through the Exif library:
// made new (or reopened), given its pixel size, picture and orientation, and
// closed with the suite's Make, Model and Software texts and its dates.
// ExifToolDIBAdapter turns a picture file into the packed 24-bit bitmap the
// library takes.
#include <cstdint>
#include <vector>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

class KEELFORM_API ExifToolAdapter {
public:
    // Makes the file; FileErrorException "ExifToolAdapter::CreateNew".
    explicit ExifToolAdapter(const LString& path);
    // Lets go of a file still open, writing nothing.
    virtual ~ExifToolAdapter();
    ExifToolAdapter(const ExifToolAdapter&) = delete;
    ExifToolAdapter& operator=(const ExifToolAdapter&) = delete;

    // Reopens the file; FileErrorException "ExifToolAdapter::CreateNew".
    void Open();
    // IllegalArgumentException "ExifToolAdapter::SetPixelSize".
    void SetPixelSize(std::int32_t width, std::int32_t height);
    // The shooting time for DateTimeOriginal, written at Close.
    void SetPhotoDateTime(std::int32_t time) { m_photoDateTime = time; }
    // FileErrorException "ExifToolAdapter::WtiteImageData".
    void WtiteImageData(const void* packedBitmap);
    // From the still's angle in tenths of a degree: 0 → 1, 900/-2700 → 8,
    // ±1800 → 3, 2700/-900 → 6; other angles keep the code.
    // IllegalArgumentException "ExifToolAdapter::SetOrientation".
    void SetOrientation(std::int32_t angle);
    // Writes the fixed tags and the dates, then closes;
    // FileErrorException "ExifToolAdapter::Close" when closing fails.
    void Close();

    std::uint16_t GetOrientation() const { return m_orientation; }
    // "YYYY:MM:DD HH:MM:SS" of the local time.
    static LString FormatDate(std::int32_t time);

private:
    LString m_path;
    std::int32_t m_status = 0;
    std::uint32_t m_handle = 0;
    std::int32_t m_photoDateTime = 0;
    std::uint16_t m_orientation = 1;
};

class KEELFORM_API ExifToolDIBAdapter {
public:
    ExifToolDIBAdapter() = default;
    virtual ~ExifToolDIBAdapter();
    ExifToolDIBAdapter(const ExifToolDIBAdapter&) = delete;
    ExifToolDIBAdapter& operator=(const ExifToolDIBAdapter&) = delete;

    // The picture as a 40-byte header and bottom-up 24-bit rows, valid until
    // the next call or the adapter's end; null when no picture class reads
    // the file. std::runtime_error when it opens or decodes badly.
    void* GetDib(const LFile& picture);

private:
    std::vector<unsigned char> m_dib;
};

} // namespace Varnis
