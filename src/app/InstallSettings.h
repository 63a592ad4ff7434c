#pragma once

#include "log/MailNotifier.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qp::app {

// What the installation supplies beyond the settings file: accounts, addresses and
// texts that belong to the site, never to the program. Read from an INI file
// (--install-settings PATH, else $QP_INSTALL_SETTINGS, else /etc/quorpelmora/installation.ini),
// each key overridable by its environment variable:
//
//   [Mail]   Host (QP_MAIL_HOST), Port (QP_MAIL_PORT, default 465), User (QP_MAIL_USER),
//            Password (QP_MAIL_PASSWORD), Sender (QP_MAIL_SENDER),
//            CAFile (QP_MAIL_CA_FILE: CA certificates to verify the server, default the
//            system's), Support (QP_SUPPORT_ADDRESS),
//            PlainSmtp (QP_MAIL_PLAIN_SMTP: 0 or 1, default 0; 1 lets the password go over
//            SMTP without TLS when the server offers no STARTTLS, with a warning line at
//            each send; without it a password goes over TLS only)
//   [Update] User (QP_UPDATE_USER), Password (QP_UPDATE_PASSWORD),
//            PublicKeyFile (QP_UPDATE_PUBLIC_KEY_FILE: PEM file of the Ed25519 key that
//            signs the releases; without it no update is installed),
//            Port (QP_UPDATE_PORT: the update server's FTP port, default 21),
//            CAFile (QP_UPDATE_CA_FILE: CA certificates that vouch for the server's TLS
//            certificate, default the system's),
//            PlainFtp (QP_UPDATE_PLAIN_FTP: 0 or 1, default 0; 1 allows plain FTP without
//            TLS, in active mode, with a warning line at each check),
//            MaxArchiveMB (QP_UPDATE_MAX_ARCHIVE_MB: the largest archive fetched, in MiB,
//            default 200), TimeLimit (QP_UPDATE_TIME_LIMIT: seconds for the whole
//            transfer of one check, default 600)
//   [Web]    Maker (QP_MAKER_URL), About (QP_ABOUT_URL)
//   [About]  Notice (QP_ABOUT_NOTICE)
//   [Erp]    Password (QP_ERP_PASSWORD): default of "Conexao"/"Senha"
//   [Metrics] Enabled (QP_METRICS_ENABLED: 0 or 1, default 0),
//            Listen (QP_METRICS_LISTEN: host:port of the metrics page, the host an IPv4
//            address or a name; default 127.0.0.1:9464)
//   [Log]    KeepDays (QP_LOG_KEEP_DAYS: daily log files older than this many days are
//            removed; default 90, 0 keeps them all)
//
// The passwords are secrets: nothing here is ever logged or shown.
struct InstallSettings {
    log::MailAccount mail;  // notification account (port 465 unless set)
    QString supportAddress; // added to forced notices
    QString updateUser;     // update account
    QString updatePassword;
    QString updatePublicKeyFile; // the releases' signing key (public half, PEM)
    int updatePort = 21;         // FTP port of the update server (the ERP's host)
    QString updateCaFile;
    bool updatePlainFtp = false; // plain FTP allowed (the password travels in clear)
    int updateMaxArchiveMB = 200;
    int updateTimeLimitSeconds = 600;
    QString makerWebAddress;     // "Site do Quorvane" and the link text of the About box
    QString aboutWebAddress;     // where the About box's link leads
    QString aboutNotice;         // the maker's notice in the About box
    QString erpPasswordDefault;  // "Conexao"/"Senha" when the settings file has none
    bool metricsEnabled = false; // the metrics page is served only when asked for
    QString metricsListen = DefaultMetricsListen();
    int logKeepDays = 90; // daily log files older than this go; 0: none goes

    // Log lines about the file found while loading (a file other users may read), kept
    // for whoever logs the start, as the activity log may not exist yet at load time.
    QStringList warnings;

    static QString DefaultPath(); // /etc/quorpelmora/installation.ini
    // Local only unless the site decides otherwise: the page needs no password.
    static QString DefaultMetricsListen() { return QStringLiteral("127.0.0.1:9464"); }

    // The file to read: the explicit path when given, else $QP_INSTALL_SETTINGS, else
    // the default.
    static QString ResolvePath(const QString &explicitPath, const QProcessEnvironment &env);

    // Reads the file (a missing one gives empty values, port 465) and applies the
    // environment overrides. Throws qp::Error when `required` and the file is missing
    // or unreadable, when a port (mail or update) is not a number from 1 to 65535, when Metrics/Enabled,
    // Mail/PlainSmtp or Update/PlainFtp is neither 0 nor 1, when Update/MaxArchiveMB or Update/TimeLimit is no
    // positive number, Metrics/Listen is not host:port (empty: the default) or Log/KeepDays is
    // not a whole number of days from 0 on. A file that its
    // group or others may read gives a line in `warnings`.
    static InstallSettings Load(const QString &path, const QProcessEnvironment &env, bool required);
};

} // namespace qp::app
