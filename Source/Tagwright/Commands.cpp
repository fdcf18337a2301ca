// Navigation commands. A command aimed at a glyph learns the glyph's element
// from the model, at once when it is already made or later, when the model
// hands it over; only the first element it learns counts.
#include "DvdmlElements.h"
#include "Keelform/ILDvdmlTagMixin.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphDvd.h"

namespace Varnis::Dvdml {

CMD::CMD() : TagElement(u"CMD")
{ }

CMD::CMD(ILDvdmlTagMixin* target) : TagElement(u"CMD")
{
    Bind(target);
}

CMD::CMD(ILGlyphButton* button) : TagElement(u"CMD")
{
    ILGlyph* linked = button ? button->GetJumpTarget() : nullptr;
    auto* target = dynamic_cast<ILDvdmlTagMixin*>(linked);
    if (target) Bind(target);
}

CMD::CMD(ILTagElement& target) : TagElement(u"CMD")
{
    if (target.GetTagName() == u"C") {
        TagElement& command = MakeCommand(u"CallSS");
        command.SetAttribute(u"CN", target.GetId());
        command.SetAttribute(u"MenuID", u"Root");
    } else if (target.GetTagName() == u"TTU") {
        MakeCommand(u"JumpVTS_TT").SetAttribute(u"VTS_TTN", target.GetId());
    }
}

CMD::CMD(CellCommand) : TagElement(u"CMD")
{
    MakeCommand(u"LinkSIns").SetAttribute(u"Instruction", u"TopPG");
}

CMD::~CMD() = default;

TagElement& CMD::MakeCommand(const char16_t* name)
{
    m_command = std::make_unique<TagElement>(name);
    return *m_command;
}

void CMD::Bind(ILDvdmlTagMixin* target)
{
    if (!target) return;
    const DvdmlId id = target->GetDvdmlId();
    if (id != 0) {
        SetDvdmlId(id);
    } else {
        NoteBoundGlyph(target);
        target->AddCommandTag(this);
    }
}

void CMD::SetDvdmlId(DvdmlId id)
{
    if (m_command || id == 0) return;
    ILTagElement* target = FromDvdmlId(id);
    if (auto* program = dynamic_cast<PG*>(target)) {
        if (TTU* title = program->GetTTU()) {
            TagElement& command = MakeCommand(u"JumpVTS_PTT");
            command.SetAttribute(u"PTTN", program->GetId());
            command.SetAttribute(u"VTS_TTN", title->GetId());
        } else {
            MakeCommand(u"LinkPGN").SetAttribute(u"PGN", program->GetId());
        }
    } else if (target->GetTagName() == u"PGCI_SRP") {
        MakeCommand(u"LinkPGCN").SetAttribute(u"PGCN", target->GetId());
    } else if (target->GetTagName() == u"TTU") {
        MakeCommand(u"JumpVTS_TT").SetAttribute(u"VTS_TTN", target->GetId());
    }
}

void CMD::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element && m_command) m_command->MakeTag(document, element);
}

FirstPlayCMD::FirstPlayCMD(ILGlyphDvd* disc, VTS& titleSet) : m_titleSet(titleSet)
{
    ILGlyph* start = disc ? disc->GetStartGlyph() : nullptr;
    Bind(dynamic_cast<ILDvdmlTagMixin*>(start));
}

void FirstPlayCMD::SetDvdmlId(DvdmlId id)
{
    if (m_command || id == 0) return;
    ILTagElement* target = FromDvdmlId(id);
    if (target->GetTagName() == u"TTU") {
        MakeCommand(u"JumpTT").SetAttribute(u"TTN", target->GetId());
    } else {
        TagElement& command = MakeCommand(u"JumpSS");
        command.SetAttribute(u"MenuID", u"Root");
        command.SetAttribute(u"VTSN", m_titleSet.GetId());
    }
}

void FirstPlayCMD::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // A disc without a start glyph (a project without menus has none), or
    // whose start glyph made no element, plays its first title: a first play
    // without a command leaves a player with nothing to show.
    if (!m_command) MakeCommand(u"JumpTT").SetAttribute(u"TTN", m_titleSet.GetVTSTT().GetFirstTTU().GetId());
    // The first title is known only once the whole tree is built.
    if (m_command->GetTagName() == u"JumpSS")
        m_command->SetAttribute(u"VTS_TTN", m_titleSet.GetVTSTT().GetFirstTTU().GetId());
    m_command->MakeTag(document, element);
}

VideoManagerMenuCMD::VideoManagerMenuCMD(VTS& titleSet) : m_titleSet(titleSet)
{ }

void VideoManagerMenuCMD::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    VTSTT& titles = m_titleSet.GetVTSTT();
    // Without a root menu the title menu starts the disc's first title
    // rather than jump into a menu that shows nothing.
    if (!titles.HasRootMenu()) {
        TagElement jump(u"JumpTT");
        jump.SetAttribute(u"TTN", titles.GetFirstTTU().GetId());
        jump.MakeTag(document, element);
        return;
    }
    TagElement jump(u"JumpSS");
    jump.SetAttribute(u"MenuID", u"Root");
    jump.SetAttribute(u"VTSN", m_titleSet.GetId());
    jump.SetAttribute(u"VTS_TTN", titles.GetFirstTTU().GetId());
    jump.MakeTag(document, element);
}

} // namespace Varnis::Dvdml
