#pragma once
// A name server on a LAN host that answers as a test tells it.

#include "lan/processes.h"

// A name server on host 1 (127.0.0.1:53 there) that answers as the file `answers` says
// (see udptool dns).
class NameServer {
public:
    explicit NameServer(const QByteArray& answers)
    {
        WriteLanFile(QStringLiteral("answers"), answers);
        StartOnHost(process_, 1, Tool("udptool"),
                    {"dns", "53", QStringLiteral("%1/answers").arg(qEnvironmentVariable("LAN_DIR"))});
        ReadUntil(process_, [](const QString& l) { return l == QLatin1String("listening"); });
    }
    ~NameServer()
    {
        process_.kill();
        process_.waitForFinished();
    }
    void answer(const QByteArray& answers) { WriteLanFile(QStringLiteral("answers"), answers); }
    // Queries for names that start with `prefix` so far.
    qsizetype queries(const QString& prefix)
    {
        return queries(QRegularExpression(QStringLiteral("^query ") + QRegularExpression::escape(prefix)));
    }
    // Queries whose line ("query NAME") matches `pattern`.
    qsizetype queries(const QRegularExpression& pattern)
    {
        while (process_.waitForReadyRead(10) || process_.canReadLine())
            while (process_.canReadLine())
                seen_.append(QString::fromUtf8(process_.readLine()).chopped(1));
        return seen_.filter(pattern).size();
    }

private:
    HostProcess process_;
    QStringList seen_;
};
