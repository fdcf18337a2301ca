/*
 * Turns the text and progress values of a running build into a current step and sends each
 * resulting state to the observers. Print looks for a step in a line, Progress updates the value
 * within a step, SetStep sets a step directly, and Finish sends the closing result and puts the
 * state back for the next build. They share one state and one short list of recent lines, both
 * guarded by the converter's own lock, which stays held while observers are called. SetFinalBuild
 * has to come before Finish, which takes its closing step from it.
 */
#include "BuildEventConverter.h"

namespace Varnis {

namespace {

bool Holds(const std::u16string& text, const char16_t* word)
{
    return text.find(word) != std::u16string::npos;
}

// The back end's tables come in two languages; the bit generator's English
// lines say "begins" and "finished" instead of the start and end words.
bool HoldsStartWord(const std::u16string& text, bool bitgen)
{
    return Holds(text, u"開始") || Holds(text, u"Start") || (bitgen && Holds(text, u"begins"));
}

bool HoldsEndWord(const std::u16string& text, bool bitgen)
{
    return Holds(text, u"終了") || Holds(text, u"End") || (bitgen && Holds(text, u"finished"));
}

// Holds the object's lock for a scope, so early returns release it as well. Copying is disabled
// because a second copy would unlock twice.
class Monitor {
public:
    explicit Monitor(SKSyncObject& object) : m_object(object) { m_object.lock(); }
    ~Monitor() { m_object.unlock(); }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

private:
    SKSyncObject& m_object;
};

} // namespace

// Tries the two exact builder lines first, then the tagged ones. For those, base is the finishing
// step and base - 2 the starting one: "<Bitgen> TITLE begins" gives base 13 and returns 11, and
// with "finished" it returns 13. The running step between them never comes from text, only from
// SetProgress.
int StepOfMessage(const std::u16string& text)
{
    if (text == u"DVD Multiplexer/Builder 開始" || text == u"DVD Multiplexer/Builder Start...") return 2;
    if (text == u"DVD Multiplexer/Builder 終了" || text == u"DVD Multiplexer/Builder Done") return 14;
    const bool bitgen = Holds(text, u"<Bitgen>");
    int base = 0;
    if (Holds(text, u"<DOWNADAPTER>"))
        base = 5;
    else if (bitgen && Holds(text, u"MENU"))
        base = 10;
    else if (bitgen && Holds(text, u"TITLE"))
        base = 13;
    if (base != 0) {
        if (HoldsStartWord(text, bitgen)) return base - 2;
        if (HoldsEndWord(text, bitgen)) return base;
        // A tagged line with neither word ends here and is not tried against the multiplexing
        // tests below.
        return 0;
    }
    if (Holds(text, u"<ESChecker>") && HoldsStartWord(text, false)) return 1;
    if (Holds(text, u"Multiplexing") && Holds(text, u"MENU")) return 6;
    if (Holds(text, u"Multiplexing") && Holds(text, u"TITLE")) return 7;
    return 0;
}

LDvdmlMuxResult::LDvdmlMuxResult() = default;
LDvdmlMuxResult::LDvdmlMuxResult(int s, int c, int p) : step(s), code(c), progress(p)
{ }
LDvdmlMuxResult::LDvdmlMuxResult(const LDvdmlMuxResult& other) = default;
LDvdmlMuxResult& LDvdmlMuxResult::operator=(const LDvdmlMuxResult& other) = default;
LDvdmlMuxResult::~LDvdmlMuxResult() = default;

// Null is treated as an empty line, which names no step and leaves the state alone. A line naming
// the current step still clears code and progress and returns true, unlike SetStep.
bool LDvdmlMuxResult::SetStepFromMessage(const char16_t* text)
{
    const int s = StepOfMessage(text != nullptr ? std::u16string(text) : std::u16string());
    if (s == 0) return false;
    step = s;
    code = 0;
    progress = 0;
    return true;
}

bool LDvdmlMuxResult::SetStep(int s)
{
    if (s == step) return false;
    step = s;
    code = 0;
    progress = 0;
    return true;
}

// The first progress value after a start moves the step from started to running, for example 8 to
// 9. Other steps keep their number and only take the value.
void LDvdmlMuxResult::SetProgress(int value)
{
    if (step == 3) step = 4;
    if (step == 8) step = 9;
    if (step == 11) step = 12;
    progress = value;
}

void LDvdmlMuxResult::Reset()
{
    step = 2;
    code = 0;
    progress = 0;
}

BuildEventConverter::BuildEventConverter(OvenryObservable& observable) : m_observable(observable)
{ }

BuildEventConverter::~BuildEventConverter() = default;

// Observers get a pointer to a local copy, so they cannot alter the converter's state through it,
// and the pointer is valid only during the call. Callers hold the monitor.
void BuildEventConverter::Notify(const LDvdmlMuxResult& result)
{
    LDvdmlMuxResult copy(result);
    m_observable.setChanged();
    m_observable.notifyObservers(&copy);
}

void BuildEventConverter::AddObserver(SKObserver* observer)
{
    Monitor m(*this);
    m_observable.addObserver(observer);
}

void BuildEventConverter::RemoveObserver(SKObserver* observer)
{
    Monitor m(*this);
    m_observable.deleteObserver(observer);
}

void BuildEventConverter::SetFinalBuild(bool final)
{
    Monitor m(*this);
    m_endStep = final ? 15 : 18;
}

bool BuildEventConverter::Print(const LString& text)
{
    Monitor m(*this);
    // The back end ends its lines with CR or LF, and tags some; what a user
    // reads of a failure is the text.
    std::u16string line(text.GetString());
    for (char16_t& c : line)
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    while (!line.empty() && line.back() == u' ') line.pop_back();
    while (!line.empty() && line.front() == u' ') line.erase(0, 1);
    // Blank lines are not kept, so they cannot push useful text out of the last six.
    if (!line.empty()) {
        constexpr std::size_t kKept = 6;
        m_lastLines.push_back(line);
        if (m_lastLines.size() > kKept) m_lastLines.pop_front();
    }
    if (!m_state.SetStepFromMessage(text.GetString())) return false;
    Notify(LDvdmlMuxResult(m_state.step, 0, 0));
    return true;
}

void BuildEventConverter::Progress(int value)
{
    Monitor m(*this);
    m_state.SetProgress(value);
    Notify(m_state);
}

void BuildEventConverter::SetStep(int step)
{
    Monitor m(*this);
    if (m_state.SetStep(step)) Notify(m_state);
}

void BuildEventConverter::Finish(int code)
{
    Monitor m(*this);
    if (m_state.step == m_endStep) return;
    // The state holds the end step while observers are notified; Reset brings it back to step 2
    // only afterwards.
    m_state.step = m_endStep;
    m_state.progress = 0;
    LDvdmlMuxResult end(m_endStep, code, 0);
    if (code != 0) {
        std::u16string lines;
        // Joins the kept lines oldest first, with a newline between them but none in front: "a"
        // and "b" become "a\nb".
        for (const std::u16string& line : m_lastLines) lines += (lines.empty() ? u"" : u"\n") + line;
        end.message = LString(lines);
    }
    // Emptied on success too, so a later failure does not carry lines from this build.
    m_lastLines.clear();
    Notify(end);
    m_state.Reset();
}

LDvdmlMuxResult BuildEventConverter::State()
{
    Monitor m(*this);
    return m_state;
}

ILDvdmlMuxManager::~ILDvdmlMuxManager() = default;

} // namespace Varnis
