// The clipboard of this process and the movable blocks it holds.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "Controls.h"

namespace {

// A handle is the address of this header, so GlobalFree can pass it straight to free. bytes marks
// where the payload starts; the allocation runs past its declared length, and the alignment lets a
// caller store any ordinary type there.
struct Block {
    size_t size;
    alignas(std::max_align_t) unsigned char bytes[1];
};

struct Clipboard {
    std::mutex lock;
    DWORD openBy = 0; // the thread holding it open
    std::map<UINT, HGLOBAL> data;
};

// Allocated on first use and never deleted, so code that runs during static destruction can still
// reach it.
Clipboard& TheClipboard()
{
    static Clipboard* clipboard = new Clipboard;
    return *clipboard;
}

Block* BlockOf(HGLOBAL memory)
{
    return static_cast<Block*>(memory);
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes)
{
    // A request for 0 bytes still reserves one, while size records 0 and GlobalSize reports that.
    void* raw = std::malloc(offsetof(Block, bytes) + (bytes ? bytes : 1));
    if (!raw) return nullptr;
    auto* block = static_cast<Block*>(raw);
    block->size = bytes;
    if (flags & GMEM_ZEROINIT) std::memset(block->bytes, 0, bytes);
    return block;
}

void* GlobalLock(HGLOBAL memory)
{
    return memory ? BlockOf(memory)->bytes : nullptr;
}

BOOL GlobalUnlock(HGLOBAL)
{
    return FALSE; // no lock count is kept: the block never moves
}

size_t GlobalSize(HGLOBAL memory)
{
    return memory ? BlockOf(memory)->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::free(memory);
    return nullptr;
}

BOOL OpenClipboard(HWND)
{
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> held(c.lock);
    const DWORD me = GetCurrentThreadId();
    // The owning thread may open it again, but no count is kept: a single CloseClipboard ends its
    // hold.
    if (c.openBy && c.openBy != me) return FALSE;
    c.openBy = me;
    return TRUE;
}

BOOL CloseClipboard()
{
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> held(c.lock);
    if (c.openBy != GetCurrentThreadId()) return FALSE;
    c.openBy = 0;
    return TRUE;
}

BOOL EmptyClipboard()
{
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> held(c.lock);
    if (c.openBy != GetCurrentThreadId()) return FALSE;
    for (auto& [format, block] : c.data) GlobalFree(block);
    c.data.clear();
    return TRUE;
}

// On success the clipboard owns the block and the caller must not free it; on a null return the
// caller still owns it.
HANDLE SetClipboardData(UINT format, HANDLE data)
{
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> held(c.lock);
    if (c.openBy != GetCurrentThreadId() || !data) return nullptr;
    // emplace leaves an existing entry untouched, so a format set twice comes back with fresh
    // false and the old block is freed before its slot is reused.
    auto [it, fresh] = c.data.emplace(format, data);
    if (!fresh) {
        GlobalFree(it->second);
        it->second = data;
    }
    return data;
}

// The returned block stays the clipboard's: it lasts until the format is set again or
// EmptyClipboard runs.
HANDLE GetClipboardData(UINT format)
{
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> held(c.lock);
    if (c.openBy != GetCurrentThreadId()) return nullptr;
    auto it = c.data.find(format);
    return it == c.data.end() ? nullptr : it->second;
}

// Needs no open clipboard, just the lock.
BOOL IsClipboardFormatAvailable(UINT format)
{
    Clipboard& c = TheClipboard();
    std::lock_guard<std::mutex> held(c.lock);
    return c.data.count(format) != 0;
}

UINT RegisterClipboardFormatW(LPCWSTR name)
{
    // Formats share the process's atom table with registered messages.
    return RegisterWindowMessageW(name);
}
