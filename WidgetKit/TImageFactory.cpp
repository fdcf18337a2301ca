/*
 * Loads pictures from files, caches them by path, and draws one in a static control. GetThumbnail
 * returns the whole picture from the picture cache, loading it by file extension on a miss.
 * GetImage returns a 24-bit image of the fixed thumbnail size from the second cache, made from the
 * cached whole picture when there is one and otherwise from a decode chosen by file content. Both
 * hand out shared references, so clearing a cache does not take a picture from a caller.
 * TImageMonitor keeps its own copy and is independent of the caches.
 */
#include "WidgetKit/TImageFactory.h"

#include <map>
#include <string>

#include "ImageToolkit/Fit/ImageFit.h"
#include "ImageToolkit/TEffectImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "ImageToolkit/TImageJpeg.h"
#include "ImageToolkit/TImageTiff.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

using Key = std::u16string;
using CacheMap = std::map<Key, TImageFactory::Picture>;

// Created on first use, so no order of static initialisation matters.
CacheMap& pictures()
{
    static CacheMap map;
    return map;
}

CacheMap& thumbnails()
{
    static CacheMap map;
    return map;
}

CacheMap& cacheOf(TImageFactory::Cache cache)
{
    return cache == TImageFactory::Cache::Picture ? pictures() : thumbnails();
}

// The path text is the key exactly as given, so two spellings of one file make two entries. A path
// without text gets the empty key.
Key keyOf(const Varnis::LString& path)
{
    const char16_t* text = path.GetString();
    return text ? Key(text) : Key();
}

// The extension is read from the text alone (what follows the last dot of
// the last path component), in ASCII lower case; no file is touched.
std::u16string extensionOf(std::u16string_view path)
{
    // Cutting off the directories first keeps a dot in their names from counting:
    // "set.old/IMG_1.JPG" gives "jpg", while "set.old/readme" gives an empty extension.
    const std::size_t slash = path.find_last_of(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string_view::npos) return {};
    std::u16string extension(name.substr(dot + 1));
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return extension;
}

// An extension outside this list gives null, and LoadPicture then returns without opening the
// file.
std::unique_ptr<TImage> readerForExtension(const std::u16string& extension)
{
    if (extension == u"jpg" || extension == u"jpeg") return std::make_unique<TImageJpeg>();
    if (extension == u"bmp") return std::make_unique<TImageBmp>();
    if (extension == u"tiff" || extension == u"tif") return std::make_unique<TImageTiff>();
    return nullptr;
}

// Reading ends with the reader's finishing call; only a picture that holds
// pixels is kept.
std::unique_ptr<TImage> keepWithPixels(std::unique_ptr<TImage> picture)
{
    picture->EndRead();
    if (!picture->IsValid()) return nullptr;
    return picture;
}

// The toolkit's reader for what the file holds, opened on it.
std::unique_ptr<TImage> openByContent(const Varnis::LString& path)
{
    const char* narrow = path.GetMBCSString();
    if (!narrow || !*narrow) return nullptr;
    std::unique_ptr<TImage> reader(TImage::CreateFromFile(narrow));
    if (!reader) return nullptr;
    reader->Open(narrow, TImage::kSourceFile, static_cast<DWORD>(-1), 0);
    return reader;
}

// Heights may be negative, as in top-down bitmaps, so size tests need the magnitude.
int absoluteHeight(const TImage& picture)
{
    const int h = picture.GetHeight();
    return h < 0 ? -h : h;
}

} // namespace

// Trusts the name alone to pick the reader; LoadPictureByContent serves files whose extension may
// not match. The results of Open and Read are not tested here: keepWithPixels decides by whether
// the picture is valid.
std::unique_ptr<TImage> TImageFactory::LoadPicture(const Varnis::LString& path)
{
    std::unique_ptr<TImage> reader = readerForExtension(extensionOf(keyOf(path)));
    if (!reader) return nullptr;
    const char* narrow = path.GetMBCSString();
    if (!narrow) return nullptr;
    reader->Open(narrow, TImage::kSourceFile, static_cast<DWORD>(-1), 0);
    reader->Read(0);
    return keepWithPixels(std::move(reader));
}

std::unique_ptr<TImage> TImageFactory::LoadPictureByContent(const Varnis::LString& path)
{
    std::unique_ptr<TImage> reader = openByContent(path);
    if (!reader) return nullptr;
    reader->Read(0);
    return keepWithPixels(std::move(reader));
}

// Reads at a reduced size where the reader can, so the result may be smaller than the file's
// picture but is not yet fitted to the thumbnail size.
std::unique_ptr<TImage> TImageFactory::LoadThumbnail(const Varnis::LString& path)
{
    std::unique_ptr<TImage> reader = openByContent(path);
    if (!reader) return nullptr;
    // Only the JPEG reader decodes at a reduced size (by DCT scaling); the
    // others refuse and read the whole picture.
    if (FAILED(reader->ReadScaled(kThumbnailWidth, kThumbnailHeight))) reader->Read(0);
    return keepWithPixels(std::move(reader));
}

TImageFactory::Picture TImageFactory::GetThumbnail(const Varnis::LString& path)
{
    CacheMap& cache = pictures();
    Key key = keyOf(path);
    // A hit does not look at the file again, so a changed file shows up only after the cache has
    // been cleared.
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    std::unique_ptr<TImage> loaded = LoadPicture(path);
    // A failure is not remembered; the next request tries the file again.
    if (!loaded) return nullptr;
    // At the limit the whole cache is emptied instead of dropping one entry. This comes before the
    // insertion, so the new picture stays.
    if (cache.size() >= kPictureCacheLimit) Clear(Cache::Picture);
    Picture picture(loaded.release());
    cache.emplace(std::move(key), picture);
    return picture;
}

TImageFactory::Picture TImageFactory::GetImage(const Varnis::LString& path)
{
    CacheMap& cache = thumbnails();
    Key key = keyOf(path);
    if (auto found = cache.find(key); found != cache.end()) return found->second;

    // The source: the cached full picture (copied, since the depth change
    // below works in place), else one decoded here for this call only.
    std::unique_ptr<TImage> working;
    if (auto cached = pictures().find(key); cached != pictures().end() && cached->second) {
        const TImage& source = *cached->second;
        // A picture one pixel wide or high gets no thumbnail; the same test follows for a freshly
        // decoded one.
        if (source.GetWidth() == 1 || absoluteHeight(source) == 1) return nullptr;
        working = std::make_unique<TImage>();
        if (!working->CopyFrom(source)) return nullptr;
    } else {
        working = LoadThumbnail(path);
        if (!working) return nullptr;
        if (working->GetWidth() == 1 || absoluteHeight(*working) == 1) return nullptr;
    }

    auto thumbnail = std::make_shared<TImage>();
    thumbnail->UseMemoryDib();
    if (!thumbnail->Create(kThumbnailWidth, kThumbnailHeight, 24)) return nullptr;
    // Brings the source to the same 24 bits as the target before the pixels are resampled.
    if (FAILED(TEffectImage::ConvertDepth(*working, 24))) return nullptr;
    // The profile is not part of the key, so a thumbnail already cached keeps the method it was
    // made with until the cache is cleared.
    const HRESULT made = CurrentKitProfile().plainThumbnails ? ResampleImage(*thumbnail, *working)
                                                                     : FitImageToBox(*thumbnail, *working);
    if (FAILED(made)) return nullptr;
    // Reached only when every step succeeded. The size limit of the picture cache is not applied
    // here; entries stay until Clear or ReleaseAll.
    cache.emplace(std::move(key), thumbnail);
    return thumbnail;
}

void TImageFactory::Clear(Cache cache)
{
    // Each entry's reference goes; a picture a caller still holds lives on
    // with that caller.
    cacheOf(cache).clear();
}

void TImageFactory::ReleaseAll()
{
    Clear(Cache::Picture);
    Clear(Cache::Thumbnail);
}

std::size_t TImageFactory::Count(Cache cache)
{
    return cacheOf(cache).size();
}

// Only looks in the map: it neither loads a picture nor checks that the file exists.
bool TImageFactory::Contains(Cache cache, const Varnis::LString& path)
{
    return cacheOf(cache).count(keyOf(path)) != 0;
}

// ---- TImageMonitor ----------------------------------------------------------

IMPLEMENT_DYNAMIC(TImageMonitor, CStatic)

BEGIN_MESSAGE_MAP(TImageMonitor, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TImageMonitor::~TImageMonitor() = default;

// Null is ignored and leaves the present picture, so it cannot be used to empty the monitor. The
// copy means the caller may change or free its picture afterwards.
void TImageMonitor::SetImage(const TImage* picture)
{
    if (!picture || picture == m_image.get()) return;
    auto copy = std::make_unique<TImage>();
    copy->CopyFrom(*picture);
    m_image = std::move(copy);
    // Before the window exists the picture just waits for the first paint.
    if (m_hWnd) Invalidate(TRUE);
}

// Without a picture the area is filled with magenta; an enabled control stretches the picture
// straight to the screen, and a disabled one goes through the blend below.
void TImageMonitor::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    if (!m_image) {
        dc.FillSolidRect(&client, RGB(255, 0, 255));
        return;
    }
    if (IsWindowEnabled()) {
        m_image->StretchDraw(dc, 0, 0, w, h, SRCCOPY);
        return;
    }
    // Greyed: the picture at a constant 63/255 over the panel grey, composed
    // off screen and copied once.
    HDC pictureDC = ::CreateCompatibleDC(dc);
    HDC greyDC = ::CreateCompatibleDC(dc);
    HBITMAP pictureBitmap = ::CreateCompatibleBitmap(dc, w, h);
    HBITMAP greyBitmap = ::CreateCompatibleBitmap(dc, w, h);
    // The original objects are remembered because a bitmap must be deselected before it can be
    // deleted.
    HGDIOBJ oldPicture = ::SelectObject(pictureDC, pictureBitmap);
    HGDIOBJ oldGrey = ::SelectObject(greyDC, greyBitmap);
    // Stretching happens here, so the blend that follows works on equal sizes.
    m_image->StretchDraw(pictureDC, 0, 0, w, h, SRCCOPY);
    RECT all{0, 0, w, h};
    HBRUSH grey = ::CreateSolidBrush(RGB(229, 229, 229));
    ::FillRect(greyDC, &all, grey);
    ::DeleteObject(grey);
    // Each channel becomes about (picture * 63 + 229 * 192) / 255: black turns into 172 and white
    // into 235, which leaves a faint picture. The last 0 means that any alpha in the picture's
    // pixels is ignored.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 63, 0};
    ::AlphaBlend(greyDC, 0, 0, w, h, pictureDC, 0, 0, w, h, blend);
    ::BitBlt(dc, 0, 0, w, h, greyDC, 0, 0, SRCCOPY);
    ::SelectObject(pictureDC, oldPicture);
    ::SelectObject(greyDC, oldGrey);
    ::DeleteObject(pictureBitmap);
    ::DeleteObject(greyBitmap);
    ::DeleteDC(pictureDC);
    ::DeleteDC(greyDC);
}
