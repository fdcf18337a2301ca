#pragma once
// One DIDL-Lite object (item or container) as the content directory sent it.
// Every value is kept under its name with its value index and the index of
// the element that carries it, so that an attribute of the second "res"
// answers as element 1 even when the first "res" lacks that attribute.
// Names are resolved by namespace, whatever prefixes the server chose:
// "dc:", "upnp:", "dlna:", "av:" (the maker's extension namespace, see
// kHncAvNamespace) and none for DIDL-Lite's own; "@id" is an attribute of
// the object, "res@size" an attribute of an element.
#include "HncTypes.h"

#include <map>
#include <vector>

// The maker's DIDL-Lite and description extension namespace.
inline constexpr char kHncAvNamespace[] = "urn:schemas-tervane-com:av";

class TERVANEUPPC_API HncCDSBaseObject {
public:
    enum HolderType { Item = 0, Container = 1 };

    HncCDSBaseObject() = default;
    virtual ~HncCDSBaseObject() = default;
    HncCDSBaseObject(const HncCDSBaseObject&) = default;
    HncCDSBaseObject& operator=(const HncCDSBaseObject&) = default;

    hncStatus GetPropertyValue(const char16_t* name, unsigned valueIndex, HncString* value) const;
    hncStatus GetNumberOfProperty(const char16_t* name, unsigned* count) const;
    hncStatus GetElementIndexByPropertyName(const char16_t* name, unsigned valueIndex, unsigned* elementIndex) const;

    // Building an object (the parser, and a caller that creates one).
    hncStatus SetHolderType(HolderType type);
    HolderType GetHolderType() const { return holder_; }
    // Appends a value of name carried by element elementIndex.
    hncStatus SetNewPropertyAndValue(const char16_t* name, const char16_t* value, unsigned elementIndex = 0);

    // Every name with its values and element indexes (for writing the
    // object out as DIDL-Lite).
    struct Value {
        std::u16string text;
        unsigned element;
    };
    const std::map<std::u16string, std::vector<Value>>& Values() const { return values_; }

private:
    HolderType holder_ = Item;
    std::map<std::u16string, std::vector<Value>> values_;
};
