#pragma once
// The DVDML multiplexer package: from a DVDML file to a disc image or a
// preview image in an output folder, each build on a detached thread of its
// own. Observers receive LDvdmlMuxResult notifications (see
// BuildEventConverter.h for the steps); the end notification carries step
// 15 (image) or 18 (preview) and the end code:
//   0 finished; 2 the specific build failed; 3 the stream check failed;
//   4 IFOML could not be derived; 5 the user aborted; 6 COM or the
//   callback could not be set up on the build thread (preview: its IFOML
//   document could not be loaded or given the output folder).
// The code alone does not say which file a step met: every line the back
// end prints goes to the application log as "DvdBuildEvent::Print <text>",
// the failing step's error with it, and the end notification of a failed
// build carries the last of those lines in its message.
#include "OvenryApi.h"
#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"
#include "Utility/LFolder.h"

class SKObserver;

namespace Varnis {

class OVENRY_API LDvdmlMuxResult : public LCommandResult {
public:
    LDvdmlMuxResult();
    LDvdmlMuxResult(int step, int code, int progress);
    LDvdmlMuxResult(const LDvdmlMuxResult& other);
    LDvdmlMuxResult& operator=(const LDvdmlMuxResult& other);
    ~LDvdmlMuxResult() override;

    // The step a back-end line names; false (nothing changes) when none.
    bool SetStepFromMessage(const char16_t* text);
    // False when s is the current step.
    bool SetStep(int s);
    // Steps 3, 8 and 11 become 4, 9 and 12 (the stage is running).
    void SetProgress(int value);
    // Step 2, the state after every end.
    void Reset();

    int step = 0;
    int code = 0;
    int progress = 0;
    // Only in the end notification of a build that did not finish: the last
    // lines the build printed (the failing step's reason and file), one a
    // line; empty otherwise.
    LString message;
};

class OVENRY_API ILDvdmlMuxManager {
public:
    ILDvdmlMuxManager() = default;
    ILDvdmlMuxManager(const ILDvdmlMuxManager&) = default;
    ILDvdmlMuxManager& operator=(const ILDvdmlMuxManager&) = default;

    virtual void Release() = 0;
    // Both copy dvdml to output/"DVDML.xml" and start the build's thread;
    // they return 0 or throw (the copy's exceptions, SystemApiErrorException
    // when the callback cannot be made or marshalled). The caller's thread
    // must be initialised for COM.
    virtual int BuildImage(const LFile& dvdml, const LFolder& output) = 0;
    virtual int BuildPreview(const LFile& dvdml, const LFolder& output) = 0;
    // Stops the build started last: it ends with code 5.
    virtual void AbortBuild() = 0;
    // Starts the DVD build server for an image build on its way, so that
    // its start overlaps what comes before (the movies' conversion, the
    // menus): the next BuildImage takes it. DropBuildServer lets go of one
    // that no build took (the run was cancelled before), as do a preview
    // build and the manager's release; the server then leaves after its
    // idle time.
    virtual void StartBuildServer() = 0;
    virtual void DropBuildServer() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;

protected:
    virtual ~ILDvdmlMuxManager();
};

// A new manager, or null when it cannot be made.
OVENRY_API ILDvdmlMuxManager* CreateDvdmlMuxManager();

} // namespace Varnis
