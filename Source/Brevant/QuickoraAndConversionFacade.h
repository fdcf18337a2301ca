#pragma once
// The package's facade: keeps the packages the composition root hands over
// and makes each manager on its first request.
#include <mutex>

#include "ILQuickoraAndConversionManager.h"

namespace Quickora {

class QuickoraAndConversionFacade : public ILQuickoraAndConversionManager {
public:
    QuickoraAndConversionFacade(Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies,
                                Varnis::ILPhotarch& stills, Varnis::ILDvdThemeManager& themes,
                                Varnis::ILAuthorly& producer, ILBurnellManager& writer, Varnis::ILLiaisor& link);
    ~QuickoraAndConversionFacade() override;

    // The automatic-mode manager is not part of this library yet: null.
    ILQuickoraManager* GetQuickoraManager() override;
    ILConversionManager* GetConversionManager() override;

private:
    Varnis::ILVideoDeviceManager& m_devices;
    Varnis::ILCutlane& m_movies;
    Varnis::ILPhotarch& m_stills;
    Varnis::ILDvdThemeManager& m_themes;
    Varnis::ILAuthorly& m_producer;
    ILBurnellManager& m_writer;
    Varnis::ILLiaisor& m_link;
    std::mutex m_lock; // the two getters may be called from different threads
    ILQuickoraManager* m_quickora = nullptr; // owned
    ILConversionManager* m_conversion = nullptr; // owned
};

} // namespace Quickora
