/*
 * Guards and drives the making of a DVD from the user-interface side. PreviewSequence and
 * WriteSequence go through capacity and work space checks and, for a write, a drive check, then
 * start the run on the facade and hand control to the screen's dialog. Results reported meanwhile
 * reach m_result through SetResult, and OnCommandResult picks a handler by command id. A handler
 * that finds a failure shows a box and then tells the facade to abort, continue or overwrite, with
 * m_busy keeping other results out. Boxes pass through ShowWriteBox, where a hook can answer in
 * place of the user.
 */
#include "DvdWriteFunction.h"

#include "DvdMenuFacade.h"
#include "Mfc/AfxValues.h"
#include "Power/Power.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WriterControls.h"

namespace Varnis {

namespace {

// Guards g_hook, which may be replaced on one thread while another is about to show a box.
std::mutex g_hookLock;
WriteBoxHook g_hook;

// Command ids of the conversion manager's results.
enum : std::int32_t {
    // These values are compared with the result's code. A new id must go into both switches of
    // OnCommandResult, because the first one turns away ids it does not list.
    kCaptureStart = 7,
    kCaptureEnd = 8,
    kMovieConversion = 12,
    kTranslation = 16,
    kWriteNeedsUser = 48,
    kPreviewerFailed = 51,
};

// Strings.
constexpr UINT kStopWork = 12003;
constexpr UINT kCaptureFailed = 20059;
constexpr UINT kUnknownError = 20080;
// Shares its id with kShortageWork, so a change to this resource text shows in the plain warning
// and in the counted shortage box.
constexpr UINT kDiskFull = 21011;
constexpr UINT kFileNotFound = 20054;
constexpr UINT kFileNotSupported = 20008;
constexpr UINT kConvertFailed = 20083;
constexpr UINT kWriteFailed = 20081;
constexpr UINT kMenuFailed = 20082;
constexpr UINT kDvdmlFailed = 20084;
constexpr UINT kLinkLost = 20107;
constexpr UINT kNoEngine = 20050;
constexpr UINT kNoDrive = 20065;
constexpr UINT kBattery = 20073;
constexpr UINT kRewritableWithData = 20085;
constexpr UINT kNoDisc = 20102;
constexpr UINT kUnwritableDisc = 20101;
constexpr UINT kClosedDisc = 20100;
constexpr UINT kWriteErrorInsert = 21023;
constexpr UINT kFormatErrorInsert = 21024;
constexpr UINT kTooLargeEvenAtMinimum = 20108;
constexpr UINT kCannotFit = 20105;
constexpr UINT kReencodePreview = 20104;
constexpr UINT kReencodeWrite = 20106;
constexpr UINT kShortageCapture = 21010;
constexpr UINT kShortageWork = 21011;
constexpr UINT kShortageBoth = 20001;
constexpr UINT kShortageOther = 20081;

// Loads the text before the box is chosen, so a hook receives the same id and words that the user
// would see.
INT_PTR Show(WriteBoxKind kind, UINT id, bool closeOnDisc = false)
{
    return ShowWriteBox(WriteBox{kind, id, LoadResourceText(id), closeOnDisc});
}

} // namespace

// An empty function brings the real message boxes back, since ShowWriteBox tests the hook before
// calling it.
void SetWriteBoxHook(WriteBoxHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

INT_PTR ShowWriteBox(const WriteBox& box)
{
    // The hook is copied out and called after the lock is gone, so it may itself call
    // SetWriteBoxHook or ShowWriteBox without blocking on this non-recursive mutex.
    WriteBoxHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = g_hook;
    }
    if (hook) return hook(box);
    const CString text(box.text.c_str());
    switch (box.kind) {
    case WriteBoxKind::Warning: return VarnisMessageBox::Warning(text);
    case WriteBoxKind::OkCancel: return VarnisMessageBox::OkCancel(text);
    case WriteBoxKind::YesNo: return VarnisMessageBox::YesNo(text, nullptr, box.closeOnDisc);
    case WriteBoxKind::Cancel: return VarnisMessageBox::Cancel(text, nullptr, box.closeOnDisc);
    }
    return IDCANCEL;
}

// Goes from one percent sign to the next until an optional length prefix is followed by d or u.
// With 3, "%I64d GB" becomes "3 GB"; in "100%% of %lu" the doubled sign stays as it is and the
// last part becomes 3.
std::u16string FormatWithCount(UINT stringId, std::uint64_t number)
{
    std::u16string text = LoadResourceText(stringId);
    // The first %d, %u, %ld, %lu, %lld, %llu or %I64d/u: a 32-bit printf
    // would cut a size above 2^31 short.
    for (size_t at = text.find(u'%'); at != std::u16string::npos; at = text.find(u'%', at + 1)) {
        size_t end = at + 1;
        if (end < text.size() && text[end] == u'%') {
            // Steps onto the second sign of the pair, so the search resumes after it and "%%d" is
            // not taken for a placeholder.
            at = end;
            continue;
        }
        if (text.compare(end, 3, u"I64") == 0) end += 3;
        else
            while (end < text.size() && text[end] == u'l') ++end;
        if (end < text.size() && (text[end] == u'd' || text[end] == u'u')) {
            const std::string digits = std::to_string(number);
            // end stands on the conversion letter, so the length takes in the sign, the prefix and
            // the letter: 5 characters for %I64d.
            text.replace(at, end + 1 - at, std::u16string(digits.begin(), digits.end()));
            break;
        }
    }
    return text;
}

// The facade is borrowed: it is not deleted here and must outlive this object.
DvdWriteFunction::DvdWriteFunction(DvdMenuFacade* facade) : m_facade(facade) { }

DvdWriteFunction::~DvdWriteFunction() = default;

// Tries the disc without re-encoding first and asks for a transcoding fit only when that fails.
// reencode is written only when the result is true; after false the caller must not use it.
bool DvdWriteFunction::CheckDiscCapacity(bool& reencode)
{
    m_facade->ClearTranscodeBitRates();
    if (m_facade->IsWithinDiscCapacity()) {
        reencode = false;
        return true;
    }
    const int fit = m_facade->FitByTranscoding();
    if (fit == 0) {
        reencode = true;
        return true;
    }
    Show(WriteBoxKind::Warning, fit == 1 ? kTooLargeEvenAtMinimum : kCannotFit);
    return false;
}

// reencode has to come from CheckDiscCapacity, as the space estimate depends on it.
bool DvdWriteFunction::CheckWorkSpaceForPreview(bool reencode)
{
    if (m_facade->HasEnoughWorkSpaceForPreview(reencode)) return true;
    Show(WriteBoxKind::Warning, kDiskFull);
    return false;
}

bool DvdWriteFunction::CheckWorkSpaceForWriting(bool reencode)
{
    if (m_facade->HasEnoughWorkSpaceForWriting(reencode)) return true;
    Show(WriteBoxKind::Warning, kDiskFull);
    return false;
}

// Repeats the whole list of checks, starting with mains power, after each answer that may have
// changed the hardware. It returns true only for a writable disc or a rewritable one the user
// agreed to overwrite.
bool DvdWriteFunction::CheckDrive(bool proceed)
{
    for (;;) {
        SYSTEM_POWER_STATUS power{};
        // Only ACLineStatus 1 (online) passes, so an unknown status (255) is handled like battery
        // power. If the query itself fails, the power check is skipped.
        if (GetSystemPowerStatus(&power) && power.ACLineStatus != 1) {
            Show(WriteBoxKind::Warning, kBattery);
            return false;
        }
        const WriterDriveStatus status = m_facade->GetDriveStatus();
        // The person who confirms the engine's absence goes on to the
        // drive and disc checks (the engine may come with the drive).
        if (status.writerAvailable != 1 && Show(WriteBoxKind::Warning, kNoEngine) != IDOK) return false;
        if (status.driveFound != 1) {
            // OK: the user connected the drive; look again.
            if (Show(WriteBoxKind::OkCancel, kNoDrive) == IDOK) continue;
            return false;
        }
        UINT waitFor = 0;
        switch (status.mediaKind) {
        case 1:
            // Without proceed the disc is merely approved; WriteSequence starts the manager itself
            // afterwards.
            if (proceed) m_facade->Continue();
            return true;
        case 2: {
            // This box has three outcomes: IDYES overwrites, IDOK means a disc arrived and
            // restarts the checks, and another answer goes on to ask for a different disc.
            const INT_PTR answer = Show(WriteBoxKind::YesNo, kRewritableWithData, true);
            if (answer == IDYES) {
                if (proceed) m_facade->Overwrite();
                return true;
            }
            if (answer == IDOK) continue; // a disc arrived
            waitFor = kNoDisc;
            break;
        }
        case 0: waitFor = kNoDisc; break;
        case 3: waitFor = kUnwritableDisc; break;
        case 4: waitFor = kClosedDisc; break;
        // An unlisted media kind ends the check without a box, as there is no string for it.
        default: return false;
        }
        // The box offers only Cancel, so IDOK stands for a newly arrived disc, which is then
        // examined from the top of the loop.
        if (Show(WriteBoxKind::Cancel, waitFor, true) != IDOK) return false;
    }
}

void DvdWriteFunction::SetResult(const LQuickoraCommandResult& result)
{
    std::lock_guard<std::mutex> hold(m_resultLock);
    m_result = result;
}

// The returned copy is made before hold is destroyed, so it cannot mix fields of two results.
LQuickoraCommandResult DvdWriteFunction::GetResult()
{
    std::lock_guard<std::mutex> hold(m_resultLock);
    return m_result;
}

void DvdWriteFunction::ShowErrorAndAbort(UINT stringId) { ShowErrorAndAbort(stringId, LoadResourceText(stringId)); }

// The order matters: while the box is open the flag keeps other results out, and it is cleared
// before Abort so that a result following the abort can be handled. With release false the flag
// stays set for a further box.
void DvdWriteFunction::ShowErrorAndAbort(UINT stringId, const std::u16string& text, bool release)
{
    ShowWriteBox(WriteBox{WriteBoxKind::Warning, stringId, text, false});
    if (release) m_busy.store(false);
    m_facade->Abort();
}

// A refusal leaves the flag set and the manager untouched, so the caller can put its question
// again.
bool DvdWriteFunction::AskStop()
{
    if (Show(WriteBoxKind::YesNo, kStopWork) != IDYES) return false;
    m_busy.store(false);
    m_facade->Abort();
    return true;
}

void DvdWriteFunction::AskUntilAnswered(WriteBoxKind kind, UINT stringId, void (DvdMenuFacade::*onOk)())
{
    for (;;) {
        if (Show(kind, stringId, kind == WriteBoxKind::Cancel) == IDOK) {
            // Released before the manager is told to go on, since its next result would be dropped
            // if the flag were still set.
            m_busy.store(false);
            (m_facade->*onOk)();
            return;
        }
        if (AskStop()) return;
    }
}

void DvdWriteFunction::AskRetry(UINT stringId) { AskUntilAnswered(WriteBoxKind::OkCancel, stringId, &DvdMenuFacade::Continue); }
void DvdWriteFunction::AskForDisc(UINT stringId) { AskUntilAnswered(WriteBoxKind::Cancel, stringId, &DvdMenuFacade::Continue); }
void DvdWriteFunction::AskOverwrite(UINT stringId) { AskUntilAnswered(WriteBoxKind::OkCancel, stringId, &DvdMenuFacade::Overwrite); }

void DvdWriteFunction::ReportShortage(const LHardDiskCapacityList& shortages)
{
    // A shortage without its list still ends the run with a box.
    if (shortages.GetListCount() == 0) ShowErrorAndAbort(kShortageWork);
    for (unsigned i = 0; i < shortages.GetListCount(); ++i) {
        const LHardDiskCapacity& record = shortages.GetHardDiskCapacity(i);
        UINT id = kShortageOther;
        switch (record.shortageType) {
        case SHORTAGE_CAPTURE_FOLDER: id = kShortageCapture; break;
        case SHORTAGE_WORK_FOLDER: id = kShortageWork; break;
        case SHORTAGE_SAME_DRIVE: id = kShortageBoth; break;
        }
        // Rounds up to whole gigabytes: 2048 MB gives 2, while 2049 MB gives 2 + 1 = 3, so the box
        // does not ask for less than is needed.
        const std::uint64_t gigabytes = record.requiredMegabytes / 1024 + (record.requiredMegabytes % 1024 ? 1 : 0);
        // The flag stays set until the last box, so no other result
        // interleaves its box with the list's.
        ShowErrorAndAbort(id, FormatWithCount(id, gigabytes), i + 1 == shortages.GetListCount());
    }
}

// Filters by id before touching the flag, then claims the flag and dispatches on a fresh snapshot.
void DvdWriteFunction::OnCommandResult()
{
    // Ids without a handler are ignored and leave the flag as it is.
    std::int32_t id;
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        id = m_result.code;
    }
    switch (id) {
    case kCaptureStart:
    case kCaptureEnd:
    case kMovieConversion:
    case kTranslation:
    case kWriteNeedsUser:
    case kPreviewerFailed: break;
    default: return;
    }
    // exchange tests and sets in one step, so two callers cannot both enter. A result that finds
    // the flag set is dropped, not queued.
    if (m_busy.exchange(true)) return;
    // The result may have been replaced since the id was read, so the dispatch below uses r.code
    // and not id.
    const LQuickoraCommandResult r = GetResult();
    switch (r.code) {
    case kCaptureStart:
    case kCaptureEnd: OnCaptureResult(r); break;
    case kMovieConversion: OnMovieConversionResult(r); break;
    case kTranslation: OnTranslationResult(r); break;
    case kWriteNeedsUser: OnWriteResult(r); break;
    case kPreviewerFailed: OnPreviewerResult(r); break;
    default: break; // replaced meanwhile by an id without a handler
    }
}

void DvdWriteFunction::OnCaptureResult(const LQuickoraCommandResult& r)
{
    if (r.errorCode != 0) ShowErrorAndAbort(kCaptureFailed);
}

void DvdWriteFunction::OnMovieConversionResult(const LQuickoraCommandResult& r)
{
    switch (r.errorCode) {
    case 0: return;
    case 1: ShowErrorAndAbort(kUnknownError); return;
    case 2: ShowErrorAndAbort(kDiskFull); return;
    // Code 7 brings a list of drives with the space they need, whereas code 2 has just the plain
    // disk-full text.
    case 7: ReportShortage(r.capacityList); return;
    case 13: ShowErrorAndAbort(kFileNotFound); return;
    case 14: ShowErrorAndAbort(kFileNotSupported); return;
    case 15: ShowErrorAndAbort(kConvertFailed); return;
    case 16: ShowErrorAndAbort(kUnknownError); return;
    default: ShowErrorAndAbort(kCaptureFailed); return;
    }
}

void DvdWriteFunction::OnTranslationResult(const LQuickoraCommandResult& r)
{
    switch (r.errorCode) {
    case 0: return;
    case 1:
    case 21: ShowErrorAndAbort(kUnknownError); return;
    case 2: ShowErrorAndAbort(kDiskFull); return;
    case 3:
    case 19:
    case 20:
    case 32: ShowErrorAndAbort(kWriteFailed); return;
    case 7: ReportShortage(r.capacityList); return;
    case 22: ShowErrorAndAbort(kMenuFailed); return;
    case 23: ShowErrorAndAbort(kDvdmlFailed); return;
    case 33: ShowErrorAndAbort(kLinkLost); return;
    default: ShowErrorAndAbort(kConvertFailed); return;
    }
}

void DvdWriteFunction::OnWriteResult(const LQuickoraCommandResult& r)
{
    switch (r.errorCode) {
    case 0: return;
    case 2:
    // Both codes use the list here, unlike in the conversion handlers; ReportShortage copes with
    // an empty one.
    case 7: ReportShortage(r.capacityList); return;
    case 3:
    case 24: AskForDisc(kWriteErrorInsert); return;
    case 25: AskForDisc(kFormatErrorInsert); return;
    case 26: ShowErrorAndAbort(kNoEngine); return;
    case 27: AskRetry(kNoDrive); return;
    case 28: AskForDisc(kNoDisc); return;
    case 29: AskForDisc(kUnwritableDisc); return;
    // The one question whose OK calls Overwrite; the other questions here call Continue.
    case 30: AskOverwrite(kRewritableWithData); return;
    case 31: AskForDisc(kClosedDisc); return;
    default: ShowErrorAndAbort(kWriteFailed); return;
    }
}

void DvdWriteFunction::OnPreviewerResult(const LQuickoraCommandResult& r)
{
    // Code 32 is passed over quietly here, although OnTranslationResult reports it as a write
    // failure.
    if (r.errorCode == 0 || r.errorCode == 32) return;
    ShowErrorAndAbort(kWriteFailed);
}

// Nothing is started until the checks and the re-encoding question are passed, so the early
// returns need no Abort. Once started, the preview ends in Abort whatever the dialog returned.
void DvdWriteFunction::PreviewSequence(const Screen& screen)
{
    bool reencode = false;
    if (!CheckDiscCapacity(reencode)) return;
    if (!CheckWorkSpaceForPreview(reencode)) return;
    if (reencode && Show(WriteBoxKind::YesNo, kReencodePreview) != IDYES) return;
    m_facade->StartPreview();
    screen.runAuthoring(1);
    m_busy.store(false);
    m_facade->Abort();
}

// A failed drive check leads back to the offer instead of ending the run, so the user can put
// things right and try again.
bool DvdWriteFunction::OfferAnotherCopy(const Screen& screen)
{
    for (;;) {
        if (screen.offerAnotherCopy() != IDOK) return false;
        if (CheckDrive(true)) return true;
    }
}

void DvdWriteFunction::WriteSequence(const Screen& screen)
{
    bool reencode = false;
    if (!CheckDiscCapacity(reencode)) return;
    if (!CheckWorkSpaceForWriting(reencode)) return;
    if (reencode && Show(WriteBoxKind::YesNo, kReencodeWrite) != IDYES) return;
    // Passes false because nothing is running yet that could continue; for later copies
    // OfferAnotherCopy passes true.
    if (!CheckDrive(false)) return;
    m_facade->StartWrite();
    // For two copies: the dialog ends with true, the offer is accepted, CheckDrive(true) resumes
    // the manager, the dialog runs again, and a declined offer breaks out. A dialog that returns
    // false ends the loop without an offer.
    while (screen.runAuthoring(0)) {
        m_busy.store(false);
        if (!OfferAnotherCopy(screen)) break;
    }
    m_busy.store(false);
    m_facade->Abort();
}

} // namespace Varnis
