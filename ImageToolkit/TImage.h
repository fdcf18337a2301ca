#pragma once
// The picture value of the suite: a device-independent bitmap (header,
// colour table, bottom-up pixels with rows padded to 4 bytes) that can be
// drawn on through a memory device context, copied and drawn elsewhere. The
// pixels live in a DIB section (the default) or in one heap block of the
// picture's own, for which a DIB section is borrowed only while a device
// context or the bitmap handle is out. Nothing here throws.
#include <cstdint>
#include <memory>

#include "Gdi/Gdi.h"
#include "TObject.h"
#include "TPictureLimits.h"
#include "TSyncObject.h"

class TImage : public TObject {
public:
    // Source kinds of Open.
    enum SourceKind {
        kSourceFile = 1, // a path (optionally ",offset,length"), or a resource id
        kSourceResource = 2, // a resource id from 1 to 0xFFFF
        kSourceMemory = 4, // encoded picture bytes in memory
        kSourceFilePart = 8, // a path with the offset and length given
    };

    TImage();
    ~TImage() override;

    // Slots of the format classes.
    void Clear() override;
    virtual int GetFormat();
    virtual HRESULT Open(const void* source, int kind, DWORD length, DWORD offset);
    virtual HRESULT EndRead();
    virtual int Close();
    virtual HRESULT GetImageSize(int* width, int* height);
    virtual HRESULT Read(int unused);
    virtual HRESULT ReadScaled(int width, int height);
    virtual HRESULT Reserved();
    virtual HRESULT Save(TImage& source, const char* path);

    HRESULT UseMemoryDib();

    // The format factory: which format class reads a source, by the
    // extension of a plain path or by the first bytes of a file part or a
    // memory block. Objects returned belong to the caller; null when no
    // class fits or the file cannot be opened.
    enum FormatCode {
        kFormatNone = 0,
        kFormatPng = 64,
        kFormatTiff = 512,
        kFormatJpeg = 1024,
        kFormatBmp = 2048, // not a DVD number: format flag
    };
    static constexpr long long kMaxPixels = TPictureLimits::kMaxPixels;
    static constexpr unsigned kMaxSamplesPerPixel = TPictureLimits::kMaxSamplesPerPixel;
    static constexpr unsigned kMaxBitsPerSample = TPictureLimits::kMaxBitsPerSample;
    enum MovieCode {
        kMovieMotionJpeg = 0x1000000,
        kMovieOther = 0x2000000,
    };
    // A plain path, or "path,offset,length" for a picture inside a file.
    static TImage* CreateFromFile(const char* source);
    // Null also when the part runs past the end of the file.
    static TImage* CreateFromFilePart(const char* path, DWORD offset, DWORD length);
    static TImage* CreateFromMemory(const void* data, DWORD length);
    // An item id list of the shell layer (Shell/ShellItems.h).
    static TImage* CreateFromPidl(const void* idList);
    static TImage* CreateByFormat(int format);
    // Creates, opens and decodes; E_FAIL stores null.
    static HRESULT LoadFromFile(const char* path, TImage** picture);
    static int GetFormatFromExtension(const char* path);
    static int GetFormatFromSignature(const void* data, DWORD length);
    // "bmp", "jpg", "tif", "png" or "".
    static const char* GetExtensionFromSignature(const void* data, DWORD length);
    static int GetAviFormat(const char* path);

    int Create(int width, int height, int bitsPerPixel);
    HBITMAP CreateFromInfo(const BITMAPINFO* info);
    HBITMAP MapFile(HANDLE fileMapping, DWORD offset);

    int GetWidth() const { return m_dib.dsBmih.biWidth; }
    int GetHeight() const { return m_dib.dsBmih.biHeight; }
    WORD GetBitCount() const { return m_dib.dsBmih.biBitCount; }
    int GetStride() const { return m_dib.dsBm.bmWidthBytes; }
    BYTE* GetBits();
    const DIBSECTION* GetDIBSection() const { return &m_dib; }
    bool IsValid() const { return m_bitmap != nullptr || m_ownHeader != nullptr; }
    HBITMAP GetBitmap();
    HDC GetDC();
    void ReleaseDC();
    void SetColorTable(const RGBQUAD* entries);
    // The private copy of the colour table (256 entries) for pictures of
    // 8 bits per pixel or fewer, else null.
    const RGBQUAD* GetColorTable() const { return m_colorTable.get(); }

    int CopyFrom(const TImage& source);
    TImage& operator=(const TImage& source);
    TImage(const TImage&) = delete;

    BOOL Draw(HDC dc, int x, int y, DWORD rop);
    BOOL StretchDraw(HDC dc, int x, int y, int width, int height, DWORD rop);

    HRESULT SaveTo(TImage* writer, const char* path, bool deleteWriter);
    void FreePixels();

    // The recorded source, for the format classes.
    const void* GetSourcePointer() const { return reinterpret_cast<const void*>(m_source); }
    std::uintptr_t GetSourceOffset() const { return m_source; }
    DWORD GetSourceLength() const { return m_sourceLength; }
    WORD GetResourceId() const { return m_resourceId; }
    bool IsMemoryDib() const { return m_ownMemory != 0; }

private:
    void resetSource();
    HBITMAP createFromInfo(const BITMAPINFO* info, HANDLE section, DWORD offset);
    bool borrowSection();
    void giveBackSection();
    void releaseDCLocked();
    // Header of the picture as a packed-DIB header with its colour table.
    const BITMAPINFO* header(std::unique_ptr<BYTE[]>& storage) const;
    std::size_t pixelBytes() const;

    std::uintptr_t m_source = 0;
    DWORD m_sourceLength = 0;
    WORD m_resourceId = 0;
    HBITMAP m_bitmap = nullptr;
    HDC m_memDC = nullptr;
    BYTE* m_storePixels = nullptr;
    BYTE* m_borrowedPixels = nullptr;
    DIBSECTION m_dib{};
    std::unique_ptr<RGBQUAD[]> m_colorTable;
    HGDIOBJ m_previousBitmap = nullptr;
    std::int32_t m_ownMemory = 0;
    void* m_ownBlock = nullptr;
    BITMAPINFO* m_ownHeader = nullptr;
    std::int32_t m_pixelsTouched = 0;
    BYTE* m_currentPixels = nullptr;
    TCriticalSection m_lock;
};
