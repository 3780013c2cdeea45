#pragma once

#include <QStringView>

// Where log lines go. append() is called from the receive thread and must not wait for
// whoever shows the lines.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(QStringView line) = 0;
};
