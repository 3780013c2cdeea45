#include "AppIdentity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QWidget>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

void SetApplicationIdentity()
{
    QGuiApplication::setApplicationName(QStringLiteral("Quorvel"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
}

void SetWindowIcon(QWidget& window)
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/org.quorvel.Quorvel-%1.png").arg(size), QSize(size, size));
    window.setWindowIcon(icon);
}
