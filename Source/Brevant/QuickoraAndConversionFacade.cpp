/*
 * Makes the automatic-mode and the conversion manager when they are first asked for, and hands the
 * same object out on later calls. The packages are kept as references and passed on to the
 * managers, so they must outlive the facade. One lock covers both getters, so two threads asking
 * at once cannot make a manager twice.
 */
#include "QuickoraAndConversionFacade.h"

#include <new>

#include "ConversionManager.h"
#include "QuickoraManager.h"

namespace Quickora {

QuickoraAndConversionFacade::QuickoraAndConversionFacade(Varnis::ILVideoDeviceManager& devices,
                                                         Varnis::ILCutlane& movies, Varnis::ILPhotarch& stills,
                                                         Varnis::ILDvdThemeManager& themes,
                                                         Varnis::ILAuthorly& producer, ILBurnellManager& writer,
                                                         Varnis::ILLiaisor& link)
    : m_devices(devices), m_movies(movies), m_stills(stills), m_themes(themes), m_producer(producer),
      m_writer(writer), m_link(link)
{
}

QuickoraAndConversionFacade::~QuickoraAndConversionFacade()
{
    // The getters' pointers are only lent: they end with the facade. A manager never asked for is
    // null, which delete ignores.
    delete m_quickora;
    delete m_conversion;
}

ILQuickoraManager* QuickoraAndConversionFacade::GetQuickoraManager()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The pointer is set only after the constructor has finished, so an exception leaves it null
    // and the next call starts anew. The caller gets null when the allocation fails.
    if (m_quickora == nullptr) {
        // As for the conversion manager: an exception reaches the caller, a
        // failed allocation is tried again next time.
        m_quickora = new (std::nothrow) QuickoraManager(m_devices, m_movies, m_themes, m_producer, m_writer, m_link);
    }
    return m_quickora;
}

ILConversionManager* QuickoraAndConversionFacade::GetConversionManager()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_conversion == nullptr) {
        // An exception of the constructor reaches the caller, the memory
        // freed; a failed allocation is tried again next time.
        m_conversion = new (std::nothrow) ConversionManager(m_movies, m_stills, m_producer, m_themes, m_writer);
    }
    return m_conversion;
}

} // namespace Quickora

namespace Varnis {

ILQuickoraAndConversionManager* CreateQuickoraAndConversionManager(ILVideoDeviceManager& devices, ILCutlane& movies,
                                                                   ILPhotarch& stills, ILDvdThemeManager& themes,
                                                                   ILAuthorly& producer, ILBurnellManager& writer,
                                                                   ILLiaisor& link)
{
    // Makes no manager yet. The result is null when there is no memory; otherwise the caller owns
    // it.
    return new (std::nothrow)
        Quickora::QuickoraAndConversionFacade(devices, movies, stills, themes, producer, writer, link);
}

} // namespace Varnis
