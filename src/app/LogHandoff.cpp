#include "LogHandoff.h"

#include "LogView.h"

#include <QMetaObject>

LogHandoff::LogHandoff(QPlainTextEdit& view, QObject* parent)
    : QObject(parent)
    , view_(view)
{
}

void LogHandoff::append(QStringView line)
{
    std::lock_guard lock(mutex_);
    if (!pending_.isEmpty())
        pending_ += QLatin1Char('\n');
    pending_ += line;
    if (!flushPosted_) {
        flushPosted_ = true;
        QMetaObject::invokeMethod(this, &LogHandoff::flush, Qt::QueuedConnection);
    }
}

void LogHandoff::flush()
{
    QString lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        flushPosted_ = false;
    }
    if (!lines.isEmpty())
        AppendToLogView(view_, lines);
}
