// The controller reaches the disc model only through its interfaces'
// virtual operations, so this library is compiled against the model's
// interface headers and never links the model.
#include "ILCommandController.h"

#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphComposite.h"
#include "SelectionCommands.h"

using Varnis::ILDvdStructManager;
using Varnis::ILGlyph;
using Varnis::ILGlyphComposite;
using Varnis::ILSelectedGlyphList;

CommandSelectGlyph::CommandSelectGlyph(ILCommandObservable& to, ILDvdStructManager& model, ILGlyph* target,
                                       const POINT& at)
    : ILAccessorCommand(to, ONE_SHOT), structure(model), glyph(target), point(at)
{ }

CommandSelectGlyph::~CommandSelectGlyph() = default;

void* CommandSelectGlyph::executeProcess()
{
    return structure.SelectGlyphAt(glyph, point);
}

CommandGetSelectedGlyphList::CommandGetSelectedGlyphList(ILCommandObservable& to, ILGlyphComposite* of)
    : ILAccessorCommand(to, ONE_SHOT), composite(of)
{ }

CommandGetSelectedGlyphList::~CommandGetSelectedGlyphList() = default;

void* CommandGetSelectedGlyphList::executeProcess()
{
    return composite ? composite->GetSelectedGlyphList() : nullptr;
}

// ---------------------------------------------------------------------------

ILCommandController::ILCommandController(ILTaskryManager& processors, ILDvdStructManager& model)
    : structure(model), manager(processors), taskry(&processors.getTaskry())
{ }

ILCommandController::ILCommandController(const ILCommandController& other)
    : structure(other.structure),
      manager(other.manager),
      // While the original records, its processor and observable are the
      // recording's; the copy takes the plain ones instead.
      observable(other.macro ? nullptr : other.observable),
      taskry(other.macro ? &other.manager.getTaskry() : other.taskry)
{ }

ILCommandController::~ILCommandController()
{
    recorder.setMacroCommand(nullptr);
    delete macro;
}

ILTaskryManager& ILCommandController::getTaskryManager() const
{
    return manager;
}

ILDvdStructManager& ILCommandController::getDvdStructManager() const
{
    return structure;
}

ILCommandObservable& ILCommandController::getCommandObservable() const
{
    // A package that never set one reports to its own observable rather
    // than through a null reference.
    if (observable) return *observable;
    return const_cast<ILCommandController*>(this)->getObservable();
}

void ILCommandController::setCommandObservable(ILCommandObservable* o)
{
    observable = o;
}

ILTaskry& ILCommandController::getTaskry()
{
    return *taskry;
}

void ILCommandController::setTaskry(ILTaskry* t)
{
    taskry = t;
}

void ILCommandController::BeginMacro()
{
    // The controller's own macro processor rather than the manager's shared
    // one: another controller's EndMacro must not take this recording away.
    taskry = &recorder;
    // Macros do not nest: the open recording is dropped, and its commands
    // with it, instead of being left behind.
    MacroCommand* abandoned = macro;
    macro = new MacroCommand(getCommandObservable());
    recorder.setMacroCommand(macro);
    delete abandoned;
    observable = &manager.getNullCommandObservable();
}

void ILCommandController::EndMacro()
{
    observable = &getObservable();
    taskry = &manager.getTaskry();
    MacroCommand* recorded = macro;
    macro = nullptr;
    // The macro processor must not keep a macro whose thread deletes it.
    recorder.setMacroCommand(nullptr);
    if (recorded) taskry->execute(recorded);
}

void ILCommandController::SelectGlyph(ILGlyph* glyph, const POINT& point)
{
    getTaskry().execute(new CommandSelectGlyph(getCommandObservable(), structure, glyph, point));
}

const ILSelectedGlyphList* ILCommandController::GetSelectedGlyphList(ILGlyphComposite* composite)
{
    return static_cast<const ILSelectedGlyphList*>(
        getTaskry().execute(new CommandGetSelectedGlyphList(getCommandObservable(), composite)));
}
