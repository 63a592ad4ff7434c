#pragma once

#include "base/StoreMailSettings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qp::log {

class ActivityLog;

using qp::StoreMailSettings;

// The notification account, an installation setting (never built into the program).
struct MailAccount {
    QString host;
    int port = 465; // the notification server's port; an installation may choose another
    QString user;
    QString password;
    QString sender; // sender address; display name "QuorPelmora"
    QString caFile; // CA certificates (PEM) to verify the server with; empty: the system's
    // With a password the session must be encrypted (SMTPS with Smtp_Seguro, otherwise
    // STARTTLS); this allows plain SMTP then, with a warning line at every send.
    bool plainSmtp = false;
};

// Sends the error and update notices by e-mail to the operator's recipients list.
class MailNotifier : public QObject {
    Q_OBJECT
public:
    explicit MailNotifier(ActivityLog &log, QObject *parent = nullptr);
    ~MailNotifier() override;

    void setAccount(const MailAccount &account);
    void setSupportAddress(const QString &address);
    void setStoreSettings(const StoreMailSettings &settings);
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock); // the time put before the body; default: local time now

    // chkAtivarEmail and edtContasEmail (one address per line, blank lines allowed).
    void setEnabled(bool on);
    bool enabled() const;
    void setRecipients(const QStringList &lines);
    QStringList recipients() const;

    // True exactly when a mail was handed to the server without error. A failure is
    // logged ("Erro enviando Email de notificação: " + message) and never thrown.
    bool Envia_Email_Notificacao(const QString &subject, const QString &body, bool forced);

signals:
    // A forced notice added the support address to the recipients list.
    void recipientsChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qp::log
