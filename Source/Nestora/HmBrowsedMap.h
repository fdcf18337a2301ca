#pragma once
// The objects of one server that have been browsed, by "@id" (exact,
// case-sensitive). The map deletes its objects in DeleteContent and
// DeleteAllContents; destroying the map only drops its entries. Its lock
// comes before any object's lock.
#include "HmTypes.h"

#include <map>
#include <mutex>
#include <string>

class CHmContentBaseObject;

class NESTORA_API CHmBrowsedMap {
public:
    CHmBrowsedMap() = default;
    ~CHmBrowsedMap() = default;
    CHmBrowsedMap(const CHmBrowsedMap&) = delete;
    CHmBrowsedMap& operator=(const CHmBrowsedMap&) = delete;

    // 0, the map then owns the object; 3 when the id is present.
    int AddContent(const char16_t* id, CHmContentBaseObject* object);
    // 0; 2 when absent (out unchanged).
    int FindContent(const char16_t* id, CHmContentBaseObject** out);
    // The object of the id takes the source's data (pointers stay valid);
    // 0; 100 when absent.
    int ReplaceContent(const char16_t* id, const CHmContentBaseObject* source);
    // 0; 2 when absent.
    int DeleteContent(const char16_t* id);
    int DeleteAllContents();

private:
    // What the map does with the objects it keeps, whose class it knows only
    // by name: the objects' own unit (HmContentBaseObject.cpp) answers.
    static void Drop(CHmContentBaseObject* object);
    static void Copy(CHmContentBaseObject& target, const CHmContentBaseObject& source);

    std::recursive_mutex lock_;
    std::map<std::u16string, CHmContentBaseObject*> objects_;
};
