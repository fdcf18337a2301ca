#pragma once
// The base of every DVDML element object, the ID counters and the document
// the elements are written into.
//
// An element's ID ("PGCI.3") is fixed when the object is constructed, from a
// counter per element name that lives as long as the library and is never
// reset, so two documents of one process never share an ID. Attributes are
// written after ID in ordinal order of their UTF-16 code units, whatever
// order they were set in.
#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Keelform/DvdmlId.h"
#include "Keelform/ILGlyphFwd.h"
#include "Utility/LString.h"

namespace Varnis::Dvdml {

class DvdmlDomManager;

class ILTagElement {
public:
    virtual const LString& GetTagName() const = 0;
    virtual const LString& GetId() const = 0;
    virtual ~ILTagElement() = default;
};

class TagElement : public ILTagElement {
public:
    explicit TagElement(const LString& name);
    TagElement(const TagElement&) = delete;
    TagElement& operator=(const TagElement&) = delete;
    ~TagElement() override;

    const LString& GetTagName() const override { return m_name; }
    const LString& GetId() const override { return m_id; }

    // Replaces the value of an attribute that is set already.
    void SetAttribute(const LString& name, const LString& value);
    void SetAttribute(const char16_t* name, const LString& value);
    void SetAttribute(const char16_t* name, const char16_t* value);
    // The attribute's value, empty when it is not set.
    std::u16string GetAttribute(const char16_t* name) const;

    // Writes this element and its subtree as the last child of parent.
    virtual void MakeTag(DvdmlDomManager& document, xmlNode* parent);
    // Writes this element alone; null (nothing written) when the document
    // cannot make it, and then the caller writes no children either.
    xmlNode* AppendElement(DvdmlDomManager& document, xmlNode* parent);

    // The value the model keeps for a glyph this element stands for.
    DvdmlId AsDvdmlId() { return reinterpret_cast<DvdmlId>(static_cast<ILTagElement*>(this)); }
    static ILTagElement* FromDvdmlId(DvdmlId id) { return reinterpret_cast<ILTagElement*>(id); }

private:
    LString m_name;
    LString m_id;
    std::map<std::u16string, std::u16string> m_attributes;
};

// The glyphs this generation gave an element to, or left a command or a
// button neighbour waiting on. The clearing pass after a generation walks
// the disc, the story board, the still list and the slide show; a glyph
// outside them (a cut of the movie trash that a button still leads to)
// would otherwise keep a registration of, or the id of, a destroyed
// element, to be used when a later generation reaches it.
//
// The list belongs to one generation on one thread (BoundGlyphScope):
// elements made outside a generation note nothing, and a generation clears
// neither another thread's glyphs nor glyphs that are long gone.
void NoteBoundGlyph(ILDvdmlTagMixin* glyph);
// Every glyph noted in the current scope forgets its element and
// registrations; the list empties.
void ClearBoundGlyphs();

class BoundGlyphScope {
public:
    BoundGlyphScope();
    BoundGlyphScope(const BoundGlyphScope&) = delete;
    BoundGlyphScope& operator=(const BoundGlyphScope&) = delete;
    // Clears what is still noted.
    ~BoundGlyphScope();

private:
    friend void NoteBoundGlyph(ILDvdmlTagMixin* glyph);
    friend void ClearBoundGlyphs();
    std::vector<ILDvdmlTagMixin*> m_glyphs;
    BoundGlyphScope* m_outer;
};

// "Label." followed by the element's ID.
LString LabelOf(const ILTagElement& element);

class IDGenerator {
public:
    virtual ~IDGenerator() = default;
    // "<name>.<n>": n is 0 for the first element of the name in the process.
    static LString GetID(const LString& name);
    // For test programs whose cases share a process: every name counts from
    // 0 again.
    static void ResetForTesting();
};

// One DVDML document under construction. The document is written only by
// Save, whole, through an atomic replace of the file at the path.
class DvdmlDomManager {
public:
    DvdmlDomManager();
    DvdmlDomManager(const DvdmlDomManager&) = delete;
    DvdmlDomManager& operator=(const DvdmlDomManager&) = delete;
    virtual ~DvdmlDomManager();

    // Null when the element cannot be made.
    xmlNode* CreateElement(const LString& name);
    // The declaration carries the version alone and is written by Save;
    // false when there is no document.
    bool CreateDeclaration();
    xmlNode* GetDocumentNode();
    // Throws when a name or value cannot be carried by an XML document.
    void SetAttribute(xmlNode* element, const std::u16string& name, const std::u16string& value);
    bool Save(const LString& path);

    // Test seam: elements of this name cannot be made (empty: all can).
    static void SetFailingElementName(const std::u16string& name);

private:
    xmlDoc* m_document = nullptr;
};

// Frame counts as "hh:mm:ss:ff" at 25 frames a second for system 1 (PAL)
// and 30 for every other value.
class TimeCodeConverter {
public:
    explicit TimeCodeConverter(std::int32_t system) : m_system(system) { }
    LString ToTimeCode(std::uint32_t frames) const;

private:
    std::int32_t m_system;
};

// Milliseconds as "hh:mm:ss:mmm" (the last field has two or three digits).
LString MillisecondTimeCode(std::uint32_t milliseconds);

LString Decimal(std::int64_t value);

// Logs "<where> DVDML Create Error\n" to the debug output and the
// application log, then throws.
[[noreturn]] void ThrowIllegalState(const char* where, const char* text = nullptr);
[[noreturn]] void ThrowNoSuchElement(const char* where, const char* text = nullptr);

} // namespace Varnis::Dvdml
