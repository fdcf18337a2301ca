/*
 * Runs the project requests (new, open, save, save as) as commands, one at a time, each on its own
 * thread. A request waits for the previous command's end, sets or drops the project path, builds
 * the command and hands it to the processor through run. The command works on the shared model,
 * sends its result to the observers and then marks a shared state as finished. That state also
 * carries back the wish to drop the path, which the package acts on when it next waits or is asked
 * for the path. Cuts whose movies are missing are kept from a load so that a later save can write
 * them back.
 */
#include "Workara.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "Keelform/ILDvdStructManager.h"
#include "ProjectValues.h"
#include "Keelform/ILGlyph.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStillList.h"
#include "Pfsrc/SKThread.h"
#include "ProjectData.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Tapeforge/ILTapeforge.h"
#include "Utility/Exceptions.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LRegistry.h"
#include "Utility/LXmlFileReader.h"
#include "Utility/LXmlFileWriter.h"
#include "WorkaraSeams.h"

namespace Varnis {

namespace {

// Atomic because it can be set from one thread while a load reads it on the command's thread.
std::atomic<int> g_loadPause{2000};
constexpr unsigned long kWaitWithoutLimit = 0xFFFFFFFFul;

// Stops the tape-format converter for good before the model it converts
// for is emptied.
void StopTapeforge(ILTapeforge& tapeforge)
{
    // Abort comes first, so that the wait, which is given no limit, is for a converter already
    // told to end.
    tapeforge.Abort();
    tapeforge.WaitForCompletion(kWaitWithoutLimit);
}

} // namespace

// Answers the previous pause, so that a caller can put it back. Zero or a negative value makes the
// load skip the pause; a load that has already read the value is not affected.
int SetWorkaraLoadPause(int milliseconds)
{
    return g_loadPause.exchange(milliseconds);
}

// ---------------------------------------------------------------------------

LWorkaraCommandResult::LWorkaraCommandResult(const int& id)
    : commandId(id), result(WorkaraCommandResultId::UNKNOWN_ERROR), step(WorkaraCommandStepId::STARTING_STATE)
{ }

// The copy lists its fields by hand, as does the assignment below: a field added to the class must
// be added to both, or copies silently lose it.
LWorkaraCommandResult::LWorkaraCommandResult(const LWorkaraCommandResult& other)
    : LCommandResult(other), commandId(other.commandId), result(other.result), step(other.step),
      missingFiles(other.missingFiles)
{ }

LWorkaraCommandResult& LWorkaraCommandResult::operator=(const LWorkaraCommandResult& other)
{
    LCommandResult::operator=(other);
    commandId = other.commandId;
    result = other.result;
    step = other.step;
    missingFiles = other.missingFiles;
    return *this;
}

LWorkaraCommandResult::~LWorkaraCommandResult() = default;

const int& LWorkaraCommandResult::GetCommandId() const
{
    return commandId;
}

const int& LWorkaraCommandResult::GetResult() const
{
    return result;
}

const int& LWorkaraCommandResult::GetStep() const
{
    return step;
}

void LWorkaraCommandResult::SetResult(const int& value)
{
    result = value;
}

void LWorkaraCommandResult::SetStep(const int& value)
{
    step = value;
}

const std::vector<LString>& LWorkaraCommandResult::GetMissingFiles() const
{
    return missingFiles;
}

void LWorkaraCommandResult::SetMissingFiles(const std::vector<LString>& files)
{
    missingFiles = files;
}

ILWorkaraObservable::~ILWorkaraObservable() = default;

ILWorkara::ILWorkara(ILTaskryManager& processors, ILDvdStructManager& model) : ILCommandController(processors, model)
{ }

ILWorkara::ILWorkara(const ILWorkara& other) = default;

ILWorkara::~ILWorkara() = default;

// ---------------------------------------------------------------------------

void ClearModifiedFlags(ILDvdStructManager& structure, ILDvdThemeManager& themes)
{
    // These are the same five objects that IsModified asks, so a part added to one function
    // belongs in the other too. The three parts fetched through getters may be null and are then
    // skipped.
    if (ILGlyphCutList* board = structure.GetStoryBoard()) board->ClearModified();
    if (ILGlyphStillList* stills = structure.GetGlyphStillList()) stills->ClearModified();
    if (ILGlyphSlideShow* show = structure.GetGlyphSlideShow()) show->ClearModified();
    themes.ClearModified();
    structure.ClearModified();
}

// The state is a shared object rather than a member by value, because the command's thread still
// uses its lock and condition after the package may have deleted the command.
WorkaraCommand::WorkaraCommand(ILCommandObservable& to, ILDvdStructManager& structure, int commandId)
    : ILThreadedCommand(to, ONE_SHOT),
      m_structure(structure),
      m_result(commandId),
      m_state(std::make_shared<WorkaraCommandState>())
{ }

WorkaraCommand::~WorkaraCommand() = default;

CommandThread::CommandThread() : SKThread(SKThread::DEFAULT_STACK_SIZE)
{ }

void CommandThread::run()
{
    // No null test here: Bind must have been called before the thread is started.
    m_command->ProceedExecution();
}

// Only prepares the thread and remembers it; nothing runs until Finalize. Finalize therefore needs
// an Execute before it, since it uses m_thread untested.
void* WorkaraCommand::Execute()
{
    if (!m_spare) {
        m_thread = static_cast<SKThread*>(ILThreadedCommand::Execute());
        return m_thread;
    }
    // Bound before the thread is given away, because run goes straight through the bound command.
    // After release the spare pointer is empty, so a second Execute would take the branch above.
    m_spare->Bind(this);
    m_thread = m_spare.release();
    return m_thread;
}

void WorkaraCommand::Finalize()
{
    m_thread->start();
}

// The order is the contract with the package: do the work, publish dropPath, tell the observers,
// run afterReport, and only then set finished. The observers get a pointer to m_result inside this
// command, so the command must outlive the notification. A request that waits for this command
// must not be made from inside the notification, since finished is set only after it returns.
void* WorkaraCommand::ProceedExecution()
{
    // Held here: once finished is set the package may delete this command.
    const std::shared_ptr<WorkaraCommandState> state = m_state;
    void* result = executeProcess();
    {
        // Published before the observers hear of the result, so that a HasProjectPath call made in
        // answer to it already finds the path of a failed load dropped.
        std::lock_guard<std::mutex> hold(state->lock);
        state->dropPath = m_dropPath;
    }
    if (result) notifyObservers(result);
    afterReport();
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->finished = true;
    }
    // From the moment finished is set no member may be touched. The local state pointer keeps the
    // condition alive here even if the waiting package has already dropped its own pointer, and
    // result is returned only as a value.
    state->ended.notify_all();
    return result;
}

void* WorkaraCommand::executeProcess()
{
    // A process that throws would leave finished unset and the package waiting for ever, so each
    // process here turns its exceptions into a result code.
    process();
    return &m_result;
}

// ---------------------------------------------------------------------------

namespace {

// What the screens show of the kept cuts: the attributes and videos as the
// file had them.
std::vector<LMissingCut> MissingCutsOf(const KeptCuts& kept)
{
    std::vector<LMissingCut> cuts;
    for (const KeptCut& cut : kept) {
        LMissingCut missing;
        missing.position = static_cast<std::uint32_t>(cut.position);
        for (const auto& [name, value] : cut.attributes) {
            // Only the exact text of ON gives true, and any other value gives false. Without the
            // attribute the field keeps the default of LMissingCut.
            if (name == LString(u"chapter")) missing.chapter = value == LString(ProjectValues::ON);
            if (name == LString(u"caption_title")) missing.captionTitle = value;
        }
        // A cut may hold several videos, and each source attribute adds one file: two videos with
        // one source each give two entries for the one cut.
        for (const KeptAttributes& video : cut.videos)
            for (const auto& [name, value] : video)
                if (name == LString(u"source")) missing.files.push_back(value);
        cuts.push_back(std::move(missing));
    }
    return cuts;
}

} // namespace

CommandNewProject::CommandNewProject(ILCommandObservable& to, ILDvdStructManager& structure, ILDvdThemeManager& themes,
                                     ILTapeforge& tapeforge, std::shared_ptr<KeptCuts> kept,
                                     std::shared_ptr<MissingCutBoard> board)
    : WorkaraCommand(to, structure, WorkaraCommandId::NEW_PROJECT), m_themes(themes), m_tapeforge(tapeforge),
      m_kept(std::move(kept)), m_board(std::move(board))
{ }

void CommandNewProject::process()
{
    try {
        // The converter must have stopped before the next line empties the model it works for.
        StopTapeforge(m_tapeforge);
        m_structure.Clear();
        m_themes.Clear();
        // The list is emptied in place, not replaced, because the package and later commands share
        // this same object.
        m_kept->clear();
        m_board->Set({});
        // Comes after the emptying, so that flags raised by it do not make the new project count
        // as modified.
        ClearModifiedFlags(m_structure, m_themes);
        m_result.SetResult(WorkaraCommandResultId::SCCEEDED);
    } catch (...) {
        m_result.SetResult(WorkaraCommandResultId::INTERNAL_ERROR);
    }
}

CommandLoadProject::CommandLoadProject(ILCommandObservable& to, ILDvdStructManager& structure,
                                       ILDvdThemeManager& themes, ILTapeforge& tapeforge, ILReader* reader,
                                       std::shared_ptr<KeptCuts> kept, std::shared_ptr<MissingCutBoard> board)
    : WorkaraCommand(to, structure, WorkaraCommandId::LOAD_PROJECT),
      m_themes(themes),
      m_tapeforge(tapeforge),
      m_reader(reader),
      m_kept(std::move(kept)),
      m_board(std::move(board))
{
    // The request read the file to refuse a damaged one at once; the
    // command reads it again only when it has changed since.
    if (LXmlFileReader* document = m_reader->GetXmlFileReader())
        document->SetAside();
    else
        m_reader->Close();
}

CommandLoadProject::~CommandLoadProject()
{
    // The command owns the reader from the end of its constructor on. If the constructor throws,
    // this destructor does not run and LoadProject deletes the reader instead.
    delete m_reader;
}

void CommandLoadProject::read()
{
    // An open reads and writes some twenty settings, through several
    // settings objects of a few keys: the stores are looked at and the keys
    // found once for the whole open.
    const LRegistryRun settings;
    StopTapeforge(m_tapeforge);
    // The pause falls after the converter has stopped and before anything in the model is touched.
    if (const int pause = g_loadPause.load(); pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    LErrorFileList errors;
    // Held from before the emptying: the last project's stills, which it
    // hands to the still list's thread, are deleted there once this open
    // has reported (afterReport releases), not while it runs.
    if (ILGlyphStillList* stills = m_structure.GetGlyphStillList()) stills->HoldConversions();
    // The old project is given up before the file is opened, so a failing open leaves an empty
    // model, not the previous one.
    m_structure.Clear();
    m_themes.Clear();
    m_kept->clear();
    m_board->Set({});

    // Opened again on this thread, since the constructor set the document aside or closed the
    // reader.
    m_reader->Open();
    LXmlFileReader* document = m_reader->GetXmlFileReader();
    if (!document) throw IOException("CommandLoadProject::executeProcess");
    // Another root is read all the same: the searches then cover the
    // whole document.
    document->ReadStartElement(LString(u"DiscaroProject"));

    // The still loader and the cut loader share one error list, so missing files of both kinds end
    // up in the same result.
    GlyphStillListLoader stillLoader(m_reader, m_structure, errors);
    // The stills' copies are looked up while the menus and cuts load.
    std::shared_ptr<void> stillsAhead = stillLoader.LookAhead();
    DvdThemeInformationLoader(m_reader, m_themes).Load();
    DvdInformationLoader(m_reader, m_structure).Load();
    const bool hasMenus = GlyphDvdLoader(m_reader, m_structure.GetGlyphDvd()).Load();
    const bool hasCuts = GlyphCutListLoader(m_reader, m_structure, errors, m_kept.get()).Load();
    const bool hasStills = stillLoader.Load();
    stillsAhead.reset();
    GlyphSlideShowLoader(m_reader, m_structure).Load();
    if (hasMenus) {
        // The menus are built anew for the cuts and stills now in the model;
        // the second pass gives them the stored settings and texts.
        m_themes.GenerateMenu(m_themes.GetContentTitle());
        GlyphDvdLoader(m_reader, m_structure.GetGlyphDvd(), GlyphDvdLoader::Settings::Leave).Load();
    }
    m_reader->Close();
    // Must follow the loaders and the menu build, so that filling the model does not make a
    // freshly opened project count as modified.
    ClearModifiedFlags(m_structure, m_themes);
    m_structure.UpdateMpegMode();

    // The step follows from what the file held, and the first match wins. Menus with cuts or
    // stills give the DVD step; cuts and stills without menus give the still step; cuts alone give
    // the capture step. With menus alone, or with nothing, no branch matches and the step stays at
    // STARTING_STATE.
    if (hasMenus && (hasCuts || hasStills))
        m_result.SetStep(WorkaraCommandStepId::WRITING_DVD_STATE);
    else if (hasStills)
        m_result.SetStep(WorkaraCommandStepId::IMPORTING_STILL_STATE);
    else if (hasCuts)
        m_result.SetStep(WorkaraCommandStepId::CAPTURING_MOVIE_STATE);
    std::vector<LString> missing;
    for (std::uint32_t i = 0; i < errors.GetCount(); ++i) missing.push_back(errors.GetFilePath(i));
    m_result.SetMissingFiles(missing);
    m_board->Set(MissingCutsOf(*m_kept));
    // Missing linked files do not make the load fail: the model stays filled and the path is kept.
    // Only the result code and the file list tell of them.
    m_result.SetResult(errors.GetCount() > 0 ? WorkaraCommandResultId::LINKED_DATA_NOT_FOUND
                                             : WorkaraCommandResultId::SCCEEDED);
}

void CommandLoadProject::afterReport()
{
    // Runs after a failed load too, because process catches every exception. Otherwise conversions
    // held before the failure would stay held.
    if (ILGlyphStillList* stills = m_structure.GetGlyphStillList()) stills->ReleaseConversions();
}

// A successful read returns from inside the try, so everything after the handlers is the failure
// path. There the partial kept cuts are cleared and the path is marked to be dropped. That mark
// travels through the shared state to settle, after which SaveProject refuses for want of a path.
void CommandLoadProject::process()
{
    int result = WorkaraCommandResultId::INTERNAL_ERROR;
    // Handlers are tried from top to bottom, and one for a base class would also take its derived
    // exceptions. Keep the specific file errors ahead of FileErrorException.
    try {
        read();
        return;
    } catch (const FileOpenErrorException&) {
        result = WorkaraCommandResultId::LOCATION_NOT_FOUND;
    } catch (const FileReadErrorException&) {
        result = WorkaraCommandResultId::ILLEGAL_PROJECT_DATA_FORMAT;
    } catch (const FileErrorException&) {
        result = WorkaraCommandResultId::READ_ACCESS_DENIED;
    } catch (const IllegalStateException&) {
        result = WorkaraCommandResultId::PROJECT_DATA_READ_ERROR;
    } catch (...) { }
    // A failure while closing is swallowed, so that the result chosen for the first error stands.
    try {
        m_reader->Close();
    } catch (...) { }
    // Put back because read may have set a later step before it failed.
    m_result.SetStep(WorkaraCommandStepId::STARTING_STATE);
    m_result.SetResult(result);
    m_kept->clear();
    m_board->Set({});
    // The model holds only part of the file: a later SaveProject must not
    // put that part in place of the whole.
    m_dropPath = true;
}

CommandSaveProject::CommandSaveProject(ILCommandObservable& to, ILDvdStructManager& structure,
                                       ILDvdThemeManager& themes, ILWriter* writer,
                                       std::shared_ptr<const KeptCuts> kept)
    : WorkaraCommand(to, structure, WorkaraCommandId::SAVE_PROJECT), m_themes(themes), m_writer(writer),
      m_kept(std::move(kept))
{
    if (LXmlFileWriter* document = m_writer->GetXmlFileWriter()) document->Discard();
}

CommandSaveProject::~CommandSaveProject()
{
    // Owned in the same way as the load command's reader: save deletes the writer itself only when
    // the constructor throws.
    delete m_writer;
}

void CommandSaveProject::write()
{
    m_writer->Open();
    LXmlFileWriter* document = m_writer->GetXmlFileWriter();
    if (!document) throw IOException("CommandSaveProject::executeProcess");
    document->WriteStartElement(LString(u"DiscaroProject"));
    document->WriteAttributeString(LString(u"version"), LString(u"1.0"));

    DvdThemeInformationSaver(m_writer, m_themes).WriteStart();
    {
        // The visitor gets the kept cuts so that cuts with missing movies go back into the file
        // instead of vanishing at the next save. One visitor serves both the story board and the
        // trash, and it is destroyed before the stills are begun.
        SaveProjectVisitor visitor(m_writer, m_kept.get());
        if (ILGlyphCutList* board = m_structure.GetStoryBoard()) board->Accept(visitor);
        if (ILGlyphCutList* trash = m_structure.GetMovieTrash()) trash->Accept(visitor);
    }
    if (ILGlyphStillList* stills = m_structure.GetGlyphStillList()) {
        SaveProjectVisitor visitor(m_writer);
        stills->Accept(visitor);
    }
    if (ILGlyphSlideShow* show = m_structure.GetGlyphSlideShow()) {
        SaveProjectVisitor visitor(m_writer);
        show->Accept(visitor);
    }
    if (ILGlyphDvd* dvd = m_structure.GetGlyphDvd()) {
        SaveProjectVisitor visitor(m_writer);
        dvd->Accept(visitor);
    }
    DvdInformationSaver(m_writer, m_structure).WriteStart();
    // The one write: the file is replaced whole once it is complete on disk.
    m_writer->Close();
    // Cleared only once Close has succeeded. If anything above throws, the flags stay up and
    // IsModified still reports unsaved work.
    ClearModifiedFlags(m_structure, m_themes);
    m_result.SetResult(WorkaraCommandResultId::SCCEEDED);
}

void CommandSaveProject::process()
{
    // Used only when write throws, as a success sets its own result and returns. Unlike a failed
    // load, a failed save does not ask for the path to be dropped, so the user can try again with
    // the same one.
    int result = WorkaraCommandResultId::INTERNAL_ERROR;
    try {
        write();
        return;
    } catch (const DiskFullException&) {
        result = WorkaraCommandResultId::LOCATION_CAPACITY_FULL;
    } catch (const FileOpenErrorException&) {
        result = WorkaraCommandResultId::LOCATION_NOT_FOUND;
    } catch (const FileWriteErrorException&) {
        result = WorkaraCommandResultId::PROJECT_DATA_WRITE_ERROR;
    } catch (const FileErrorException&) {
        result = WorkaraCommandResultId::WRITE_ACCESS_DENIED;
    } catch (...) { }
    // Any part of the model that could not be written fails the save: a
    // file without it would lose the user's work at the next load.
    if (LXmlFileWriter* document = m_writer->GetXmlFileWriter()) document->Discard();
    m_result.SetResult(result);
}

// ---------------------------------------------------------------------------

Workara::Workara(ILTaskryManager& processors, ILDvdStructManager& model, ILDvdThemeManager& themes,
                 ILTapeforge& converter)
    : ILWorkara(processors, model), themeManager(themes), tapeforge(converter)
{
    // Done in the body, when the observable member has been constructed.
    setCommandObservable(&observable);
}

Workara::~Workara()
{
    // The running command holds references to this object's observable and shares its state, so it
    // must have ended before the members are destroyed.
    waitForCommand();
}

ILCommandObservable& Workara::getObservable()
{
    return observable;
}

void Workara::AddObserver(SKObserver* observer)
{
    observable.addObserver(observer);
}

void Workara::RemoveAllObservers()
{
    observable.deleteObservers();
}

// Path and name are kept as a pair. "/films/trip.qdp" gives the name "trip.qdp"; a path without a
// slash is its own name; a path that ends in a slash gives an empty name.
void Workara::setProjectPath(const LString& path)
{
    projectPath = path;
    // Only the separator divides: a name is what follows the last one.
    const std::u16string& text = path.str();
    const std::size_t slash = text.rfind(u'/');
    projectName = slash == std::u16string::npos ? path : LString(text.substr(slash + 1));
}

void Workara::dropProjectPath()
{
    projectPath.Erase();
    projectName.Erase();
}

void Workara::waitForCommand()
{
    finishCommand();
}

// With no command started, m_state is null: nothing is waited for and the answer is null.
// Afterwards the package holds neither command nor state, so calling it again is harmless.
std::unique_ptr<WorkaraCommand> Workara::finishCommand()
{
    if (m_state) {
        std::unique_lock<std::mutex> hold(m_state->lock);
        // The predicate lets a command that has already finished pass at once and sends a spurious
        // wake-up back to waiting.
        m_state->ended.wait(hold, [this] { return m_state->finished; });
    }
    // Must come before m_state is reset, because the wish to drop the path is stored there.
    settle();
    std::unique_ptr<WorkaraCommand> finished(m_command);
    m_command = nullptr;
    m_state.reset();
    return finished;
}

void Workara::settle()
{
    if (!m_state) return;
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (!m_state->dropPath) return;
    // Taken down once acted on, so that one failed load drops the path only once.
    m_state->dropPath = false;
    dropProjectPath();
}

// Takes ownership of the command: the caller must not delete it, even when this throws. A null
// answer means that no thread was started and that the command is not tracked here.
void* Workara::run(WorkaraCommand* command)
{
    // Copied before execute, so that the command itself need not be asked again afterwards.
    std::shared_ptr<WorkaraCommandState> state = command->State();
    // May hand over null, in which case the command makes its own thread in Execute.
    command->UseThread(std::move(m_spareThread));
    void* thread = nullptr;
    try {
        thread = getTaskry().execute(command);
    } catch (...) {
        delete command;
        throw;
    }
    // A recorded command belongs to its macro, which may never run: only a
    // command the plain processor started is waited for.
    if (thread) {
        m_command = command;
        m_state = std::move(state);
    }
    // Made while the command runs rather than when the next is asked for:
    // a made thread is waited for until it runs. Without one the next
    // command makes its own.
    try {
        m_spareThread = std::make_unique<CommandThread>();
    } catch (...) { }
    return thread;
}

void* Workara::NewProject()
{
    waitForCommand();
    // Follows the wait, and happens before the command exists, so the path is gone even if the
    // command cannot be made.
    dropProjectPath();
    WorkaraCommand* command = nullptr;
    try {
        command = new CommandNewProject(getCommandObservable(), getDvdStructManager(), themeManager, tapeforge, m_kept,
                                        m_board);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("Workara::NewProject");
    }
    return run(command);
}

void* Workara::LoadProject(const LString& path)
{
    // The last command goes (the last project's document with it) once the
    // open is under way on its own thread: freeing it need not hold the
    // open up. Nothing of it is shared with the open but counted values.
    const std::unique_ptr<WorkaraCommand> finished = finishCommand();
    // Set after the last command has been settled, because its wish to drop a path would otherwise
    // hit the new one. The path is visible while the open still runs; a failed open drops it
    // later.
    setProjectPath(path);
    try {
        WorkaraCommand* command = nullptr;
        try {
            auto* reader = new LXmlFileReader(path);
            try {
                command = new CommandLoadProject(getCommandObservable(), getDvdStructManager(), themeManager, tapeforge,
                                                 reader, m_kept, m_board);
            } catch (...) {
                // Reached only when the command was not fully built and so never became the
                // reader's owner. The call to run stands outside this block, which rules out a
                // second delete.
                delete reader;
                throw;
            }
        } catch (const std::bad_alloc&) {
            throw OutOfMemoryException("Workara::LoadProject");
        }
        return run(command);
    } catch (...) {
        // The previous path has already been replaced, so there is none to go back to. A following
        // SaveProject is refused until a path is set again.
        dropProjectPath();
        throw;
    }
}

void* Workara::SaveProject()
{
    // The wait also settles a failed load, so the test below sees the path as it stands after that
    // load.
    waitForCommand();
    if (projectPath.IsEmpty()) throw IllegalStateException("Workara::SaveProject");
    return save();
}

void* Workara::SaveProjectAs(const LString& path)
{
    waitForCommand();
    static const std::u16string extension = u".qdp";
    LString target = path;
    const std::u16string& text = target.str();
    // The ending is compared without regard to case. "trip" has the tail "trip" and becomes
    // "trip.qdp"; "trip.QDP" has the tail ".QDP" and stays as it is; "ab" is shorter than the
    // extension and becomes "ab.qdp".
    LString tail(text.size() >= extension.size() ? text.substr(text.size() - extension.size()) : std::u16string());
    if (text.size() < extension.size() || tail.CompareWithNoCase(LString(extension)) != 0)
        target.Append(extension.c_str());
    setProjectPath(target);
    return save();
}

// Writes to projectPath, so callers must have waited for the last command and made sure of a path.
// Only a save that cannot be started drops the path here; errors during the writing are reported
// in the command's result.
void* Workara::save()
{
    try {
        WorkaraCommand* command = nullptr;
        try {
            auto* writer = new LXmlFileWriter(projectPath);
            try {
                command = new CommandSaveProject(getCommandObservable(), getDvdStructManager(), themeManager, writer,
                                                 m_kept);
            } catch (...) {
                delete writer;
                throw;
            }
        } catch (const std::bad_alloc&) {
            throw OutOfMemoryException("Workara::SaveProject");
        }
        return run(command);
    } catch (...) {
        dropProjectPath();
        throw;
    }
}

std::vector<LMissingCut> Workara::GetMissingCuts()
{
    // The copy is made under the lock, since a running load may replace the list at the same
    // moment.
    std::lock_guard<std::mutex> hold(m_board->lock);
    return m_board->cuts;
}

bool Workara::IsModified()
{
    ILDvdStructManager& model = getDvdStructManager();
    if (themeManager.IsModified()) return true;
    if (ILGlyphCutList* board = model.GetStoryBoard(); board && board->IsModified()) return true;
    if (ILGlyphStillList* stills = model.GetGlyphStillList(); stills && stills->IsModified()) return true;
    if (ILGlyphSlideShow* show = model.GetGlyphSlideShow(); show && show->IsModified()) return true;
    return model.IsModified();
}

// Settles first, so that a name given up by a failed load is not answered. The reference is to a
// member that later requests change, so a caller that needs the text for longer should copy it.
const LString& Workara::GetProjectFileName()
{
    settle();
    return projectName;
}

const LString& Workara::GetProjectPath()
{
    settle();
    return projectPath;
}

bool Workara::HasProjectPath()
{
    settle();
    return !projectPath.IsEmpty();
}

// The caller owns the returned object. Running out of memory is answered with null, while other
// exceptions pass through.
ILWorkara* CreateWorkara(ILTaskryManager& taskry, ILDvdStructManager& structure, ILDvdThemeManager& themes,
                         ILTapeforge& tapeforge)
{
    try {
        return new Workara(taskry, structure, themes, tapeforge);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Varnis
