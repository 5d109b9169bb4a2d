/*
 * In-memory device ports whose extra setters script what the client is told and whose extra
 * getters show what it did. Nothing here waits for a clock: a notice raised by the test reaches
 * its listeners inside the call. The classes share no state with each other. Most of them only
 * keep values, while the ads also build a real display object once they have a stage to put it on.
 */
#pragma once
// The small device services: network interfaces, lifecycle, sounds, URL opening and ads. Each
// records what the client asked of it; the network and lifecycle can raise their notices.

#include "platform/Lifecycle.h"
#include "platform/Network.h"
#include "display/Stage.h"
#include "platform/Services.h"
#include "platform/Sounds.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

class FakeNetwork final : public Network {
public:
    bool canEnumerate() const override { return m_canEnumerate; }
    std::vector<NetworkInterfaceInfo> interfaces() const override { return m_interfaces; }

    void setCanEnumerate(bool can) { m_canEnumerate = can; }
    // Replaces the list silently; a test that wants the client to notice calls fireChange()
    // afterwards. The list is returned whatever canEnumerate() says.
    void setInterfaces(std::vector<NetworkInterfaceInfo> interfaces) { m_interfaces = std::move(interfaces); }
    // Raises the network-change notice now.
    void fireChange() { dispatchEvent(Event(NETWORK_CHANGE)); }

private:
    bool m_canEnumerate { true };
    std::vector<NetworkInterfaceInfo> m_interfaces;
};

class FakeLifecycle final : public Lifecycle {
public:
    // The whole sequence is kept, not just the latest value, so a test can also spot repeated
    // requests.
    void setKeepAwake(bool keepAwake) override { m_keepAwakeCalls.push_back(keepAwake); }
    // Only counted, so the test carries on after the client has quit.
    void quit() override { ++m_quits; }
    std::string cpuArchitecture() const override { return m_architecture; }
    std::map<std::string, std::string> launchParameters() const override { return m_parameters; }

    void setArchitecture(std::string architecture) { m_architecture = std::move(architecture); }
    void setLaunchParameter(const std::string& name, std::string value) { m_parameters[name] = std::move(value); }
    // No active state is kept: two calls in a row raise two notices.
    void activate() { dispatchEvent(Event(ACTIVATE)); }
    void deactivate() { dispatchEvent(Event(DEACTIVATE)); }

    const std::vector<bool>& keepAwakeCalls() const { return m_keepAwakeCalls; }
    // The latest request decides: true then false gives false, and so does no request at all.
    bool keptAwake() const { return !m_keepAwakeCalls.empty() && m_keepAwakeCalls.back(); }
    int quits() const { return m_quits; }

private:
    std::string m_architecture { "x86" };
    std::map<std::string, std::string> m_parameters;
    std::vector<bool> m_keepAwakeCalls;
    int m_quits { 0 };
};

class FakeSoundChannel final : public SoundChannel {
public:
    FakeSoundChannel(std::string sound, bool loop)
        : m_sound(std::move(sound))
        , m_loop(loop)
    {
    }
    void stop() override { m_stopped = true; }
    const std::string& sound() const { return m_sound; }
    bool loop() const { return m_loop; }
    bool stopped() const { return m_stopped; }

private:
    std::string m_sound;
    bool m_loop;
    bool m_stopped { false };
};

class FakeSounds final : public Sounds {
public:
    std::shared_ptr<SoundChannel> play(const std::string& sound, bool loop) override;
    const std::vector<std::shared_ptr<FakeSoundChannel>>& played() const { return m_played; }
    // Whether a looped sound of this name is still playing.
    bool looping(const std::string& sound) const;

private:
    // Shared ownership keeps a channel readable here after the client has dropped its own pointer.
    std::vector<std::shared_ptr<FakeSoundChannel>> m_played;
};

class FakeUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override { m_opened.push_back(url); }
    const std::vector<std::string>& opened() const { return m_opened; }

private:
    std::vector<std::string> m_opened;
};

class FakeAds final : public Ads {
public:
    struct Banner {
        double x;
        double y;
    };
    bool supported() const override { return m_supported; }
    void setChildDirected(bool childDirected) override { m_childDirected = childDirected; }
    void setUnitIds(const std::string& first, const std::string& second) override { m_unitIds = { first, second }; }
    // Drawn on a stage once drawOn() names one, as a banner in the app's display tree is.
    void showBanner(double x, double y) override
    {
        // Recorded before the stage check, so banners() lists the request even when nothing is
        // drawn.
        m_banners.push_back({ x, y });
        if (!m_stage)
            return;
        // One container serves all calls. With a stage set, showBanner(0, 10) followed by
        // showBanner(0, 50) leaves two entries in banners() but a single container, now at y 50.
        if (!m_stageBanner)
            m_stageBanner = std::make_shared<Container>();
        m_stageBanner->setPosition(x, y);
        // A banner already on this stage is only moved; one that was taken off, or sits under
        // another parent, is added again.
        if (m_stageBanner->parent() != m_stage)
            m_stage->addChild(m_stageBanner);
    }
    std::shared_ptr<DisplayObject> stageBanner() const override { return m_stageBanner; }

    // Affects later showBanner() calls only; a banner requested earlier is not drawn now. The
    // stage is not owned, so it must outlive any later showBanner().
    void drawOn(Stage& stage) { m_stage = &stage; }

    void setSupported(bool supported) { m_supported = supported; }
    bool childDirected() const { return m_childDirected; }
    const std::vector<std::string>& unitIds() const { return m_unitIds; }
    const std::vector<Banner>& banners() const { return m_banners; }

private:
    bool m_supported { true };
    bool m_childDirected { false };
    std::vector<std::string> m_unitIds;
    std::vector<Banner> m_banners;
    Stage* m_stage { nullptr };
    // Null until a banner is shown with a stage set, and so is stageBanner().
    std::shared_ptr<Container> m_stageBanner;
};

} // namespace quillo::test
