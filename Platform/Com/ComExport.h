#pragma once
// Visibility of the component layer. The layer is one shared library per
// process (one class table); what it exports is marked COM_API. Interfaces
// that cross module boundaries carry DISCARO_COM_INTERFACE so that their
// type information is one symbol for every module, and dynamic_cast or catch
// agree across dlopen.
#define COM_API __attribute__((visibility("default")))
#define DISCARO_COM_INTERFACE __attribute__((visibility("default")))

// The calling-convention spellings of the interface declarations; there is
// one convention here.
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define STDAPI extern "C" HRESULT
#endif
