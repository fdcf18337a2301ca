#pragma once
// The base of every transport state class of both tape families. A state
// only sends commands through the controller; the device's transport context
// replaces the current state when the plug-in reports a new one. The DV
// states use StartCapture/StopCapture, the Tapex states the Tpx pair.
class VideoDeviceController;
class VideoReceive;

class VideoDeviceState {
public:
    virtual ~VideoDeviceState();
    virtual void Play(VideoDeviceController& controller);
    virtual void Stop(VideoDeviceController& controller);
    virtual void FastForward(VideoDeviceController& controller);
    virtual void Rewind(VideoDeviceController& controller);
    virtual void Pause(VideoDeviceController& controller);
    virtual void StepForward(VideoDeviceController& controller);
    virtual void StepReverse(VideoDeviceController& controller);
    virtual bool StartCaptureTpx(bool automatic, VideoDeviceController& controller, VideoReceive* receive);
    virtual bool StartCapture(bool automatic, bool second, VideoDeviceController& controller, VideoReceive* receive,
                              bool acceptUnknown);
    virtual void StopCaptureTpx(VideoReceive* receive);
    virtual void StopCapture(VideoReceive* receive);
    virtual int GetStateId() = 0;
};
