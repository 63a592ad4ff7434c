#pragma once

#include <QString>
#include <stdexcept>

namespace qp {

// Every error of the service carries its message as the operator will read it in the log.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A file could not be created, opened or written.
class IoError : public Error {
public:
    using Error::Error;
};

// An error for the person at the screen: the application shows it in a message box with
// its caption and ends the current operation without a log line. The core raises it; it
// never opens a dialog itself.
class UserMessageError : public Error {
public:
    UserMessageError(const QString &message, QString caption) : Error(message), m_caption(std::move(caption)) {}
    const QString &caption() const noexcept { return m_caption; }

private:
    QString m_caption;
};

// Ends the current operation without a log line: the user has already been told
// (message box or balloon hint), so the handler that catches it stays quiet.
class SilentAbort : public std::exception {
public:
    const char *what() const noexcept override { return "operation aborted"; }
};

// The message of any error: an Error's own, else the standard library's text.
inline QString MessageOf(const std::exception &e)
{
    const auto *err = dynamic_cast<const Error *>(&e);
    return err ? err->message() : QString::fromLocal8Bit(e.what());
}

} // namespace qp
