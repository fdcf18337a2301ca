#pragma once
// The write stage: burns the finished image folder, then offers further
// copies. The automatic mode's top stage and the edit-mode conversion both
// own it as their state 4. The writer's notifications become events through
// the stage's WriteEventHandler on the writer's threads; everything else
// runs on the top stage's event thread.
#include <cstdint>
#include <map>
#include <utility>

#include "AutomaticTopStage.h"
#include "EventHandler.h"
#include "StageBase.h"

class ILBurnellManager;

namespace Varnis {
class LFolder;
}

namespace Quickora {

class WriteState;

class WriteEventHandler : public EventHandler {
public:
    WriteEventHandler();
    ~WriteEventHandler() override;

    // argument: the writer's LBurnellCommandResult; a code without an entry
    // is ignored.
    void update(SKObservable* source, void* argument) override;
    void SendAbortedWriteEvent();

    // The event and error code of a writer status code; false for none.
    bool Lookup(std::int32_t writerCode, std::int32_t& eventId, std::int32_t& errorCode) const;

private:
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> m_table;
};

class StageWrite : public StageBaseVarnis {
public:
    // OutOfMemoryException "StageWrite::StageWrite" when the states or the
    // handler cannot be had. The handler observes the writer from here on.
    StageWrite(WriteState* owner, ILBurnellManager& writer);
    // The handler stops observing the writer, which outlives the stage.
    ~StageWrite() override;

    // Resets the writer, observes it and starts at 300.
    void Begin() override;
    // Stops observing and empties the DVD image folder (its files only).
    void End() override;
    void FillStatus(LQuickoraStatus& status) override;

    void StartWriteByForce();
    void StartWrite();
    void AbortWriteByForce();
    void AbortWrite();
    void Eject();
    void SendAbortedWriteEvent();
    void ReplyToCamcorder();

private:
    WriteEventHandler* Handler() const;

    WriteState* m_writeState; // not owned
    ILBurnellManager& m_writer;
};

class WriteState : public BaseVarnisState {
public:
    static constexpr std::int32_t ID = 4;

    // OutOfMemoryException "WriteState::WriteState" when the sub-stage
    // cannot be made.
    WriteState(StageBaseVarnis* stage, ILBurnellManager& writer);
    ~WriteState() override;

    void OnEnter(LStage& stage) override;
    void OnExit(LStage& stage) override;
    void OnEvent(LStage& stage) override;

    // Hands the event to the sub-stage, the edit mode's ids turned into the
    // automatic mode's first (10500 write, 10000 abort, 10001 aborted).
    void HandleEvent(LEvent* event);
    // NullPointerException "WriteState::getStageVarnis" in the edit mode.
    AutomaticTopStage& getStageVarnis();
    // The folder the image was built in, of the owning top stage.
    const Varnis::LFolder& GetImageFolder();
    // The owning top stage's volume label for the disc.
    Varnis::LString GetDiscLabel();
    void ReplyToCamcorder();

private:
    StageWrite* m_write; // owned through the base
};

// Deletes the files that lie directly in the folder; its subfolders (a
// build's image folder among them) stay whole.
void DeleteFilesDirectlyIn(const Varnis::LFolder& folder);
// The stream index and sub-picture files (pvf, ipf, spu) that building an
// image leaves in the work folder; a failure is logged under `who`.
void DeleteImageBuildLeftovers(const char16_t* who);

} // namespace Quickora
