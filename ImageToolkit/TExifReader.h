#pragma once
// Camera facts of a JPEG's Exif header: shooting date, maker, model,
// description, ISO speed, exposure, aperture and orientation. Only an Exif
// segment directly after the start of the image is read; every offset and
// count is checked against the data, and a value that points outside it
// stays unset. The reader keeps no reference to the data.
#include <cstddef>

#include "TString.h"

class TExifReader {
public:
    explicit TExifReader(const char* path);
    TExifReader(const void* data, std::size_t length);
    virtual ~TExifReader();

    bool IsValid() const { return m_valid; }
    int GetOrientation() const { return m_orientation; }
    TString GetDateTime() const { return m_dateTime; }
    TString GetMaker() const { return m_maker; }
    TString GetModel() const { return m_model; }
    TString GetDescription() const { return m_description; }
    TString GetIso() const { return m_iso; }
    TString GetShutterSpeed() const { return m_shutterSpeed; }
    TString GetFNumber() const { return m_fNumber; }

    // "YYYY:MM:DD HH:MM:SS" as the user's short date and hours:minutes in
    // the user's LC_TIME; empty for an unset or unrepresentable date.
    static TString FormatDateTime(const char* text);

private:
    void parse(const unsigned char* data, std::size_t length);

    bool m_motorola = false;
    bool m_valid = false;
    int m_orientation = 0;
    TString m_dateTime;
    TString m_maker;
    TString m_model;
    TString m_description;
    TString m_iso;
    TString m_shutterSpeed;
    TString m_fNumber;
};
