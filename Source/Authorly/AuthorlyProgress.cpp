/*
 * Turns the notices of slide-show generation, file conversion and menu creation into numbered
 * results that are broadcast to the observers of m_observable. The slide-show half keeps no state
 * and maps each status directly. The menu half counts finishes for one run: SetMediaDataCount
 * opens the run, update advances it, and either update or Fail closes it. Its counters and the
 * m_attached flag are shared between threads and change under m_lock, while broadcasting and
 * detaching happen after the lock is released.
 */
#include "AuthorlyInternal.h"
#include "Keelform/Conversion/ConversionResults.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Motionry/ILDvdMenuCreateManager.h"
#include "Utility/LDebug.h"

namespace Varnis {

// ---- Slide-show generation ------------------------------------------------------

void GenerateSlideShowObserver::Send(int result, int progress)
{
    // The report is a local, so the pointer handed to Broadcast is valid only until Send returns.
    LAuthorlyCommandResult report(8);
    report.result = result;
    report.progress = progress;
    m_observable.Broadcast(&report);
}

void GenerateSlideShowObserver::update(SKObservable*, void* argument)
{
    if (argument == nullptr) return;
    const auto* status = static_cast<const SlideShowGenerateStatus*>(argument);
    switch (status->status) {
    case SlideShowGenerateStatus::STARTED: Send(10, 0); break;
    case SlideShowGenerateStatus::PROGRESS: Send(11, status->value); break;
    // Completion reports a fixed 100 instead of the value in the notice; the other endings pass
    // that value through.
    case SlideShowGenerateStatus::COMPLETED: Send(12, 100); break;
    case SlideShowGenerateStatus::ABORTED: Send(15, status->value); break;
    case SlideShowGenerateStatus::FAILED:
    case SlideShowGenerateStatus::OUT_OF_MEMORY: Send(13, status->value); break;
    case SlideShowGenerateStatus::WRITE_ERROR: Send(14, status->value); break;
    default: break;
    }
}

// ---- Motion menus -----------------------------------------------------------------

void MenuCreateObserver::SetMediaDataCount(int media, int menus)
{
    LFILE_LOG(u"MenuCreateObserver::SetMediaDataCount mediaData = %d, MenuCount = %d\n", media, menus);
    std::lock_guard<std::mutex> hold(m_lock);
    m_firstStart = true;
    // Each medium and each menu counts for two finishes. With 3 media and 1 menu the total is 8,
    // so the first finish gives 1 * 100 / 8 = 12 percent.
    m_total = (media + menus) * 2;
    m_count = 0;
    m_attached = true;
}

// Reads the shared counters, so the caller must hold m_lock. A total of zero gives progress 0
// instead of a division by zero.
void MenuCreateObserver::fill(Step& step, int result)
{
    step.send = true;
    step.report.result = result;
    step.report.glyph = nullptr;
    step.report.progress = m_total > 0 ? m_count * 100 / m_total : 0;
    step.report.total = m_total;
    step.report.count = m_count;
}

void MenuCreateObserver::started(Step& step)
{
    // The first start of a run is reported as 4, and later ones as 5 like ordinary progress.
    fill(step, m_firstStart ? 4 : 5);
    m_firstStart = false;
}

void MenuCreateObserver::finished(Step& step)
{
    LFILE_LOG(u"MenuCreateObserver::handleConvertEndEvent\n");
    ++m_count;
    // Surplus finishes raise the total, which keeps progress from passing 100: a ninth finish
    // against a total of 8 makes it 9 of 9.
    if (m_total < m_count) m_total = m_count;
    bool complete = m_count >= m_total;
    // Reaching the total is not enough: a null menu or one without an image keeps the run open at
    // result 5, and the next finish checks again. Without a disc glyph there are no menus to wait
    // for.
    if (complete) {
        ILGlyphDvd* dvd = m_producer.GetDvdStructManager().GetGlyphDvd();
        const std::uint32_t menus = dvd ? dvd->GetMenuCount() : 0;
        for (std::uint32_t i = 0; complete && i < menus; ++i) {
            ILGlyphMenu* menu = dvd->GetMenuAt(i);
            complete = menu != nullptr && menu->HasMenuImage();
        }
    }
    fill(step, complete ? 6 : 5);
    step.detach = complete;
}

void MenuCreateObserver::update(SKObservable*, void* argument)
{
    auto* base = static_cast<LCommandResult*>(argument);
    if (base == nullptr) return;
    // The outcome is collected here under the lock, so that it can be broadcast later without
    // touching the shared counters.
    Step step;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A notice still under way on another thread when the run ended.
        if (!m_attached) return;
        if (auto* conversion = dynamic_cast<LFileConversionResult*>(base)) {
            switch (conversion->status) {
            case LFileConversionResult::STARTED: started(step); break;
            case LFileConversionResult::FINISHED: finished(step); break;
            case LFileConversionResult::ABORTED:
                fill(step, 9);
                step.detach = true;
                break;
            case LFileConversionResult::FAILED:
                fill(step, 7);
                step.detach = true;
                break;
            default: break;
            }
        } else if (auto* menu = dynamic_cast<LMotionryResult*>(base)) {
            switch (menu->GetState()) {
            case LMotionryResult::ENCODER_READY: started(step); break;
            case LMotionryResult::COMPLETED: finished(step); break;
            case LMotionryResult::CANCELLED:
                fill(step, 9);
                step.detach = true;
                break;
            case LMotionryResult::FAILED:
                fill(step, 8);
                step.detach = true;
                break;
            case LMotionryResult::OUT_OF_MEMORY:
            case LMotionryResult::NO_MENU:
                fill(step, 7);
                step.detach = true;
                break;
            default: break;
            }
        }
        // Cleared in the same locked section that decided the ending, so a second thread cannot
        // end the run again or report after it.
        if (step.detach) m_attached = false;
    }
    // Outside the lock: the creator reports under a lock of its own, which
    // its RemoveObserver takes too.
    if (step.send) {
        m_observable.Broadcast(&step.report);
    }
    if (step.detach) Detach();
}

// Notices come from two sources, so the observer has to leave both. Call it without m_lock held.
void MenuCreateObserver::Detach()
{
    m_producer.GetDvdStructManager().RemoveObserver(this);
    m_producer.RemoveMenuCreatorObserver(this);
}

// Ends the run from outside the notices. If the run has already ended nothing is sent, so a final
// result is not followed by a second one.
void MenuCreateObserver::Fail(int result)
{
    Step step;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_attached) return;
        fill(step, result);
        m_attached = false;
    }
    m_observable.Broadcast(&step.report);
    Detach();
}

} // namespace Varnis
