#pragma once
// What one build tells its caller: text lines through the build callback,
// serialised by one lock, and the stop checks. Once the build is stopped
// the reporter prints nothing more and every later check is a stop.
#include <mutex>
#include <string>
#include <string_view>

#include "Events/WinEvent.h"
#include "MirelStager/MirelCall.h"

namespace Assemblo {

// Message ids of the server's string table.
enum MessageId : unsigned {
    IDS_TEMPLATE_NAME = 101,
    IDS_IFOML_NAME = 102,
    IDS_TEMPLATE_FAILED = 103,
    IDS_IFOML_MISSING = 104,
    IDS_MERGED_NAME = 105,
    IDS_START = 107,
    IDS_DONE = 108,
    IDS_STOP_BUILD = 109,
    IDS_BASH_FAILED = 110,
    IDS_NO_METHOD = 111,
    IDS_WORKER_HUNG = 112,
    IDS_FOLDER_REFUSED = 113,
    IDS_IMAGE_NOT_REPLACED = 114,
    IDS_DLL_ATTRIBUTE = 11116,
    IDS_PLAN_FAILED = 11118,
    IDS_VOB_COUNT = 11119,
    IDS_NOT_FOUND = 12002,
    IDS_DEFAULT_SECTORS = 12003,
    IDS_BITGEN_PARAMETERS = 12005,
    IDS_DEFAULT_HOST = 12007,
    IDS_DEFAULT_SCSI = 12008,
    IDS_BITGEN_FAILED = 12013,
    IDS_COMPOSITE_FAILED = 13004,
};

// The text of a string-table entry in the user's language (at most 511
// characters); empty when there is none.
std::u16string LoadMessage(unsigned id);
// The entry with its one "%s" replaced by argument.
std::u16string FormatMessage(unsigned id, std::u16string_view argument);

class BuildReporter {
public:
    BuildReporter();
    ~BuildReporter();
    BuildReporter(const BuildReporter&) = delete;
    BuildReporter& operator=(const BuildReporter&) = delete;

    void SetCallback(IMirelCall* call) { m_call = call; } // no reference is taken
    IMirelCall* Callback() const { return m_call; }
    // The stop handle handed to plan steps, as an id of the event table.
    LONG StopHandle() const { return m_stopId; }

    void Print(std::u16string_view text);
    void PrintMessage(unsigned id) { Print(LoadMessage(id)); }
    void PrintFormatted(unsigned id, std::u16string_view argument) { Print(FormatMessage(id, argument)); }
    bool IsStopRequested();

    void SetStopped() { m_stopped = true; }
    bool Stopped() const { return m_stopped; }

private:
    IMirelCall* m_call = nullptr;
    bool m_stopped = false;
    HANDLE m_stopEvent = nullptr;
    LONG m_stopId = 0;
    std::mutex m_lock;
};

} // namespace Assemblo
