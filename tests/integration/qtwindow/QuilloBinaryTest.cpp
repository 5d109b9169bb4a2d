/*
 * Runs the built program as a child process, a fresh one for each test, and judges it from outside
 * by exit code, output streams and the pictures it writes. The tests exist only where the build
 * defines QUILLO_BINARY. Three of them take their environment from offscreenEnvironment(); the
 * fallback test removes the display variables instead, so that the program has to settle on a
 * platform itself.
 */
#include "OffscreenApp.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

namespace quillo {
namespace {

#ifdef QUILLO_BINARY

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Takes every fourth pixel in both directions, so a 540 by 960 picture costs 135 * 240 = 32400
// lookups and the result is a lower bound. A null image has height 0 and gives 0.
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

TEST(QuilloBinary, ScreenshotWritesThePictureAndExits)
{
    test::offscreenApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString file = dir.filePath("screen.png");
    QProcess quillo;
    quillo.setProcessEnvironment(offscreenEnvironment());
    quillo.start(QUILLO_BINARY, { "--screenshot", file, "--screenshot-after", "100", "--service", "http://127.0.0.1:9/" });
    // False also when the program could not be started, so the exit status is read only from a
    // process that ended.
    ASSERT_TRUE(quillo.waitForFinished(30000)) << quillo.readAllStandardError().toStdString();
    EXPECT_EQ(quillo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillo.exitCode(), 0) << quillo.readAllStandardError().toStdString();

    QImage image(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(540, 960));
    // Whatever the start-up shows, it is a drawn screen, far from a blank picture.
    EXPECT_GT(distinctColours(image), 20);
}

TEST(QuilloBinary, ScreenFileIsWrittenWhileRunning)
{
    test::offscreenApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString file = dir.filePath("screen.png");
    QProcess quillo;
    quillo.setProcessEnvironment(offscreenEnvironment());
    quillo.start(QUILLO_BINARY, { "--screen-file", file });
    ASSERT_TRUE(quillo.waitForStarted(10000));
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(file) && !deadline.hasExpired() && quillo.state() == QProcess::Running)
        QThread::msleep(50);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(quillo.state(), QProcess::Running);
    quillo.terminate();
    quillo.waitForFinished(10000);
    // Decoded only after the process had up to 10 s to end, since a file that merely exists may
    // still be half written.
    EXPECT_FALSE(QImage(file).isNull());
}

TEST(QuilloBinary, MalformedOptionFailsWithOneLine)
{
    test::offscreenApp();
    QProcess quillo;
    quillo.setProcessEnvironment(offscreenEnvironment());
    // Both the number and the folder are bad here; the complaint has to be about the number.
    quillo.start(QUILLO_BINARY, { "--screenshot-after", "soon", "--screenshot", "/nonexistent/x.png" });
    ASSERT_TRUE(quillo.waitForFinished(30000));
    EXPECT_EQ(quillo.exitCode(), 2);
    // Qt may warn about the environment first; ours is the last line.
    EXPECT_EQ(QString(quillo.readAllStandardError()).trimmed().split('\n').last(),
        "quillo: --screenshot-after needs a number of milliseconds");
}

TEST(QuilloBinary, SaysSoWhenItFallsBackToOffscreen)
{
    test::offscreenApp();
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go as well, since a value there would name the platform and leave
    // nothing to fall back from.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(name);
    QProcess quillo;
    quillo.setProcessEnvironment(env);
    quillo.start(QUILLO_BINARY, { "--screenshot", dir.filePath("shot.png") });
    ASSERT_TRUE(quillo.waitForFinished(30000));
    EXPECT_EQ(quillo.exitCode(), 0) << quillo.readAllStandardError().toStdString();
    EXPECT_EQ(QString(quillo.readAllStandardOutput()).split('\n').first(), "quillo: no display found, running offscreen");
}

#endif

} // namespace
} // namespace quillo
