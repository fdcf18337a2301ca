#pragma once
// From the back end's log lines and progress values to numbered build
// steps, broadcast to the manager's observers one at a time:
//   1 stream check started; 2 builder started (and the state after every
//   end); 3/4/5 down-adapter started/running/finished; 6 multiplexing the
//   menus; 7 the titles; 8/9/10 menu bit generation started/running/
//   finished; 11/12/13 the same for the titles; 14 builder finished;
//   15 image build ended; 16/17 preview multiplexing started/finished;
//   18 preview build ended.
#include <deque>
#include <string>

#include "ILDvdmlMuxManager.h"
#include "OvenryApi.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LString.h"

namespace Varnis {

// The step a log line names, 0 for none.
OVENRY_API int StepOfMessage(const std::u16string& text);

// The kit's observable already offers setChanged and notifyObservers to
// everyone; the package's own kind is kept for the observers' sake.
class OvenryObservable : public SKObservable { };

class OVENRY_API BuildEventConverter : public SKSyncObject {
public:
    explicit BuildEventConverter(OvenryObservable& observable);
    ~BuildEventConverter() override;

    // End step 15 (final image) or 18 (preview).
    void SetFinalBuild(bool final);
    // True (and a notification, repeats included) when the line names a step.
    bool Print(const LString& text);
    void Progress(int value);
    // Notifies only a change of step.
    void SetStep(int step);
    // Notifies {end step, code} unless the state already holds the end
    // step, then returns to step 2. A code other than 0 carries the last
    // lines printed since the previous end.
    void Finish(int code);

    LDvdmlMuxResult State();

    // Notifications are sent under this converter's monitor, so an observer
    // removed here gets none after the call returns, even from a build
    // thread that is ending: its owner may delete it at once.
    void AddObserver(SKObserver* observer);
    void RemoveObserver(SKObserver* observer);

private:
    void Notify(const LDvdmlMuxResult& result);

    OvenryObservable& m_observable;
    int m_endStep = 15;
    LDvdmlMuxResult m_state;
    std::deque<std::u16string> m_lastLines;
};

} // namespace Varnis
