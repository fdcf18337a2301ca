// File sections: a duplicated descriptor and its protection. Views are
// page-aligned mappings remembered by their visible address.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "GdiSection.h"

namespace {

// The descriptor is the section's own duplicate, closed by CloseSection. The protection decides
// whether writes may reach the file.
struct Section {
    int fd = -1;
    DWORD protect = PAGE_READONLY;
};

// What mmap returned and its full length. Both can differ from the visible address and size, since
// a mapping starts on a page boundary.
struct View {
    void* base;
    std::size_t length;
};

// Handles come from a rising counter, so a closed handle's number is not given to a later section.
struct Sections {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, Section> sections;
    std::map<std::uintptr_t, View> views;
    std::uintptr_t next = 0x5ec0000;
};

Sections& state()
{
    static Sections* s = new Sections;
    return *s;
}

// Copies the entry out under the lock, so the caller does not hold a reference into the map; out
// is untouched when the handle is unknown.
bool find(HANDLE handle, Section& out)
{
    Sections& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.sections.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == s.sections.end()) return false;
    out = it->second;
    return true;
}

// A writable view of a read-only section is private: pixels may change in
// memory while the file stays as it is.
void* mapAt(const Section& sec, bool write, bool privateCopy, unsigned long long offset, std::size_t bytes, void** base,
            std::size_t* length)
{
    struct stat st { };
    if (fstat(sec.fd, &st) != 0) return nullptr;
    // Zero asks for everything from offset to the end. An offset at or past the end is refused
    // first, as the subtraction would give nothing or wrap.
    if (bytes == 0) {
        if (offset >= static_cast<unsigned long long>(st.st_size)) return nullptr;
        bytes = static_cast<std::size_t>(st.st_size - offset);
    }
    // A view may not reach past the end of the file: touching such pages
    // would raise SIGBUS instead of failing the call.
    if (offset + bytes > static_cast<unsigned long long>(st.st_size)) return nullptr;
    // Mappings must start at a multiple of the page size. With 4096-byte pages, offset 5000 is
    // mapped from 4096, 904 bytes are added to the length, and the returned pointer is 904 past
    // the base.
    long page = sysconf(_SC_PAGESIZE);
    unsigned long long aligned = offset - offset % static_cast<unsigned long long>(page);
    std::size_t delta = static_cast<std::size_t>(offset - aligned);
    int prot = PROT_READ | (write ? PROT_WRITE : 0);
    void* p =
        mmap(nullptr, bytes + delta, prot, privateCopy ? MAP_PRIVATE : MAP_SHARED, sec.fd, static_cast<off_t>(aligned));
    if (p == MAP_FAILED) return nullptr;
    *base = p;
    *length = bytes + delta;
    return static_cast<char*>(p) + delta;
}

} // namespace

namespace gdi {
// The view is not entered in the table, so UnmapViewOfFile does not know it: the owner must unmap
// base and length itself. Zero bytes is refused here, though mapAt would read it as the rest of
// the file.
std::uint8_t* mapSection(HANDLE handle, DWORD offset, std::size_t bytes, void** base, std::size_t* length)
{
    Section sec;
    if (!find(handle, sec) || bytes == 0) return nullptr;
    return static_cast<std::uint8_t*>(mapAt(sec, true, sec.protect != PAGE_READWRITE, offset, bytes, base, length));
}
} // namespace gdi

HANDLE CreateFileSection(int fd, DWORD protect)
{
    if (fd < 0 || (protect != PAGE_READONLY && protect != PAGE_READWRITE)) return nullptr;
    // The duplicate lets the caller close its own descriptor at once, and it is not inherited
    // across exec.
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    Sections& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::uintptr_t id = s.next;
    s.next += 4;
    s.sections[id] = Section{own, protect};
    return reinterpret_cast<HANDLE>(id);
}

// Views already mapped stay valid, since a mapping does not need its descriptor any more.
BOOL CloseSection(HANDLE handle)
{
    Sections& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.sections.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == s.sections.end()) return FALSE;
    close(it->second.fd);
    s.sections.erase(it);
    return TRUE;
}

void* MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes)
{
    Section sec;
    if (!find(handle, sec)) return nullptr;
    bool write = (access & FILE_MAP_WRITE) != 0;
    // These views are shared with the file, so writing needs a section that allows it; no private
    // copy is made instead.
    if (write && sec.protect != PAGE_READWRITE) return nullptr;
    unsigned long long offset = (static_cast<unsigned long long>(offsetHigh) << 32) | offsetLow;
    void* base = nullptr;
    std::size_t length = 0;
    void* view = mapAt(sec, write, false, offset, bytes, &base, &length);
    if (!view) return nullptr;
    Sections& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.views[reinterpret_cast<std::uintptr_t>(view)] = View{base, length};
    return view;
}

// Accepts just the address MapViewOfFile returned, not one further inside the view, and unmaps
// from the stored page-aligned base.
BOOL UnmapViewOfFile(const void* view)
{
    Sections& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.views.find(reinterpret_cast<std::uintptr_t>(view));
    if (it == s.views.end()) return FALSE;
    munmap(it->second.base, it->second.length);
    s.views.erase(it);
    return TRUE;
}
