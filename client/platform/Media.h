#pragma once
// Media devices: cameras and microphones with their settings and permission status.
//
// A device reports its permission status as a StatusEvent::STATUS with the code
// "Camera.Unmuted" / "Microphone.Unmuted" when access is granted and "Camera.Muted" /
// "Microphone.Muted" when it is refused or the device cannot be opened.

#include "display/VideoSource.h"
#include "model/EventDispatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

class Camera : public EventDispatcher, public VideoSource {
public:
    virtual std::string name() const = 0; // the device name, as listed by cameraNames()
    virtual std::string position() const = 0; // "front", "back" or "unknown"
    virtual bool muted() const = 0;

    virtual void setMode(int width, int height, double fps) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double fps() const = 0;
    // bandwidth in bytes per second (0 = no limit), quality 0–100 (0 = bandwidth decides).
    virtual void setQuality(int bandwidth, int quality) = 0;
    virtual int bandwidth() const = 0;
    virtual int quality() const = 0;
    // Whether the local view shows the picture as compressed for sending.
    virtual void setLoopback(bool compressed) = 0;
    virtual bool loopback() const = 0;
    // Releases the device now (its light goes out). Using the camera again — asking for a
    // picture, attaching it to a stream — starts it again.
    virtual void stop() = 0;
    // Whether the device is capturing.
    virtual bool capturing() const = 0;
};

class Microphone : public EventDispatcher, public virtual Object {
public:
    virtual std::string name() const = 0;
    virtual bool muted() const = 0;

    virtual void setCodec(const std::string& codec) = 0; // "Speex"
    virtual std::string codec() const = 0;
    virtual void setEncodeQuality(int quality) = 0; // Speex quality 0–10
    virtual int encodeQuality() const = 0;
    virtual void setRate(int kHz) = 0;
    virtual int rate() const = 0;
    virtual void setGain(double gain) = 0; // 0–100, 50 = unchanged
    virtual double gain() const = 0;
    virtual void setSilenceLevel(double level) = 0; // 0 = always send
    virtual double silenceLevel() const = 0;
    virtual void setEchoSuppression(bool on) = 0;
    virtual bool echoSuppression() const = 0;
    virtual void setLoopBack(bool on) = 0; // play the own sound locally
    virtual bool loopBack() const = 0;
    virtual void setMonitorVolume(double volume) = 0; // 0–1, the local monitor's volume
    virtual double monitorVolume() const = 0;
};

// A played stream's sound on the speaker: decoded 16 kHz mono blocks, at a volume.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual void setVolume(double volume) = 0; // 0–1
    virtual void play(const std::vector<std::int16_t>& samples) = 0;
};

class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    // Camera names in device order; cameras are chosen by position given as text ("0", "1", …).
    virtual std::vector<std::string> cameraNames() const = 0;
    // The same object for the same position while it lives; nothing when there is none.
    virtual std::shared_ptr<Camera> camera(const std::string& position = "") = 0; // "" = default
    virtual std::shared_ptr<Microphone> microphone() = 0; // the default one
};

} // namespace quillo
