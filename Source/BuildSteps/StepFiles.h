#pragma once
// The working files the build steps write and read, and the walk of the
// project's IFOML they share: a failed open is an exception naming the file.

#include <libxml/tree.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/NewFile.h"

namespace BuildSteps {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using StepFile = std::unique_ptr<std::FILE, FileCloser>;

inline StepFile CreateStepFile(const std::string& path)
{
    StepFile f(Discaro::FopenNew(path, "w"));
    if (!f) throw std::runtime_error("Cannot create file " + path);
    return f;
}

// The lines of a text file, a CR before each LF dropped.
std::vector<std::string> Lines(const std::string& path);

// The element children of parent named name (qualified), in document order;
// none for a null parent.
std::vector<xmlNode*> Children(xmlNode* parent, const char* name);
// The first of them, or null.
xmlNode* Child(xmlNode* parent, const char* name);

// The menu program chains of a PGCI unit table (VMGM_PGCI_UT, VTSM_PGCI_UT):
// those of every language unit, unit after unit. The steps number a menu
// domain's chains (pgcNN) in this one order.
std::vector<xmlNode*> MenuChains(xmlNode* table, const char* unit, const char* pgci);

} // namespace BuildSteps
