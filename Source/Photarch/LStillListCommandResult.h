#pragma once
// What the still package hands its observers: which command or which long
// work reported (ids below), how it went (result 0, -1 failed, -2 disk
// full), the state of long work (0 started, 1 in progress, 2 completed,
// 3 aborted, 4 failed) with its progress of a range, the still list it
// worked on (null for the MPEG encoding and the selection move), and on the
// completion of picture adding the pictures that were refused: already in
// the list, the list full, or any other failure.
#include <cstdint>

#include "Keelform/ILGlyphFwd.h"
#include "PhotarchExport.h"
#include "Utility/LCommandResult.h"
#include "Utility/LFileList.h"

namespace Varnis {

enum StillListCommandId : std::int32_t {
    CommandRotatePictures = 2,
    CommandRotatePictureDirect = 3,
    CommandSetPictureDate = 4,
    CommandSortPicturesByName = 5,
    CommandSortPicturesByDate = 6,
    CommandDeletePictures = 7,
    CommandAddNewStill = 8, // and the picture-adding progress
    CommandDeletePictureDirect = 9,
    CommandChangePictureOrder = 10,
    CommandChangeSelectPictureOrder = 11,
    CommandEncodeStillsToMpeg = 12, // the MPEG encoding's progress
};

enum StillListCommandResultCode : std::int32_t { StillListSucceeded = 0, StillListFailed = -1, StillListDiskFull = -2 };

enum StillListCommandState : std::int32_t {
    StillListStarted = 0,
    StillListInProgress = 1,
    StillListCompleted = 2,
    StillListAborted = 3,
    StillListFailedState = 4,
};

class PHOTARCH_API LStillListCommandResult : public LCommandResult {
public:
    LStillListCommandResult() = default;
    explicit LStillListCommandResult(ILGlyphStillList* list) : m_list(list) { }
    LStillListCommandResult(const LStillListCommandResult&) = default;
    LStillListCommandResult& operator=(const LStillListCommandResult&) = default;
    ~LStillListCommandResult() override;

    std::int32_t GetCommandID() const { return m_commandId; }
    void SetCommandID(std::int32_t id) { m_commandId = id; }
    std::int32_t GetResult() const { return m_result; }
    void SetResult(std::int32_t result) { m_result = result; }
    std::int32_t GetState() const { return m_state; }
    void SetState(std::int32_t state) { m_state = state; }
    std::uint32_t GetProgress() const { return m_progress; }
    // Stores no more than the range.
    void SetProgress(std::uint32_t progress) { m_progress = progress < m_range ? progress : m_range; }
    std::uint32_t GetRange() const { return m_range; }
    void SetRange(std::uint32_t range) { m_range = range; }
    ILGlyphStillList* GetStillList() const { return m_list; }
    void SetStillList(ILGlyphStillList* list) { m_list = list; }

    LFileList& GetErrorStillList() { return m_errors; }
    LFileList& GetDuplicationStillList() { return m_duplicates; }
    LFileList& GetLimitExceededStillList() { return m_limitExceeded; }
    const LFileList& GetErrorStillList() const { return m_errors; }
    const LFileList& GetDuplicationStillList() const { return m_duplicates; }
    const LFileList& GetLimitExceededStillList() const { return m_limitExceeded; }
    // Each takes the file (false, nothing kept, for null).
    bool AddErrorStillList(LFile* file);
    bool AddDuplicationStillList(LFile* file);
    bool AddLimitExceededStillList(LFile* file);

private:
    std::int32_t m_commandId = 0;
    std::int32_t m_result = StillListSucceeded;
    std::int32_t m_state = StillListCompleted;
    std::uint32_t m_progress = 0;
    std::uint32_t m_range = 100;
    ILGlyphStillList* m_list = nullptr; // not owned
    LFileList m_errors;
    LFileList m_duplicates;
    LFileList m_limitExceeded;
};

} // namespace Varnis
