/*
 * Sets the application-wide names through Qt's static setters and gives a window its icon from
 * PNGs built into the program.
 */
#include "app/AppIdentity.h"

#include "Version.h"

#include <QGuiApplication>
#include <QIcon>
#include <QWidget>


void SetApplicationIdentity()
{
    QGuiApplication::setApplicationName(QStringLiteral("Quorvel"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(QuorvelVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
}

void SetWindowIcon(QWidget& window)
{
    QIcon icon;
    // Several sizes let Qt pick a near match instead of scaling one image.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/org.quorvel.Quorvel-%1.png").arg(size), QSize(size, size));
    window.setWindowIcon(icon);
}
