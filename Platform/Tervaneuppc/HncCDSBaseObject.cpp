/*
 * Stores an object's property values and finds them again by name and by position in that name's
 * list, the order in which they were added.
 */
#include "HncCDSBaseObject.h"

hncStatus HncCDSBaseObject::GetPropertyValue(const char16_t* name, unsigned valueIndex, HncString* value) const
{
    if (!name || !value) return HNC_ERR_FAILED;
    auto it = values_.find(name);
    if (it == values_.end() || valueIndex >= it->second.size()) return HNC_ERR_FAILED;
    value->assign(it->second[valueIndex].text);
    return HNC_OK;
}

hncStatus HncCDSBaseObject::GetNumberOfProperty(const char16_t* name, unsigned* count) const
{
    if (!name || !count) return HNC_ERR_FAILED;
    // An unknown name is not an error here: the count is 0 with HNC_OK, so a caller can loop over
    // the count without a separate test.
    auto it = values_.find(name);
    *count = it == values_.end() ? 0u : static_cast<unsigned>(it->second.size());
    return HNC_OK;
}

hncStatus HncCDSBaseObject::GetElementIndexByPropertyName(const char16_t* name, unsigned valueIndex,
                                                         unsigned* elementIndex) const
{
    if (!name || !elementIndex) return HNC_ERR_FAILED;
    auto it = values_.find(name);
    if (it == values_.end() || valueIndex >= it->second.size()) return HNC_ERR_FAILED;
    *elementIndex = it->second[valueIndex].element;
    return HNC_OK;
}

hncStatus HncCDSBaseObject::SetHolderType(HolderType type)
{
    holder_ = type;
    return HNC_OK;
}

hncStatus HncCDSBaseObject::SetNewPropertyAndValue(const char16_t* name, const char16_t* value, unsigned elementIndex)
{
    if (!name || !*name || !value) return HNC_ERR_FAILED;
    // The first value creates the list. A "res@size" added first with elementIndex 1 gets value
    // index 0 but answers element 1.
    values_[name].push_back({value, elementIndex});
    return HNC_OK;
}
