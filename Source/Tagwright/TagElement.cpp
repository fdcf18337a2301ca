/*
 * Gives each element object a name, an ID and attributes, and turns them into nodes of a libxml2
 * document. An object takes its ID when constructed and gathers attributes in a sorted map;
 * MakeTag then goes through AppendElement, which hangs a node under the parent, fills it and
 * returns it for the children to use. DvdmlDomManager owns the node tree and touches the disk only
 * in Save. The ID counters are shared by the whole process, while the list of bound glyphs belongs
 * to the innermost open scope of a thread.
 */
#include "TagElement.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "Keelform/ILDvdmlTagMixin.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Xml/XmlSupport.h"

namespace Varnis::Dvdml {

namespace {

std::map<std::u16string, std::int32_t>& Counters()
{
    static std::map<std::u16string, std::int32_t> counters;
    return counters;
}

// The innermost open scope of this thread, or null outside a generation.
thread_local BoundGlyphScope* t_boundGlyphs = nullptr;

std::u16string& FailingElementName()
{
    static std::u16string name;
    return name;
}

std::u16string Ascii(const char* text)
{
    std::u16string out;
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9 and not U+FFE9.
    for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
    return out;
}

void LogCreateError(const char* where)
{
    const std::u16string line = Ascii(where) + u" DVDML Create Error\n";
    // The line is passed as an argument, not as the format, so a percent sign in it is printed as
    // it is.
    LDebugOut(u"%s", line.c_str());
    LFILE_LOG(u"%s", line.c_str());
}

} // namespace

TagElement::TagElement(const LString& name) : m_name(name), m_id(IDGenerator::GetID(name))
{ }

TagElement::~TagElement() = default;

void TagElement::SetAttribute(const LString& name, const LString& value)
{
    m_attributes[name.str()] = value.str();
}

void TagElement::SetAttribute(const char16_t* name, const LString& value)
{
    m_attributes[name] = value.str();
}

void TagElement::SetAttribute(const char16_t* name, const char16_t* value)
{
    m_attributes[name] = value;
}

std::u16string TagElement::GetAttribute(const char16_t* name) const
{
    const auto found = m_attributes.find(name);
    return found == m_attributes.end() ? std::u16string() : found->second;
}

void TagElement::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    AppendElement(document, parent);
}

xmlNode* TagElement::AppendElement(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = document.CreateElement(m_name);
    if (!element) return nullptr;
    if (!xmlAddChild(parent, element)) {
        // Not appended: the element is still ours to free, and its subtree
        // has nowhere to go.
        xmlFreeNode(element);
        return nullptr;
    }
    // ID is written first, then the map in its sorted order. No attribute named ID may be set on
    // the element, because xmlNewProp adds a property without looking for one of the same name.
    document.SetAttribute(element, u"ID", m_id.str());
    for (const auto& [name, value] : m_attributes) document.SetAttribute(element, name, value);
    return element;
}

void NoteBoundGlyph(ILDvdmlTagMixin* glyph)
{
    if (t_boundGlyphs) t_boundGlyphs->m_glyphs.push_back(glyph);
}

void ClearBoundGlyphs()
{
    if (!t_boundGlyphs) return;
    std::vector<ILDvdmlTagMixin*> glyphs;
    // The list is taken out before the loop, so a glyph noted while another is being cleared goes
    // into the scope's fresh list and does not disturb the iteration.
    glyphs.swap(t_boundGlyphs->m_glyphs);
    for (ILDvdmlTagMixin* glyph : glyphs) glyph->ClearCommandTags();
}

// Scopes nest: the previous one is remembered and becomes current again when this one ends, so
// they must end in reverse order on the thread that opened them.
BoundGlyphScope::BoundGlyphScope() : m_outer(t_boundGlyphs)
{
    t_boundGlyphs = this;
}

BoundGlyphScope::~BoundGlyphScope()
{
    // An exception leaving a destructor would end the program, so it is swallowed. The clearing
    // must come before the outer scope is restored, since ClearBoundGlyphs works on the current
    // scope.
    try {
        ClearBoundGlyphs();
    } catch (...) { }
    t_boundGlyphs = m_outer;
}

LString LabelOf(const ILTagElement& element)
{
    LString label(u"Label.");
    label.Append(element.GetId());
    return label;
}

void IDGenerator::ResetForTesting()
{
    Counters().clear();
}

// The counter holds the last number given out, not the next one. The first VOBS stores 0 and
// becomes VOBS.0; the second raises it to 1 and becomes VOBS.1.
LString IDGenerator::GetID(const LString& name)
{
    auto& counters = Counters();
    auto found = counters.find(name.str());
    std::int32_t number = 0;
    if (found == counters.end())
        counters.emplace(name.str(), 0);
    else
        number = ++found->second;
    std::u16string id = name.str();
    id.push_back(u'.');
    id += Ascii(std::to_string(number).c_str());
    return LString(id);
}

DvdmlDomManager::DvdmlDomManager()
{
    Discaro::Xml::Initialize();
    m_document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

DvdmlDomManager::~DvdmlDomManager()
{
    if (m_document) xmlFreeDoc(m_document);
}

xmlNode* DvdmlDomManager::CreateElement(const LString& name)
{
    if (!m_document) return nullptr;
    if (!FailingElementName().empty() && FailingElementName() == name.str()) return nullptr;
    std::string utf8;
    // The name must convert to UTF-8 and be a valid XML name, otherwise the result is null. The
    // new node has no parent yet, so the caller must attach it or free it.
    if (!Discaro::Xml::EncodeText(name.str(), utf8) || !Discaro::Xml::IsName(utf8)) return nullptr;
    return xmlNewDocNode(m_document, nullptr, reinterpret_cast<const xmlChar*>(utf8.c_str()), nullptr);
}

bool DvdmlDomManager::CreateDeclaration()
{
    return m_document != nullptr;
}

xmlNode* DvdmlDomManager::GetDocumentNode()
{
    // libxml2 lets a document stand in for a node, as the two structures begin with the same
    // fields; this way it can be passed as a parent.
    return reinterpret_cast<xmlNode*>(m_document);
}

void DvdmlDomManager::SetAttribute(xmlNode* element, const std::u16string& name, const std::u16string& value)
{
    std::string utf8Name;
    std::string utf8Value;
    if (!Discaro::Xml::EncodeText(name, utf8Name) || !Discaro::Xml::IsName(utf8Name))
        throw IllegalArgumentException("DvdmlDomManager::SetAttribute");
    if (!Discaro::Xml::EncodeText(value, utf8Value)) throw IllegalArgumentException("DvdmlDomManager::SetAttribute");
    // A plain attribute even for the namespace names: libxml2 then keeps the
    // order in which they are set.
    if (!xmlNewProp(element, reinterpret_cast<const xmlChar*>(utf8Name.c_str()),
                    reinterpret_cast<const xmlChar*>(utf8Value.c_str())))
        throw OutOfMemoryException("DvdmlDomManager::SetAttribute");
}

bool DvdmlDomManager::Save(const LString& path)
{
    if (!m_document || path.IsEmpty()) return false;
    std::string bytes;
    // The whole document is serialized in memory first, so a failure here leaves an existing file
    // untouched.
    if (!Discaro::Xml::Serialize(m_document, bytes)) return false;
    return Discaro::Xml::ReplaceFile(path.GetMBCSString(), bytes) == 0;
}

void DvdmlDomManager::SetFailingElementName(const std::u16string& name)
{
    FailingElementName() = name;
}

LString TimeCodeConverter::ToTimeCode(std::uint32_t frames) const
{
    // With system 1, 90061 frames are 3602 seconds and 11 frames, written 01:00:02:11. The hours
    // are not wrapped at 24.
    const std::uint32_t rate = m_system == 1 ? 25 : 30;
    const std::uint32_t seconds = frames / rate;
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32, seconds / 3600,
                  (seconds / 60) % 60, seconds % 60, frames % rate);
    return LString(Ascii(text));
}

LString MillisecondTimeCode(std::uint32_t milliseconds)
{
    char text[64];
    // 3723045 milliseconds come out as 01:02:03:45. The last field is padded to two digits only,
    // so 5 is written 05 and 500 stays 500.
    std::snprintf(text, sizeof text, "%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32, milliseconds / 3600000,
                  (milliseconds / 60000) % 60, (milliseconds / 1000) % 60, milliseconds % 1000);
    return LString(Ascii(text));
}

LString Decimal(std::int64_t value)
{
    return LString(Ascii(std::to_string(value).c_str()));
}

void ThrowIllegalState(const char* where, const char* text)
{
    // The log always gets the place; the optional text replaces it only in the exception.
    LogCreateError(where);
    throw IllegalStateException(text ? text : where);
}

void ThrowNoSuchElement(const char* where, const char* text)
{
    LogCreateError(where);
    throw NoSuchElementException(text ? text : where);
}

} // namespace Varnis::Dvdml
