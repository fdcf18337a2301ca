#pragma once
// The filter modules that lie beside the camcorder plug-ins and that their
// graphs load by file name: "dvstamp.ax" passes the camcorder's interleaved
// DV stream on unchanged; "nullrnd.ax" takes any stream and discards it;
// "tmadtn.ax" decodes MPEG audio to PCM for a preview's sound.
#include "Com/Guid.h"

inline constexpr CLSID CLSID_DvStamper = Discaro::Com::MakeGuid("BF751540-DE93-4E94-B6C9-908B163318BE");
inline constexpr CLSID CLSID_NullRendererModule = Discaro::Com::MakeGuid("DC837B33-6EA4-467A-94CE-29AB4023D5F5");
inline constexpr CLSID CLSID_PreviewAudioDecoder = Discaro::Com::MakeGuid("08091097-9634-4D6B-BE98-75FEEE60729E");
