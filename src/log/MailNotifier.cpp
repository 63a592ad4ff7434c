/*
 * Composes a notification as an HTML mail and delivers it over SMTP with libcurl.
 * Envia_Email_Notificacao checks the settings and addresses, has the message composed once, picks
 * the encryption from the store's and the account's settings, and then makes up to three delivery
 * attempts with the same bytes. The helpers for headers and addresses don't check everything
 * themselves: the composer relies on addresses having been checked first. Failures past the early
 * checks end as a line in the activity log and a false result, not as an exception.
 */
#include "log/MailNotifier.h"

#include "base/VersionInfo.h"
#include "log/ActivityLog.h"

#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace qp::log {
namespace {

const QString kDisplayName = QStringLiteral("QuorPelmora");
constexpr int kAttempts = 3;
// The service blocks while it sends: a dead server must not hold it for long.
constexpr long kConnectTimeoutSeconds = 15;
// This limits one attempt, so a server that accepts connections but never answers can hold the
// caller for around 180 seconds over kAttempts tries.
constexpr long kAttemptTimeoutSeconds = 60;

bool isBlank(const QString &line) { return line.trimmed().isEmpty(); }

bool hasAddress(const QStringList &lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString &l) { return !isBlank(l); });
}

// An address goes into the envelope and a header as it is; characters that would end
// the command or the header, or break the <...> around it, make it unusable.
bool isUsableAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    return std::none_of(address.begin(), address.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'<' || c == u'>'; });
}

// Text that contains "=?" counts as not plain although it is ASCII: a mail reader could take it
// for the start of an encoded-word and decode it.
bool isPlainHeaderText(const QString &text)
{
    if (text.contains(QStringLiteral("=?")))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// RFC 2047 encoded-words of at most 75 characters, never splitting a UTF-8 sequence,
// joined by folding whitespace.
QByteArray encodedWords(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // 45 bytes give exactly 60 base64 characters without padding, so a full word has 10 + 60 + 2 =
    // 72 characters.
    constexpr qsizetype kChunk = 45; // 60 base64 characters + "=?UTF-8?B?" + "?="
    QByteArrayList words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + kChunk, utf8.size());
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's first byte. With a two-byte character at bytes 44 and 45, end goes from 45
        // to 44 and the whole character opens the next word.
        while (end < utf8.size() && end > start && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        words << "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return words.join("\r\n ");
}

QString singleLine(QString text)
{
    // The pair goes first, so that "\r\n" becomes one space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

QByteArray headerText(const QString &text)
{
    // Line breaks must be gone before the test below: they are control characters, so a two-line
    // ASCII subject would otherwise be sent encoded.
    const QString line = singleLine(text);
    return isPlainHeaderText(line) ? line.toLatin1() : encodedWords(line);
}

// Only the name is quoted or encoded here. The address is copied as it is, so it must have passed
// isUsableAddress before.
QByteArray mailbox(const QString &name, const QString &address)
{
    QByteArray phrase;
    if (isPlainHeaderText(name)) {
        QString quoted = name;
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added for a quote would itself be doubled and the quote would end the string.
        quoted.replace(u'\\', QStringLiteral("\\\\"));
        quoted.replace(u'"', QStringLiteral("\\\""));
        phrase = '"' + quoted.toLatin1() + '"';
    } else {
        // Encoded-words stay outside quotation marks, because inside a quoted string they are not
        // decoded.
        phrase = encodedWords(name);
    }
    return phrase + " <" + address.toUtf8() + '>';
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // 76 is the longest line MIME allows for base64, and holds 57 bytes of the body.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// The caller's text is shown as written: markup characters are escaped and line breaks kept.
QString htmlText(const QString &text)
{
    // Escaping comes first, otherwise the <br> tags added below would be escaped and shown as
    // text. The line-end forms are then brought to "\n", so that each break gives one tag.
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(u'\r', u'\n');
    html.replace(QStringLiteral("\n"), QStringLiteral("<br>\r\n"));
    return html;
}

struct Message {
    QString from;
    QStringList to;
    QByteArray data; // headers and body, CRLF lines
};

Message composeMessage(const QString &sender, const QStringList &recipients, const QString &subject, const QString &html,
                       const QDateTime &now)
{
    Message m{sender, recipients, {}};
    const qsizetype at = sender.lastIndexOf(u'@');
    // The part after the last "@" completes the Message-ID. A sender without "@", or ending in it,
    // gives "localhost", so the identifier still has a right-hand side.
    const QString domain = at >= 0 && at + 1 < sender.size() ? sender.mid(at + 1) : QStringLiteral("localhost");

    QByteArrayList to;
    for (const QString &r : recipients)
        to << mailbox(kDisplayName, r);

    QByteArray &d = m.data;
    d += "Date: " + now.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    d += "From: " + mailbox(kDisplayName, sender) + "\r\n";
    // Each further recipient goes on a folded line: the space after the line break marks it as a
    // continuation of the To header.
    d += "To: " + to.join(",\r\n ") + "\r\n";
    d += "Subject: " + headerText(subject) + "\r\n";
    d += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain.toUtf8() + ">\r\n";
    // Asks the recipient's mail program to send a read receipt to the sender.
    d += "Disposition-Notification-To: " + mailbox(kDisplayName, sender) + "\r\n";
    d += "MIME-Version: 1.0\r\n";
    d += "Content-Type: text/html; charset=UTF-8\r\n";
    d += "Content-Transfer-Encoding: base64\r\n";
    // The empty line ends the headers; whatever is added after it belongs to the body.
    d += "\r\n";
    d += base64Lines(html.toUtf8());
    return m;
}

struct CurlFree {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// Holds a reference, so the message must outlive the transfer. Each attempt builds a new Payload,
// which makes a retry send the mail from its first byte again.
struct Payload {
    const QByteArray &data;
    qsizetype offset = 0;
};

// libcurl calls this until it returns 0, which marks the end of the mail. With 40000 bytes and
// room for 16384, the calls give 16384, 16384, 7232 and then 0.
size_t readPayload(char *buffer, size_t size, size_t count, void *user)
{
    auto *p = static_cast<Payload *>(user);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(p->data.size() - p->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, p->data.constData() + p->offset, n);
    p->offset += static_cast<qsizetype>(n);
    return n;
}

// Smtp_Seguro uses TLS from the first byte. Otherwise STARTTLS is a condition with AutoTLS,
// and whenever the account has a password (unless the installation allows plain SMTP);
// without either the session is still encrypted whenever the server offers STARTTLS.
enum class Security { StartTlsWhenOffered, StartTls, ImplicitTls };

// The order of the tests decides: Smtp_Seguro wins over AutoTLS, and AutoTLS still demands
// STARTTLS when plainSmtp is set. An account without a password and without either store setting
// gets StartTlsWhenOffered.
Security securityFor(const StoreMailSettings &store, const MailAccount &account)
{
    if (store.Smtp_Seguro)
        return Security::ImplicitTls;
    if (store.AutoTLS || (!account.password.isEmpty() && !account.plainSmtp))
        return Security::StartTls;
    return Security::StartTlsWhenOffered;
}

struct Failure {
    QString text;
    bool again = true; // another attempt may fare better
};

// One delivery attempt; the failure, or nothing when the server took the mail.
std::optional<Failure> sendOnce(const MailAccount &account, Security security, const Message &message)
{
    static std::once_flag curlReady;
    // libcurl's global setup belongs to the whole process; call_once keeps a second notifier or
    // thread from running it again.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        return Failure{QStringLiteral("falha ao iniciar a biblioteca de envio")};

    QUrl url;
    url.setScheme(security == Security::ImplicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"));
    url.setHost(account.host.trimmed());
    url.setPort(account.port);
    // The same settings would fail the same way again, so this failure rules out another attempt.
    if (account.host.trimmed().isEmpty() || !url.isValid())
        return Failure{QStringLiteral("servidor de email inválido: ") + account.host, false};

    curl_slist *list = nullptr;
    for (const QString &r : message.to) {
        // The append copies the text, so the temporary may go. On failure it returns null and
        // leaves the list built so far, which nothing owns yet and must be freed by hand.
        curl_slist *next = curl_slist_append(list, ('<' + r.toUtf8() + '>').constData());
        if (!next) {
            curl_slist_free_all(list);
            return Failure{QStringLiteral("sem memória")};
        }
        list = next;
    }
    const std::unique_ptr<curl_slist, CurlFree> recipients(list);

    const QByteArray urlBytes = url.toEncoded();
    const QByteArray user = account.user.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray from = '<' + message.from.toUtf8() + '>';
    const QByteArray caFile = account.caFile.toLocal8Bit();
    // libcurl keeps only pointers to the payload, the recipient list and the error buffer, so all
    // of them have to stay in place while the transfer runs.
    Payload payload{message.data};
    char error[CURL_ERROR_SIZE] = {};

    CURL *h = curl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
    // its other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kAttemptTimeoutSeconds);
    if (security != Security::ImplicitTls) {
        // CURLUSESSL_ALL fails the transfer when the session can't be encrypted, before any login;
        // CURLUSESSL_TRY goes on in plain text if the server doesn't offer STARTTLS. With smtps
        // the connection is encrypted from the start and the option isn't needed.
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(security == Security::StartTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate carry the name of the host connected to.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // Without a user no login is attempted, and a password set alone is not used.
    if (!user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(h, CURLOPT_READDATA, &payload);
    // Upload mode is what makes libcurl send a mail read through the callback, rather than just
    // issue an SMTP command.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK)
        return std::nullopt;
    // Repeating can't help when the server lacks STARTTLS, so this ends the attempts. Without a
    // password the same code falls through to the general text below and may be tried again.
    if (rc == CURLE_USE_SSL_FAILED && !account.password.isEmpty())
        return Failure{QStringLiteral("o servidor %1 não oferece STARTTLS, e a senha da conta de notificação não é enviada "
                                      "sem TLS (SMTP sem criptografia só com [Mail] PlainSmtp=1 na configuração da "
                                      "instalação)")
                           .arg(account.host.trimmed()),
                       false};
    // The error buffer says more than the code's text when the library filled it.
    QString text = QString::fromUtf8(error).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(rc));
    long response = 0;
    // The server's last reply code is added when there was one, such as " [550]"; 0 means that no
    // reply arrived.
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response) == CURLE_OK && response != 0)
        text += QStringLiteral(" [%1]").arg(response);
    return Failure{text};
}

} // namespace

struct MailNotifier::Private {
    // A reference, so the log must outlive the notifier.
    ActivityLog &log;
    MailAccount account;
    QString supportAddress;
    StoreMailSettings store;
    bool enabled = false;
    QStringList recipients;
    Clock clock;
};

MailNotifier::MailNotifier(ActivityLog &log, QObject *parent)
    : QObject(parent),
      d(std::make_unique<Private>(Private{log, {}, {}, {}, false, {}, {}}))
{
}

MailNotifier::~MailNotifier() = default;

void MailNotifier::setAccount(const MailAccount &account) { d->account = account; }
void MailNotifier::setSupportAddress(const QString &address) { d->supportAddress = address; }
void MailNotifier::setStoreSettings(const StoreMailSettings &settings) { d->store = settings; }
void MailNotifier::setClock(Clock clock) { d->clock = std::move(clock); }
void MailNotifier::setEnabled(bool on) { d->enabled = on; }
bool MailNotifier::enabled() const { return d->enabled; }
void MailNotifier::setRecipients(const QStringList &lines) { d->recipients = lines; }
QStringList MailNotifier::recipients() const { return d->recipients; }

// Returns true only when the server took the mail. `forced` skips the enabled switch and the test
// for recipients, but not the test of the store's settings.
bool MailNotifier::Envia_Email_Notificacao(const QString &subject, const QString &body, bool forced)
{
    const QString errorPrefix = QStringLiteral("Erro enviando Email de notificação: ");
    try {
        // A list of blank lines is an empty list: there is nobody to send to.
        if (!forced && !(d->enabled && hasAddress(d->recipients)))
            return false;
        const StoreMailSettings &s = d->store;
        // The four store settings are only tested for being filled in; the connection itself uses
        // the host, port and login of d->account. A blank one ends the call without a log line.
        for (const QString *setting : {&s.Smtp_Host, &s.Porta_Smtp, &s.Usuario_Smtp, &s.Senha_Smtp}) {
            if (isBlank(*setting))
                return false;
        }

        const QString support = d->supportAddress.trimmed();
        if (forced && !support.isEmpty()) {
            const bool present = std::any_of(d->recipients.begin(), d->recipients.end(), [&](const QString &l) {
                return l.trimmed().compare(support, Qt::CaseInsensitive) == 0;
            });
            if (!present) {
                // The support address joins the stored list, not just this mail, so later
                // notifications go to it as well. The comparison ignores case and outer spaces, so
                // a second forced mail doesn't add it twice.
                d->recipients.append(support);
                emit recipientsChanged();
            }
        }

        QStringList to;
        for (const QString &line : std::as_const(d->recipients)) {
            if (!isBlank(line))
                to << line.trimmed();
        }
        if (to.isEmpty())
            return false;

        const MailAccount &account = d->account;
        std::optional<Failure> failure;
        // One unusable address stops the mail for everybody. If several are bad, the last one is
        // reported, and a bad sender replaces them all.
        for (const QString &address : std::as_const(to)) {
            if (!isUsableAddress(address))
                failure = Failure{QStringLiteral("endereço de email inválido: ") + singleLine(address)};
        }
        if (!isUsableAddress(account.sender.trimmed()))
            failure = Failure{QStringLiteral("remetente inválido: ") + singleLine(account.sender)};

        if (!failure) {
            // Read once, so that the Date header and the time at the start of the body agree.
            const QDateTime now = d->clock ? d->clock() : QDateTime::currentDateTime();
            const QString fullSubject = QStringLiteral("QuorPelmora V. %1 - %2").arg(qp::FileVersionString(), subject);
            const Message message =
                composeMessage(account.sender.trimmed(), to, fullSubject, ActivityLog::prefix(now) + htmlText(body), now);
            const Security security = securityFor(d->store, account);
            // securityFor gives this mode to an account with a password only when plainSmtp is
            // set. The warning stands before the loop, so it appears once per mail and not once
            // per attempt.
            if (security == Security::StartTlsWhenOffered && !account.password.isEmpty()) {
                d->log.logAt(LogPriority::Warning,
                             QStringLiteral("Atenção: email de notificação sem criptografia obrigatória ([Mail] PlainSmtp=1): a "
                                            "senha da conta de notificação vai sem TLS se o servidor não oferecer STARTTLS."));
            }
            for (int attempt = 0; attempt < kAttempts; ++attempt) {
                failure = sendOnce(account, security, message);
                if (!failure)
                    return true;
                if (!failure->again)
                    break;
            }
        }

        // A failure is surely set here: either a check above stored one, or the loop ran at least
        // once and kept its last.
        QString text = failure->text;
        // A server's reply could quote the password, so it is masked before logging. The test for
        // empty matters, because replacing an empty string would put "***" between all characters.
        if (!account.password.isEmpty())
            text.replace(account.password, QStringLiteral("***"));
        // Logged with Registra_Log on purpose of order: Registra_Erro calls the log's mail sender,
        // so a failed mail could set off the next one.
        d->log.Registra_Log(errorPrefix + text);
        return false;
    } catch (const std::exception &e) {
        d->log.Registra_Log(errorPrefix + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        d->log.Registra_Log(errorPrefix + QStringLiteral("erro desconhecido"));
    }
    return false;
}

} // namespace qp::log
