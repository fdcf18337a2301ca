#pragma once
// Module resources in the calling shape of the Windows resource functions.
// Every module (program or shared library) carries its resources as tables
// compiled from a bundle file in the repository (see Resources.cmake); the
// tables register themselves when the module is loaded. A module handle
// names one registered table; the main program's handle exists even when it
// has no bundle.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

#define RESOURCE_API __attribute__((visibility("default")))

struct HINSTANCE__;
struct HRSRC__;
typedef HINSTANCE__* HMODULE;
typedef HMODULE HINSTANCE;
typedef HRSRC__* HRSRC;
typedef void* HGLOBAL;

#define MAKEINTRESOURCEA(i) (reinterpret_cast<const char*>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#endif

// Null: the main program's module. A name: the registered module of that
// name (the bundle's module line), or null.
RESOURCE_API HMODULE GetModuleHandleA(const char* name);
// Names and types are integer ids (MAKEINTRESOURCEA) or texts; texts compare
// without regard to ASCII case, as the system's did.
RESOURCE_API HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
RESOURCE_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
RESOURCE_API void* LockResource(HGLOBAL data);
RESOURCE_API DWORD SizeofResource(HMODULE module, HRSRC resource);
// Copies at most size - 1 units of string-table entry id and a terminator;
// returns the units copied, 0 for a missing entry (buffer then "").
RESOURCE_API int LoadStringA(HMODULE module, UINT id, char* buffer, int size);
RESOURCE_API int LoadStringW(HMODULE module, UINT id, char16_t* buffer, int size);

// Texts and MAKEINTRESOURCEW ids; text names and types compare without regard
// to ASCII case.
RESOURCE_API HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type);
// The integer ids of a module's entries of one type (an RT_ value), in the
// bundle's order.
RESOURCE_API std::vector<unsigned> ResourceIds(HMODULE module, const char* type);

// Accelerator tables (ACCEL entries of a module's `accelerators` block).
struct HACCEL__;
typedef HACCEL__* HACCEL;
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
RESOURCE_API HACCEL LoadAcceleratorsW(HINSTANCE module, const char16_t* name);
// With a null or short buffer copies what fits; returns the entries copied,
// or with a null buffer the table's size.
RESOURCE_API int CopyAcceleratorTableW(HACCEL table, ACCEL* entries, int count);
RESOURCE_API BOOL DestroyAcceleratorTable(HACCEL table);

// Resource-only modules: <name>.so beside the program, its bundle's module
// named <name>. The flags are accepted and ignored (the module runs no code
// but its table's registration).
RESOURCE_API HMODULE LoadLibraryExW(const char16_t* name, HANDLE file, DWORD flags);
RESOURCE_API BOOL FreeLibrary(HMODULE module);

// No language setting exists yet: the locale of messages decides, as it does
// when the setting is unset (LC_ALL, else LC_MESSAGES, else LANG).
RESOURCE_API bool UserPrefersJapanese();
// String-table entry id in the user's language: a table keeps the Japanese
// variant of a text at id + japaneseOffset, and English stands in where it
// has none. At most 511 units (the texts' 512-unit buffers); empty when the
// entry is missing.
RESOURCE_API std::u16string LoadUserString(HMODULE module, UINT id, UINT japaneseOffset);

// Tables written by the resource compiler.
struct ResourceString {
    UINT id;
    const char* utf8;
};
struct ResourceData {
    const char* type; // integer id or text, as for FindResourceA
    const char* name;
    const unsigned char* bytes;
    DWORD size;
};
struct ResourceTable {
    const char* module;
    const ResourceString* strings;
    std::size_t stringCount;
    const ResourceData* data;
    std::size_t dataCount;
};
RESOURCE_API HMODULE RegisterResourceModule(const ResourceTable* table, bool mainProgram);
RESOURCE_API void UnregisterResourceModule(HMODULE module);
