#include "log/MailNotifier.h"

#include "log/ActivityLog.h"

namespace qp::log {

struct MailNotifier::Private {
    ActivityLog &log;
    MailAccount account;
    QString supportAddress;
    StoreMailSettings store;
    bool enabled = false;
    QStringList recipients;
};

MailNotifier::MailNotifier(ActivityLog &log, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(Private{log, {}, {}, {}, false, {}}))
{
}

MailNotifier::~MailNotifier() = default;

void MailNotifier::setAccount(const MailAccount &account) { d->account = account; }
void MailNotifier::setSupportAddress(const QString &address) { d->supportAddress = address; }
void MailNotifier::setStoreSettings(const StoreMailSettings &settings) { d->store = settings; }
void MailNotifier::setEnabled(bool on) { d->enabled = on; }
bool MailNotifier::enabled() const { return d->enabled; }
void MailNotifier::setRecipients(const QStringList &lines) { d->recipients = lines; }
QStringList MailNotifier::recipients() const { return d->recipients; }

bool MailNotifier::Envia_Email_Notificacao(const QString &, const QString &, bool) { return false; }

} // namespace qp::log
