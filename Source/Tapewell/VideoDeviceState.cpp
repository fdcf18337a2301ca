/*
 * Supplies the do-nothing defaults of a transport state: commands send nothing through the
 * controller and capture starts are refused, so a derived state overrides just what it acts on.
 */
#include "VideoDeviceState.h"

VideoDeviceState::~VideoDeviceState() = default;
void VideoDeviceState::Play(VideoDeviceController&)
{ }
void VideoDeviceState::Stop(VideoDeviceController&)
{ }
void VideoDeviceState::FastForward(VideoDeviceController&)
{ }
void VideoDeviceState::Rewind(VideoDeviceController&)
{ }
void VideoDeviceState::Pause(VideoDeviceController&)
{ }
void VideoDeviceState::StepForward(VideoDeviceController&)
{ }
void VideoDeviceState::StepReverse(VideoDeviceController&)
{ }
bool VideoDeviceState::StartCaptureTpx(bool, VideoDeviceController&, VideoReceive*)
{
    return false;
}
bool VideoDeviceState::StartCapture(bool, bool, VideoDeviceController&, VideoReceive*, bool)
{
    // False with the receive object's Start never called, so no files are begun.
    return false;
}
void VideoDeviceState::StopCaptureTpx(VideoReceive*)
{ }
// The receive object's StopCapture is not called; a state that must end a capture overrides this.
void VideoDeviceState::StopCapture(VideoReceive*)
{ }
