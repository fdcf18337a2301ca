// The readers of what servers send (DIDL-Lite, SOAP answers, descriptions,
// class schemas, LastChange) against any bytes: no crash, no hang, a refused
// document leaves nothing behind, and every attribute value of a DIDL-Lite
// object belongs to an element the object holds.
#include "Tervaneuppc/HncAVServices.h"
#include "Tervaneuppc/HncInternal.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void CheckObject(const HncCDSBaseObject& object)
{
    for (const auto& [name, values] : object.Values()) {
        const std::size_t at = name.find(u'@');
        if (at == std::u16string::npos || at == 0) continue;
        unsigned elements = 0;
        object.GetNumberOfProperty(name.substr(0, at).c_str(), &elements);
        for (const HncCDSBaseObject::Value& value : values)
            if (value.element >= elements) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<HncCDSBaseObject> objects;
    if (Hnc::ParseDidl(bytes, objects) != HNC_OK) {
        if (!objects.empty()) std::abort();
    } else {
        for (const HncCDSBaseObject& object : objects) CheckObject(object);
    }

    std::map<std::string, std::string> out;
    if (Hnc::ReadSoapAnswer(200, bytes, "Browse", out) != HNC_OK && !out.empty()) std::abort();
    Hnc::ReadSoapAnswer(500, bytes, "Browse", out);

    Hnc::DeviceModel device;
    if (Hnc::ParseDescription(bytes, "http://127.0.0.1:1/d.xml", device) == HNC_OK && device.udn.empty()) std::abort();

    std::vector<Hnc::SchemaProperty> properties;
    if (Hnc::ParseSchema(bytes, properties) != HNC_OK && !properties.empty()) std::abort();

    HncLastChangeStateVariable change;
    change.Parse(Hnc::ToUtf16(bytes).c_str());
    return 0;
}
