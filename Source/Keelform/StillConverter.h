#pragma once
// The thread that prepares one still for the disc: from the still's copied
// picture, turned by its angle, a 24-bit BMP of the disc's frame size (the
// content picture: fitted to the content aspect on black, stretched to twice
// the frame height and halved again by the flicker filter) and, on a 16:9
// disc, a 4:3 BMP reduced to at most the frame height (the normal picture).
// It runs once; the still joins it, or collects it after it ended.
#include <atomic>
#include <memory>
#include <optional>

#include "KeelformExport.h"
#include "PhotoStill.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LFile.h"

class TImage;

namespace Varnis {

class ConversionPace;

class StillConverter : public SKThread {
public:
    // Without a frame (a still outside any disc) the conversion fails.
    // `pace`, when given, is left when the work is over.
    StillConverter(PhotoStill& still, std::optional<ConversionFrame> frame,
                   std::shared_ptr<ConversionPace> pace = nullptr);
    // A converter whose thread is made before its still is known: made
    // where no lock is held, and given its still (Bind) before it starts.
    StillConverter();
    ~StillConverter() override;

    void Bind(PhotoStill& still, std::optional<ConversionFrame> frame, std::shared_ptr<ConversionPace> pace);

    void run() override;
    void RequestAbort() { m_abortRequested.store(true); }

private:
    bool convert();
    bool checkpoint();
    std::unique_ptr<LFile> makeContentPicture(TImage& working, int aspect);
    std::unique_ptr<LFile> makeNormalPicture(TImage& working);
    std::unique_ptr<LFile> saveTempBmp(TImage& picture);

    PhotoStill* m_still = nullptr;
    std::optional<ConversionFrame> m_frame;
    std::shared_ptr<ConversionPace> m_pace;
    std::unique_ptr<LFile> m_contentFile;
    std::atomic<bool> m_abortRequested{false};
};

// Round(a * b / c), halves away from zero; -1 when c is 0.
KEELFORM_API int MulDivRound(int a, int b, int c);

} // namespace Varnis
