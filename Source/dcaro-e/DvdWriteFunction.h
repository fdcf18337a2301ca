#pragma once
// The user-interface end of writing a DVD, owned by each of the two last
// screens: the checks before a preview or a write (disc capacity, work
// space, mains power, engine, drive and disc), the two run sequences, and
// the handling of every command result the conversion manager reports (one
// box per failure, or a question whose answer continues, overwrites or
// aborts). Results arrive on the manager's event thread: SetResult copies
// them under a lock, and each handler works on a snapshot taken when it
// starts, so a result arriving during a box leaves the box's data alone.
// The busy flag lets one result at a time be handled.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "Base/WinTypes.h"
#include "Brevant/QuickoraResults.h"

namespace Varnis {

class DvdMenuFacade;

// The boxes of the write road; a hook answers them in tests.
enum class WriteBoxKind { Warning, OkCancel, YesNo, Cancel };
struct WriteBox {
    WriteBoxKind kind = WriteBoxKind::Warning;
    UINT stringId = 0;
    std::u16string text; // the text shown
    bool closeOnDisc = false; // the box ends with IDOK when a disc arrives
};
using WriteBoxHook = std::function<INT_PTR(const WriteBox&)>;
void SetWriteBoxHook(WriteBoxHook hook);
INT_PTR ShowWriteBox(const WriteBox& box);

// The resource string with its first integer placeholder replaced by the
// number (64-bit); a string without one is returned as it stands.
std::u16string FormatWithCount(UINT stringId, std::uint64_t number);

class DvdWriteFunction {
public:
    explicit DvdWriteFunction(DvdMenuFacade* facade);
    virtual ~DvdWriteFunction();
    DvdWriteFunction(const DvdWriteFunction&) = delete;
    DvdWriteFunction& operator=(const DvdWriteFunction&) = delete;

    bool CheckDiscCapacity(bool& reencode);
    bool CheckWorkSpaceForPreview(bool reencode);
    bool CheckWorkSpaceForWriting(bool reencode);
    // With proceed, a ready disc also tells the manager to continue or
    // overwrite.
    bool CheckDrive(bool proceed);

    // Event thread: copies the result.
    void SetResult(const LQuickoraCommandResult& result);
    LQuickoraCommandResult GetResult();
    bool IsBusy() const { return m_busy.load(); }
    void SetBusy(bool busy) { m_busy.store(busy); }
    // User-interface thread: handles the stored result.
    void OnCommandResult();

    // What a sequence needs of its screen: run the authoring dialog in a
    // mode (0 write, 1 preview; true when it ended with IDOK) and offer
    // another copy (the work-finished dialog; IDOK for another).
    struct Screen {
        std::function<bool(int mode)> runAuthoring;
        std::function<INT_PTR()> offerAnotherCopy;
    };
    void PreviewSequence(const Screen& screen);
    void WriteSequence(const Screen& screen);

private:
    bool OfferAnotherCopy(const Screen& screen);
    void ShowErrorAndAbort(UINT stringId);
    void ShowErrorAndAbort(UINT stringId, const std::u16string& text, bool release = true);
    // Yes to "stop the work?" aborts; true then.
    bool AskStop();
    // The box until OK (then the manager is told `onOk`) or a confirmed stop.
    void AskUntilAnswered(WriteBoxKind kind, UINT stringId, void (DvdMenuFacade::*onOk)());
    void AskRetry(UINT stringId);
    void AskForDisc(UINT stringId);
    void AskOverwrite(UINT stringId);
    void ReportShortage(const LHardDiskCapacityList& shortages);
    void OnCaptureResult(const LQuickoraCommandResult& r);
    void OnMovieConversionResult(const LQuickoraCommandResult& r);
    void OnTranslationResult(const LQuickoraCommandResult& r);
    void OnWriteResult(const LQuickoraCommandResult& r);
    void OnPreviewerResult(const LQuickoraCommandResult& r);

    DvdMenuFacade* m_facade;
    std::atomic<bool> m_busy{false};
    std::mutex m_resultLock;
    LQuickoraCommandResult m_result;
};

} // namespace Varnis
