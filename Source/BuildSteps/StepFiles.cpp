/*
 * Reads step files into lines and gathers IFOML elements by qualified name. A lookup that finds
 * nothing gives an empty vector or null, and null is accepted as a parent, so calls can be chained
 * without checks in between.
 */
#include "StepFiles.h"

#include <fstream>

#include "Xml/XmlSupport.h"

namespace BuildSteps {

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Failed to open " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<xmlNode*> Children(xmlNode* parent, const char* name)
{
    // The nodes stay the document's own, so the tree must outlive this vector.
    std::vector<xmlNode*> out;
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && Discaro::Xml::QualifiedName(c) == name) out.push_back(c);
    return out;
}

xmlNode* Child(xmlNode* parent, const char* name)
{
    const std::vector<xmlNode*> all = Children(parent, name);
    return all.empty() ? nullptr : all.front();
}

std::vector<xmlNode*> MenuChains(xmlNode* table, const char* unit, const char* pgci)
{
    std::vector<xmlNode*> chains;
    // With language units of 2 and 3 chains, the second unit's first chain is entry 2, counted
    // from 0.
    for (xmlNode* languageUnit : Children(table, unit))
        for (xmlNode* chain : Children(languageUnit, pgci)) chains.push_back(chain);
    return chains;
}

} // namespace BuildSteps
