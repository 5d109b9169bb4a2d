#pragma once
// One QGuiApplication on the offscreen platform for every test in the binary.

#include <QGuiApplication>

namespace quillo::test {

inline QGuiApplication& offscreenApp()
{
    static int argc = 1;
    static char name[] = "qtwindow_integration_tests";
    static char* argv[] = { name, nullptr };
    // Never destroyed: Qt's own statics are gone by the time a static here would be.
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

} // namespace quillo::test
