#pragma once
// Base of the image toolkit's objects: a name text and a table of named,
// typed attributes (facts a file format finds in a picture, and the like).
#include <map>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

class TObject {
public:
    enum AttributeType {
        kBool = 1,
        kInt = 2,
        kUnsigned = 3,
        kDouble = 4,
        kString = 5,
        kItemIdList = 6,
    };

    TObject();
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject();
    virtual void Clear();

    HRESULT SetName(const char* text);
    const char* GetName() const { return m_name.c_str(); }

    bool SetAttribute(const char* name, int type, int size, const void* data);
    bool SetBool(const char* name, bool value);
    bool SetInt(const char* name, int value);
    bool SetUnsigned(const char* name, unsigned value);
    bool SetDouble(const char* name, double value);
    bool SetString(const char* name, const char* text);
    bool SetItemIdList(const char* name, const void* list);

    bool FindAttribute(const char* name, int* type, int* size, const void** data) const;
    int GetAttributeType(const char* name) const;
    int GetAttributeSize(const char* name) const;
    int GetAttributeCount() const { return static_cast<int>(m_attributes.size()); }

    bool GetBool(const char* name) const;
    int GetInt(const char* name) const;
    unsigned GetUnsigned(const char* name) const;
    double GetDouble(const char* name) const;
    // Numbers are formatted into a buffer of the calling thread, valid until
    // that thread's next such call.
    const char* GetString(const char* name) const;
    const void* GetItemIdList(const char* name) const;

    bool RemoveAttribute(const char* name);
    void RewindAttributes();
    const char* NextAttribute();
    void CopyAttributesTo(TObject& target);

private:
    struct Entry {
        int type;
        int size;
        // size bytes and one zero after them, so that a text entry set
        // without its terminator still reads as a text.
        std::vector<unsigned char> data;
    };
    const Entry* find(const char* name) const;

    // std::string orders by unsigned bytes, as strcmp does.
    std::map<std::string, Entry> m_attributes;
    std::map<std::string, Entry>::iterator m_cursor;
    std::string m_name;
};
