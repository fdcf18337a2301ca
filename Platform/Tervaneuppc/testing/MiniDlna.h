#pragma once
// minidlna as the real media server of the tests: started on loopback with
// its own port, folders and UDN inside the caller's private network, run in
// the foreground (-d) with its output in a log file, stopped by its pid
// (which makes it say bye-bye).
#include <string>
#include <sys/types.h>

namespace TervaneuppcTesting {

class MiniDlna {
public:
    // folder: where its configuration, database, log and media live.
    MiniDlna(std::string folder, unsigned port);
    ~MiniDlna();
    MiniDlna(const MiniDlna&) = delete;
    MiniDlna& operator=(const MiniDlna&) = delete;

    // The media folder, to fill before Start.
    std::string MediaFolder() const { return folder_ + "/media"; }
    // Starts the server and waits (up to timeoutSeconds) until its first scan
    // is complete and one Browse has been answered (the first count it gives
    // can still be off); false with the reason otherwise.
    bool Start(unsigned timeoutSeconds, std::string* reason);
    void Stop();
    bool Running() const { return pid_ > 0; }

    std::string Udn() const { return udn_; }
    std::string Location() const;
    std::string ControlUrl() const;
    std::string Log() const;

private:
    std::string folder_;
    unsigned port_;
    std::string udn_;
    pid_t pid_ = -1;
};

// Small real media files: count JPEG pictures named pic-NN.jpg (made once
// per call with ffmpeg). False when ffmpeg fails.
bool MakeJpegs(const std::string& folder, unsigned count);

// count hard links of one small picture (made in scratch) in folder, named
// pNNNNN.jpg: a large folder made in moments. False when it fails.
bool LinkJpegs(const std::string& scratch, const std::string& folder, unsigned count);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Ends a child the harness started (SIGTERM, SIGKILL after 5 s) and reaps
// it; *pid becomes -1.
void StopChild(pid_t* pid);

// A curl SOAP call on loopback (the independent judge); the raw answer.
std::string CurlSoap(const std::string& controlUrl, const std::string& serviceType, const std::string& action,
                     const std::string& arguments);

} // namespace TervaneuppcTesting
