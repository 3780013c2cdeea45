#include "app/ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

QString ApplicationTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message)
{
    QString shown = WithFullStop(message);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The program the user started: the command, whose name the window part keeps as
    // its first argument, not the window part's own file.
    const QStringList arguments = QCoreApplication::arguments();
    const QString program = arguments.isEmpty() ? QCoreApplication::applicationFilePath() : arguments.constFirst();
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(program), shown, QMessageBox::Ok);
    box.exec();
}
