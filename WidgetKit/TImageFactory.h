#pragma once
// The process-wide picture caches of the screens that show stills and theme
// previews, keyed by path (case-sensitive, so two spellings of one file are
// two entries), and the static control that shows one picture.
//
// GetThumbnail gives the decoded picture at full size (at most ten are kept:
// the eleventh path empties the cache first); GetImage gives the 80 x 60
// thumbnail, made once per path and kept. Callers hold what they get as
// shared ownership, so emptying a cache never frees a picture a screen still
// shows; a caller that keeps its pointer keeps the picture alive on its own.
// User-interface thread only: the caches take no lock.
#include <cstddef>
#include <memory>
#include <string_view>

#include "ImageToolkit/TImage.h"
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"
#include "Utility/LString.h"

class TImageFactory {
public:
    using Picture = std::shared_ptr<TImage>;
    enum class Cache { Picture, Thumbnail };

    TImageFactory() = delete;

    // The decoded picture at its own size, from the picture cache; null when
    // the extension is none of jpg, jpeg, bmp, tiff, tif or the file holds no
    // picture.
    static Picture GetThumbnail(const Varnis::LString& path);
    // The 80 x 60, 24-bit thumbnail (black bars keep the proportions, or,
    // under a profile of plain thumbnails, the picture resampled), made
    // from the cached full picture when there is one, else by a reduced
    // decode of the file (its reader chosen by content and extension); null
    // for a picture 1 pixel wide or high.
    static Picture GetImage(const Varnis::LString& path);

    // The loaders behind them; the caller owns the result. Neither creates,
    // changes or locks the file: a missing path gives null and leaves
    // nothing behind.
    static std::unique_ptr<TImage> LoadPicture(const Varnis::LString& path);
    static std::unique_ptr<TImage> LoadThumbnail(const Varnis::LString& path);
    // The whole picture by the reader its content calls for (any format
    // the toolkit reads), outside both caches.
    static std::unique_ptr<TImage> LoadPictureByContent(const Varnis::LString& path);

    static void Clear(Cache cache);
    // The picture cache, then the thumbnail cache; the application's exit.
    static void ReleaseAll();

    static std::size_t Count(Cache cache);
    static bool Contains(Cache cache, const Varnis::LString& path);

    static constexpr int kThumbnailWidth = 80;
    static constexpr int kThumbnailHeight = 60;
    static constexpr std::size_t kPictureCacheLimit = 10;
};

// A static control that shows a private copy of one picture stretched over
// its client area, greyed (63/255 of the picture over 0xE5E5E5) while
// disabled, magenta while it has none.
class TImageMonitor : public CStatic {
    DECLARE_DYNAMIC(TImageMonitor)
    DECLARE_MESSAGE_MAP()
public:
    TImageMonitor() = default;
    ~TImageMonitor() override;

    // Null, or the copy already shown, is ignored; otherwise the picture is
    // copied and the control repainted.
    void SetImage(const TImage* picture);
    const TImage* GetShownImage() const { return m_image.get(); }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }

private:
    std::unique_ptr<TImage> m_image;
};
