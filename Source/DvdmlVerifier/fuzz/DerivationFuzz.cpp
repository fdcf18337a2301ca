// The IFOML derivation against any DVDML document, valid or not: it never
// crashes or hangs, and it gives either errors that name what they concern
// or an IFOML document rooted at DVD, never both and never neither. The
// schema is left out on purpose, so the derivation meets what it refuses.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DvdmlVerifier/IfomlDerivation.h"
#include "Xml/XmlSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Discaro::Xml::DocumentPtr dvdml(xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr,
                                                  nullptr, Discaro::Xml::kSafeParseOptions));
    if (!dvdml || xmlDocGetRootElement(dvdml.get()) == nullptr) return 0;
    const DvdmlVerifier::Derivation d = DvdmlVerifier::DeriveIfoml(dvdml.get());
    if (d.errors.empty() == !d.ifoml) std::abort();
    for (const DvdmlVerifier::Finding& f : d.errors)
        if (f.text.empty()) std::abort();
    if (d.ifoml) {
        const xmlNode* root = xmlDocGetRootElement(d.ifoml.get());
        if (root == nullptr || std::string(reinterpret_cast<const char*>(root->name)) != "DVD") std::abort();
    }
    return 0;
}
