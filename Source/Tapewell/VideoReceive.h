#pragma once
// What a transport state needs of a device's receive object: start a capture
// into files and stop it.
class VideoReceive {
public:
    virtual ~VideoReceive();
    // Configures the plug-in for the capture and starts it; true when the
    // plug-in accepted the start.
    virtual bool Start(bool automatic, bool dateStop) = 0;
    virtual void StopCapture() = 0;
};
