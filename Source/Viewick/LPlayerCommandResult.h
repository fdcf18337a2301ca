#pragma once
// What the preview player tells its observers. commandId 0: progress (after
// the playing operations, on the player's periodic report and at the end,
// then with resultCode 1 on a playing error); 1: the end of the play list;
// 5 with resultCode 1: a play list refused (too long, or errorFiles lists
// the sources that could not be opened, each with code 0).
#include <cstdint>

#include "Utility/LCommandResult.h"
#include "Utility/LErrorFileList.h"
#include "ViewickExport.h"

namespace Varnis {

// positionMs: on the play list; offsetInCutMs: within the current cut;
// cutIndex: the story-board index of the current cut.
struct PlayerProgress {
    std::int32_t positionMs = 0;
    std::int32_t offsetInCutMs = 0;
    std::int32_t cutIndex = 0;
};

enum PlayerCommandId : std::int32_t { PlayerProgressNotice = 0, PlayerEnded = 1, PlayerPlayListRefused = 5 };

class VIEWICK_API LPlayerCommandResult : public LCommandResult {
public:
    LPlayerCommandResult() = default;
    LPlayerCommandResult(std::int32_t id, std::int32_t code, const PlayerProgress& at = {})
        : commandId(id), resultCode(code), progress(at) { }
    LPlayerCommandResult(const LPlayerCommandResult& other);
    LPlayerCommandResult& operator=(const LPlayerCommandResult& other);
    ~LPlayerCommandResult() override;

    std::int32_t commandId = 0;
    std::int32_t resultCode = 0;
    LErrorFileList errorFiles;
    PlayerProgress progress;
};

} // namespace Varnis
