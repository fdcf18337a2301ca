#pragma once
// The modules the class layer loads its strings, dialogs and menus from.
// Apart from Afx.h so that the value classes (CString::LoadString) reach
// them without the window and application classes.
#include "Mfc/AfxExport.h"
#include "Resource/Resource.h"

AFX_API HINSTANCE AfxGetResourceHandle();
AFX_API void AfxSetResourceHandle(HINSTANCE resources);
AFX_API HINSTANCE AfxGetInstanceHandle();
// The module holding a resource: the resource handle's, else the program's.
AFX_API HINSTANCE AfxFindResourceHandle(const char* name, const char* type);
