#pragma once
// Xvfb: an X server of its own for a test, so that a client can run on the xcb platform with
// the window a desktop user gets, and be filmed.

#include "support/process/ChildProcess.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace quillo::test {

// An X server of its own on a free display number, for as long as the test needs it.
class Xvfb {
public:
    Xvfb()
    {
        try {
            // Xvfb writes the display number on its standard output once it accepts clients.
            m_server = std::make_unique<ChildProcess>(
                std::vector<std::string> { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" },
                ChildOptions { .in = Stream::null(), .out = Stream::pipe(), .err = Stream::null() });
        } catch (const std::runtime_error&) {
            return;
        }
        std::string number;
        char c = 0;
        while (::read(m_server->stdoutFd(), &c, 1) == 1 && c != '\n')
            number += c;
        if (!number.empty())
            m_display = ":" + number;
    }
    const std::string& display() const { return m_display; }

private:
    std::unique_ptr<ChildProcess> m_server; // stopped by its destructor
    std::string m_display;
};

} // namespace quillo::test
