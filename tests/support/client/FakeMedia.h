/*
 * Media devices for tests, where the client and the test work on the same objects: what one side
 * sets, the other reads back. Settings are stored exactly as given and do not influence each
 * other. A camera also follows a small cycle, in which asking for a picture starts it and stop()
 * ends it. FakeMediaDevices owns the set of devices and hands them out.
 */
#pragma once
// Scripted cameras and microphones. Each device keeps the settings the client gives it and
// raises its permission status when the test says so.

#include "platform/Media.h"
#include "platform/StatusEvent.h"

#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

class FakeCamera final : public Camera {
public:
    FakeCamera(std::string name, std::string position)
        : m_name(std::move(name))
        , m_position(std::move(position))
    {
    }

    std::string name() const override { return m_name; }
    std::string position() const override { return m_position; }
    bool muted() const override { return m_muted; }
    // Takes the requested mode as it is, with no rounding to what a device might offer:
    // setMode(640, 480, 30) reads back as 640, 480 and 30.
    void setMode(int width, int height, double fps) override { m_width = width, m_height = height, m_fps = fps; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    double fps() const override { return m_fps; }
    void setQuality(int bandwidth, int quality) override { m_bandwidth = bandwidth, m_quality = quality; }
    int bandwidth() const override { return m_bandwidth; }
    int quality() const override { return m_quality; }
    void setLoopback(bool compressed) override { m_loopback = compressed; }
    bool loopback() const override { return m_loopback; }
    // Asking for a picture starts the camera, as a real one does.
    std::shared_ptr<const VideoFrame> latestFrame() const override
    {
        // The flag is mutable because this const getter has to change it. Capture starts even if
        // no frame was set yet, in which case the caller gets null.
        m_capturing = true;
        return m_frame;
    }
    void stop() override
    {
        // Stopping an idle camera is not counted: latestFrame(), stop(), stop() gives one stop. A
        // further latestFrame() starts the camera again, so the next stop() makes it two.
        if (m_capturing)
            ++m_stops;
        m_capturing = false;
    }
    bool capturing() const override { return m_capturing; }

    // How often a capturing camera was stopped.
    int stops() const { return m_stops; }
    // Changes the state without telling anyone; fireStatus() is the way to let the client hear of
    // it.
    void setMuted(bool muted) { m_muted = muted; }
    // A new picture, announced to whoever shows this source, as a real producer does.
    void setFrame(std::shared_ptr<const VideoFrame> frame)
    {
        // Stored before the announcement, so a listener that asks for latestFrame() in response
        // gets the new picture. Such a request also starts the camera.
        m_frame = std::move(frame);
        announcePicture();
    }
    // Raises "Camera.Muted" / "Camera.Unmuted" now and keeps the state.
    void fireStatus(bool muted);

private:
    std::string m_name;
    std::string m_position;
    bool m_muted { false };
    // The mode a client reads if it never calls setMode().
    int m_width { 160 };
    int m_height { 120 };
    double m_fps { 15 };
    int m_bandwidth { 16384 };
    int m_quality { 0 };
    bool m_loopback { false };
    mutable bool m_capturing { false };
    int m_stops { 0 };
    std::shared_ptr<const VideoFrame> m_frame;
};

class FakeMicrophone final : public Microphone {
public:
    explicit FakeMicrophone(std::string name)
        : m_name(std::move(name))
    {
    }

    std::string name() const override { return m_name; }
    bool muted() const override { return m_muted; }
    // Only the name is kept; the rate and encode quality stay as they were, so a client that needs
    // other values with a codec must set them itself.
    void setCodec(const std::string& codec) override { m_codec = codec; }
    std::string codec() const override { return m_codec; }
    void setEncodeQuality(int quality) override { m_quality = quality; }
    int encodeQuality() const override { return m_quality; }
    void setRate(int kHz) override { m_rate = kHz; }
    int rate() const override { return m_rate; }
    void setGain(double gain) override { m_gain = gain; }
    double gain() const override { return m_gain; }
    void setSilenceLevel(double level) override { m_silence = level; }
    double silenceLevel() const override { return m_silence; }
    void setEchoSuppression(bool on) override { m_echo = on; }
    bool echoSuppression() const override { return m_echo; }
    void setLoopBack(bool on) override { m_loopBack = on; }
    bool loopBack() const override { return m_loopBack; }
    void setMonitorVolume(double volume) override { m_monitor = volume; }
    double monitorVolume() const override { return m_monitor; }

    // Silent, like the camera's setMuted(); no status is raised.
    void setMuted(bool muted) { m_muted = muted; }
    // Raises "Microphone.Muted" / "Microphone.Unmuted" now and keeps the state.
    void fireStatus(bool muted);

private:
    std::string m_name;
    bool m_muted { false };
    std::string m_codec { "Nellymoser" };
    int m_quality { 6 };
    // In kHz, as setRate() takes it.
    int m_rate { 8 };
    double m_gain { 50 };
    double m_silence { 10 };
    bool m_echo { false };
    bool m_loopBack { false };
    double m_monitor { 1 };
};

class FakeMediaDevices final : public MediaDevices {
public:
    std::vector<std::string> cameraNames() const override;
    std::shared_ptr<Camera> camera(const std::string& position = "") override;
    // Null until the test sets a microphone and again after removeMicrophone(), which is how a
    // device without one looks to the client.
    std::shared_ptr<Microphone> microphone() override { return m_microphone; }

    std::shared_ptr<FakeCamera> addCamera(std::string name, std::string position = "unknown");
    std::shared_ptr<FakeMicrophone> setMicrophone(std::string name);
    // Drops only this reference. A client that already holds the microphone keeps a working
    // object, and no status is raised.
    void removeMicrophone() { m_microphone.reset(); }
    const std::vector<std::shared_ptr<FakeCamera>>& cameras() const { return m_cameras; }
    std::shared_ptr<FakeMicrophone> fakeMicrophone() const { return m_microphone; }

private:
    std::vector<std::shared_ptr<FakeCamera>> m_cameras;
    // Held by its concrete type, so the test reaches the extra methods through fakeMicrophone()
    // while the client sees a plain Microphone.
    std::shared_ptr<FakeMicrophone> m_microphone;
};

} // namespace quillo::test
