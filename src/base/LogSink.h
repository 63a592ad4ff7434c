#pragma once

#include <QString>

namespace qp {

// Where the lower layers record what they did: the activity log implements it, so that
// the data layer logs without depending on the log's file, screen or mail.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Registra_Log(const QString &text) = 0;
    virtual void Registra_Erro(const QString &text) = 0;
};

} // namespace qp
