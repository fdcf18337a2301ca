#pragma once
// Shared inside the library only.
#include "BaseClasses.h"

#include <string>
#include <vector>

HRESULT MakePinEnumerator(std::vector<IPin*> pins, IEnumPins** out);
HRESULT MakeFilterEnumerator(std::vector<IBaseFilter*> filters, IEnumFilters** out);

// Copies a name into a fixed WCHAR array, cut to fit and terminated.
void CopyName(WCHAR* target, std::size_t capacity, const std::u16string& name);
