#pragma once

#include "db/Connection.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace qp::app {

// The window's place as section "Display" keeps it.
struct WindowPlace {
    int top = 0;
    int left = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowPlace &) const = default;
};

// What the settings file holds for the machine: the ERP connection ("Conexao"), the TLS of
// the point-of-sale connections ("Pelmora"), the
// window's place ("Display"), the e-mail switch and recipients ("Email"), whether the
// integration starts switched on ("Servidor") and the executable the last update put
// aside ("Update"). Every call reads the file afresh, so an edit by hand counts at the
// next read; every write reaches the file at once (qp::IoError when it cannot).
//
// A number setting (a port, a size, a switch) that is missing or blank gives its default;
// one that holds anything else than a whole number is refused (qp::Error naming the key
// and the file), never silently taken as the default.
class Settings {
public:
    explicit Settings(QString path);

    const QString &path() const { return m_path; }

    // Before a run: a file that exists must be readable (and one named explicitly must
    // exist), and every number setting must be a number. Throws qp::Error saying what to
    // mend.
    void check(bool mustExist) const;

    // A warning line when the file exists and its group or others may read it (it holds the
    // ERP's password); empty otherwise.
    QString readableByOthersWarning() const;

    // "Conexao": Servidor ("localhost"), Porta (3306), Base_Dados ("Quorvane"),
    // Usuario ("root"), Senha (the installation's default), TLS (0; 1 required and the
    // server's certificate verified), TLS_CA (a PEM file; empty: the system's CAs). Throws
    // qp::Error when Porta is no port number or TLS is neither 0 nor 1.
    db::ConnectionParams readConnection(const QString &passwordDefault) const;
    // "Pelmora": TLS and TLS_CA, as in "Conexao", for both point-of-sale connections.
    db::TlsOptions readPosTls() const;

    // "Display", read Width, Height, then Top and Left: the defaults centre the window
    // of the size just read on the screen.
    WindowPlace readDisplay(const QSize &designedSize, const QSize &screenSize) const;
    // Written Top, Left, Width, Height.
    void writeDisplay(const WindowPlace &place);

    bool readAtivarEmail() const;                           // "Email"/"Ativar_Email", default false
    QStringList readEmails() const;                         // "Email"/"Emails" split into lines
    void writeEmail(bool ativar, const QStringList &lines); // the switch and the joined lines

    bool readAtivarServidor() const; // "Servidor"/"Ativar_Servidor", default true

    QString readUltimoArquivo() const; // "Update"/"Ultimo_Arquivo", default empty
    // Deletes the executable the last update put aside. When the file is gone the key is
    // written back empty and the result is empty; otherwise (not deletable, already
    // missing) key and result keep the path, and the next start tries again. Only an
    // aside name of this executable is ever deleted (its directory, its base name + "_" +
    // three digits), whatever else the key may have been edited to hold.
    QString deleteUltimoArquivo(const QString &executablePath);

    // "a, b,,c" -> "a", "b", "", "c": one trimmed line per piece; an empty value gives none.
    static QStringList SplitRecipients(const QString &value);
    // The lines that are not blank, unchanged, joined with ",".
    static QString JoinRecipients(const QStringList &lines);

private:
    QString m_path;
};

// Where the settings file of a run lies when no --settings names one: beside the
// executable, with its name and ".ini"; for a program installed system-wide (under /usr,
// where its user cannot write) the service's /etc/quorpelmora/QuorPelmora.ini, or, for
// the window, the user's own ~/.config/quorpelmora/QuorPelmora.ini.
QString DefaultSettingsPath(const QString &executablePath, bool window);

} // namespace qp::app
