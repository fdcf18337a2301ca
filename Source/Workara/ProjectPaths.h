#pragma once
// The attributes of the project file that hold file paths (each written as
// the model holds the path), by element; no other attribute holds one.
// Readers that only want a project's files (the clean-up tool) take them
// from here.
namespace Varnis::ProjectPaths {

struct PathAttribute {
    const char* element;
    const char* attribute;
};

inline constexpr PathAttribute kPathAttributes[] = {
    {"Menu", "active_bgm_path"}, // the menu's active background music
    {"Video", "source"},
    {"Still", "original_source"},
    {"Still", "copy_file"},
    {"SlideShowInformation", "bgm_name"},
};

// The project file's extension, as the programs write and search it.
inline constexpr char kProjectExtension[] = ".qdp";

} // namespace Varnis::ProjectPaths
