#pragma once
// Runs libdvdread over a folder of IFO files, with its diagnostics caught:
// the reader prints every failed sanity check of a table on stderr.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

namespace IfoTest {

// Runs body with stdout and stderr sent to a file; returns what was printed.
inline std::string CaptureOutput(const std::string& scratch, const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    std::string text;
    if (FILE* in = std::fopen(scratch.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
        std::fclose(in);
    }
    return text;
}

// The reader's log, which carries its check failures.
inline void CollectLog(void* text, dvd_logger_level_t, const char* format, va_list args)
{
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    static_cast<std::string*>(text)->append(line).append("\n");
}

// Opens the folder and the IFO of one title set (0: the video manager);
// everything the reader printed or logged lands in diagnostics.
struct DvdRead {
    DvdRead(const std::string& folder, int title, const std::string& scratch)
    {
        static const dvd_logger_cb logger{CollectLog};
        diagnostics = CaptureOutput(scratch, [&] {
            dvd = DVDOpen2(&log, &logger, folder.c_str());
            if (dvd != nullptr) ifo = ifoOpen(dvd, title);
        });
        diagnostics += log;
    }
    ~DvdRead()
    {
        if (ifo != nullptr) ifoClose(ifo);
        if (dvd != nullptr) DVDClose(dvd);
    }
    DvdRead(const DvdRead&) = delete;
    DvdRead& operator=(const DvdRead&) = delete;

    dvd_reader_t* dvd = nullptr;
    ifo_handle_t* ifo = nullptr;
    std::string log;
    std::string diagnostics;
};

// A failed value check or zero check of the reader.
inline bool HasCheckFailure(const std::string& diagnostics)
{
    return diagnostics.find("CHECK_VALUE") != std::string::npos || diagnostics.find("Zero check") != std::string::npos;
}

} // namespace IfoTest
