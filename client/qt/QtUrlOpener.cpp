/*
 * Opens a URL through Qt's desktop services, ignoring text that is not a valid QUrl.
 */
#include "qt/QtUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace quillo {

void QtUrlOpener::open(const std::string& url)
{
    QUrl target(QString::fromStdString(url));
    if (target.isValid())
        QDesktopServices::openUrl(target);
}

} // namespace quillo
