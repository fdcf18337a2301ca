#pragma once
// Picture files for the format tests: made once per test program by the
// outside tools (ImageMagick, exiftool, libtiff's and libjpeg's programs),
// which also judge what the toolkit writes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ImageToolkit/TImage.h"

namespace PictureFiles {

// The folder shared by every test of the program, made on first use.
const std::string& Folder();
std::string Path(const std::string& name);

// Runs a command through the shell (test code only); its exit status.
int RunTool(const std::string& command);
// Its standard output, trailing newline removed.
std::string Output(const std::string& command);
// Quoted for the shell.
std::string Q(const std::string& path);

// Makes the file once with the command, which names it as {}.
const std::string& Make(const std::string& name, const std::string& command);

std::string Slurp(const std::string& path);

// Pixels of a picture, top row first, as rgb bytes (or rgba for 32 bits).
std::vector<unsigned char> TopDownRgb(TImage& picture);
// Pixels of a file decoded by ImageMagick, as "rgb" or "rgba" bytes.
std::vector<unsigned char> MagickPixels(const std::string& path, const char* map = "rgb");

// Opens the file with a new object of the format class and reads it.
template <class Format>
std::unique_ptr<Format> ReadAs(const std::string& path, HRESULT* result = nullptr)
{
    auto picture = std::make_unique<Format>();
    picture->Open(path.c_str(), TImage::kSourceFile, 0, 0);
    HRESULT hr = picture->Read(0);
    if (result) *result = hr;
    return picture;
}

} // namespace PictureFiles
