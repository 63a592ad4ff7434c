#pragma once

#include <QString>

namespace qp {

// How much a line matters to whoever reads the system's journal: the syslog levels.
enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// Where the lower layers record what they did: the activity log implements it, so that
// the data layer logs without depending on the log's file, screen or mail.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Registra_Log(const QString &text) = 0;
    virtual void Registra_Erro(const QString &text) = 0;
    // A line that reports a fault without being mailed (a connection that could not be
    // opened is retried and mailed by nobody): the same line, at the journal's error or
    // warning priority.
    virtual void logAt(LogPriority priority, const QString &text)
    {
        (void)priority;
        Registra_Log(text);
    }
};

} // namespace qp
