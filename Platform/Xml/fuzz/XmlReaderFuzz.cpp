// The XML set-up of the suite against any file: parsing never crashes or
// hangs, and no attribute read back is longer than the file that held it (a
// declared entity referenced many times would make it so).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Xml/XmlSupport.h"

using namespace Discaro::Xml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The parser reads a file by its path; an in-memory file stands in.
    static const int file = ::memfd_create("xml-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    if (file < 0 || ::ftruncate(file, 0) != 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    DocumentPtr document;
    if (ParseFile(path, document) != ParseResult::Ok) {
        if (document) std::abort(); // a refused file leaves no document
        return 0;
    }
    // Every element, in document order, without recursion.
    xmlNode* node = xmlDocGetRootElement(document.get());
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                std::string value;
                if (!GetAttribute(node, QualifiedName(attribute), value)) std::abort();
                if (value.size() > size) std::abort();
                (void)DecodeText(value.c_str());
            }
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    return 0;
}
