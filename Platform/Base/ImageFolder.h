#pragma once
// Where a disc-image build puts its disc. The build writes the disc into a
// work folder beside the image folder (so on the same file system) and the
// build server puts it in the image folder's place only once it is whole and
// checked: an earlier disc in the output folder stays byte for byte through
// a failed, stopped or killed build. The work folder is never a product:
// whoever ends a build removes it.
namespace Discaro {

inline constexpr char kImageFolderName[] = "VIDEO_TS";
inline constexpr char kImageWorkFolderName[] = "#VIDEO_TS";

} // namespace Discaro
