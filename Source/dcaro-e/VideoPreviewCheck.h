#pragma once
// The start-up's video-playback check.

namespace Varnis {

// Passes when the test movie ("TestMoviePath", General) renders through
// the media layer's automatic graph building, with the MPEG video decoder
// and the overlay-forcing renderer in the graph, to the renderer. A media
// layer without the video renderer has nothing to test, and the check
// passes, as on systems before the playback path existed.
bool CheckVideoPreview();

} // namespace Varnis
