#pragma once
// Fixed command lines of the tests (ffmpeg, ffprobe, sox, outside readers)
// run through the shell. Only a test's own literals and the paths of its
// temporary folders go into them.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace TestSupport {

// Runs the command with its output discarded; answers system()'s status.
inline int Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// The command's standard output, byte for byte; its errors go where the
// test's own go. status, when given, receives pclose()'s status (left as it
// was when the command cannot be started).
inline std::string Output(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out;
}

// The command's standard output, byte for byte; its errors are discarded.
// The discarding redirection comes last, so a "2>&1" ending the command is
// undone: a test that reads the errors uses Output(command + " 2>&1").
inline std::string Capture(const std::string& command)
{
    return Output(command + " 2>/dev/null");
}

// What ffmpeg reports while decoding the file's pictures and sound; empty
// when every frame decodes. One warning of the sound's is left out: ffmpeg's
// AC-3 parser dates a frame whose first header bytes close a PES packet by
// the next packet's stamp, then warns of a repeated time, though the file's
// stamps are right (its own program-stream muxer writes such files too).
inline std::string DecodeComplaints(const std::string& path)
{
    std::string out = Output("ffmpeg -nostdin -v error -i '" + path + "' -an -f null - 2>&1");
    const bool hasSound =
        !Output("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 '" + path + "'").empty();
    const std::string sound =
        hasSound ? Output("ffmpeg -nostdin -v error -i '" + path + "' -vn -sn -f null - 2>&1") : std::string();
    for (std::size_t at = 0; at < sound.size();) {
        std::size_t end = sound.find('\n', at);
        if (end == std::string::npos) end = sound.size();
        const std::string line = sound.substr(at, end - at);
        if (line.find("non monotonically increasing dts") == std::string::npos) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// Without the line ends and blanks a tool prints after its value.
inline std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

} // namespace TestSupport
