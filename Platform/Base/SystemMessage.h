/*
 * Looks up a fixed English sentence for a 32-bit system code in a table built into the program.
 * Small Win32 numbers and full HRESULTs share the one table, and a code is matched by its whole
 * value. The texts are string literals: they last as long as the program, and the caller must not
 * free them.
 */
#pragma once
// The message texts of the system codes our layers produce (Win32 error
// numbers and HRESULTs), as the message table of the system would give
// them: one sentence ending with a carriage return and a line feed. Codes
// that no layer of ours produces have no text (null).
#include <cstdint>

namespace Discaro {

// A signed HRESULT is passed as its unsigned bit pattern: -2147467259 becomes 0x80004005 and finds
// "Unspecified error". Callers must test for null before using the result, while code 0 does have
// a text.
inline const char16_t* SystemMessageText(std::uint32_t code)
{
    struct Entry {
        std::uint32_t code;
        const char16_t* text;
    };
    // An HRESULT that wraps a Win32 number is not unwrapped, so it needs a row of its own: 5 and
    // 0x80070005 both stand here with the same sentence, whereas 0x80070002 gives null although 2
    // is listed. A new text must keep the closing CR LF that the others carry.
    static constexpr Entry kTable[] = {
        {0, u"The operation completed successfully.\r\n"},
        {1, u"Incorrect function.\r\n"},
        {2, u"The system cannot find the file specified.\r\n"},
        {3, u"The system cannot find the path specified.\r\n"},
        {4, u"The system cannot open the file.\r\n"},
        {5, u"Access is denied.\r\n"},
        {6, u"The handle is invalid.\r\n"},
        {8, u"Not enough memory resources are available to process this command.\r\n"},
        {11, u"An attempt was made to load a program with an incorrect format.\r\n"},
        {13, u"The data is invalid.\r\n"},
        {14, u"Not enough memory resources are available to complete this operation.\r\n"},
        {19, u"The media is write protected.\r\n"},
        {21, u"The device is not ready.\r\n"},
        {23, u"Data error (cyclic redundancy check).\r\n"},
        {29, u"The system cannot write to the specified device.\r\n"},
        {30, u"The system cannot read from the specified device.\r\n"},
        {31, u"A device attached to the system is not functioning.\r\n"},
        {32, u"The process cannot access the file because it is being used by another process.\r\n"},
        {38, u"Reached the end of the file.\r\n"},
        {39, u"The disk is full.\r\n"},
        {50, u"The request is not supported.\r\n"},
        {80, u"The file exists.\r\n"},
        {87, u"The parameter is incorrect.\r\n"},
        {109, u"The pipe has been ended.\r\n"},
        {112, u"There is not enough space on the disk.\r\n"},
        {122, u"The data area passed to a system call is too small.\r\n"},
        {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
        {183, u"Cannot create a file when that file already exists.\r\n"},
        {995, u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
        {1460, u"This operation returned because the timeout period expired.\r\n"},
        {0x80004001u, u"Not implemented\r\n"},
        {0x80004002u, u"No such interface supported\r\n"},
        {0x80004003u, u"Invalid pointer\r\n"},
        {0x80004004u, u"Operation aborted\r\n"},
        {0x80004005u, u"Unspecified error\r\n"},
        {0x8000FFFFu, u"Catastrophic failure\r\n"},
        {0x80010108u, u"The object invoked has disconnected from its clients.\r\n"},
        {0x80040154u, u"Class not registered\r\n"},
        {0x80070005u, u"Access is denied.\r\n"},
        {0x80070006u, u"The handle is invalid.\r\n"},
        {0x8007000Eu, u"Not enough memory resources are available to complete this operation.\r\n"},
        {0x80070057u, u"The parameter is incorrect.\r\n"},
        {0x80080005u, u"Server execution failed\r\n"},
    };
    // The scan is linear and stops at the first match, so rows need not be sorted, but a second
    // row for the same code would never be reached.
    for (const Entry& e : kTable)
        if (e.code == code) return e.text;
    return nullptr;
}

} // namespace Discaro
