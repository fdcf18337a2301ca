#pragma once
// The translator from an IFOML document to the multiplexer's field calls:
// every element name maps to a method that either feeds one value from the
// element's attributes or sizes collections and matches the elements below
// it in IFO file order. Elements without a method are passed over.
//
// Results: S_OK goes on; a negative result ends every enclosing walk; a
// positive one (S_FALSE: something expected was missing) ends only the walk
// that sees it.
#include <map>
#include <memory>
#include <string>

#include "Base/WinTypes.h"
#include "Orbisant/cdvdbaseclasses.h"
#include "Orbisant/TemplateMatchTarget.h"
#include "Xml/XmlNode.h"

class TemplateMatchMethodTable;

class TemplateMatchMethod {
public:
    virtual ~TemplateMatchMethod();
    virtual HRESULT Apply(const Discaro::Xml::Node& node, TemplateMatchMethodTable& table) = 0;
};

class TemplateMatchMethodTable {
public:
    explicit TemplateMatchMethodTable(TemplateMatchTarget& muxer);
    ~TemplateMatchMethodTable();
    TemplateMatchMethodTable(const TemplateMatchMethodTable&) = delete;
    TemplateMatchMethodTable& operator=(const TemplateMatchMethodTable&) = delete;

    // How many names hold a method (for the tests of the table itself).
    std::size_t Size() const { return m_methods.size(); }
    // How many registrations the constructor made.
    int Registrations() const { return m_registrations; }

    HRESULT MatchNodes(const std::string& pattern, const Discaro::Xml::Node& context);
    HRESULT MatchNode(const Discaro::Xml::Node& node);
    HRESULT CallMethod(const std::u16string& name, const Discaro::Xml::Node& node);

    HRESULT SetHexFromValue(const Discaro::Xml::Node& node);
    HRESULT SetUnresolvedHexFromValue(const Discaro::Xml::Node& node);
    HRESULT SetTextFromValue(const Discaro::Xml::Node& node);
    HRESULT SetHexFromStart(const Discaro::Xml::Node& node);
    HRESULT SetHintFromHint(const Discaro::Xml::Node& node);
    HRESULT SetHintFromPath(const Discaro::Xml::Node& node, const std::string& pattern);
    HRESULT SetArraySizeToOne(Orbisant::DVDFieldId id);
    HRESULT SetArraySizeFromCount(const Discaro::Xml::Node& node, Orbisant::DVDFieldId id, const std::string& pattern);
    bool HasNodes(const Discaro::Xml::Node& node, const std::string& pattern);
    HRESULT SetCmdFromNode(const Discaro::Xml::Node& node);
    HRESULT NotImplemented();
    int CountPgcnForTtu(const Discaro::Xml::Node& node);
    HRESULT SetArraySizeFromTtu(const Discaro::Xml::Node& node, Orbisant::DVDFieldId id);

    TemplateMatchTarget& Muxer() { return m_muxer; }

private:
    enum class Target { Hex, UnresolvedHex, Text, Hint };
    HRESULT SetFromSelection(const Discaro::Xml::Node& node, const std::string& pattern, Target target);
    void Register(const char16_t* name, std::unique_ptr<TemplateMatchMethod> method);

    TemplateMatchTarget& m_muxer;
    std::map<std::u16string, std::unique_ptr<TemplateMatchMethod>> m_methods;
    int m_registrations = 0;
};

// An element's attribute as text: S_OK, S_FALSE (absent: out emptied) or
// E_FAIL when node is not an element.
HRESULT GetAttributeText(const Discaro::Xml::Node& node, const std::u16string& name, std::u16string& out);

// A hint's text as a number: leading blanks and a sign, then digits up to
// the first non-digit; no digits read as 0.
int HintNumber(const std::string& text);
