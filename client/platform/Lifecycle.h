#pragma once
// Lifecycle: the program's place on the device — activation, keep-awake, quitting, launch
// parameters and the processor architecture. The back and home keys arrive as key events on
// the stage (see display's key codes).

#include "model/EventDispatcher.h"

#include <map>
#include <string>

namespace quillo {

class Lifecycle : public EventDispatcher {
public:
    static constexpr const char* ACTIVATE = "activate"; // brought to the front
    static constexpr const char* DEACTIVATE = "deactivate"; // sent to the background

    virtual void setKeepAwake(bool keepAwake) = 0;
    virtual void quit() = 0;
    // "ARM" on ARM processors, otherwise e.g. "x86".
    virtual std::string cpuArchitecture() const = 0;
    // Named launch parameters (e.g. "roomid").
    virtual std::map<std::string, std::string> launchParameters() const = 0;
};

} // namespace quillo
