#pragma once
// One QGuiApplication on the offscreen platform for every test in the binary.

#include <QGuiApplication>

#include <memory>

namespace quillo::test {

inline QGuiApplication& offscreenApp()
{
    static int argc = 1;
    static char name[] = "qtwindow_integration_tests";
    static char* argv[] = { name, nullptr };
    static std::unique_ptr<QGuiApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

} // namespace quillo::test
