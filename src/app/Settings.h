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

// What the settings file holds for the machine: the ERP connection ("Conexao"), the
// window's place ("Display"), the e-mail switch and recipients ("Email"), whether the
// integration starts switched on ("Servidor") and the executable the last update put
// aside ("Update"). Every call reads the file afresh, so an edit by hand counts at the
// next read; every write reaches the file at once (qp::IoError when it cannot).
class Settings {
public:
    explicit Settings(QString path);

    const QString &path() const { return m_path; }

    // "Conexao": Servidor ("localhost"), Porta (3306), Base_Dados ("Quorvane"),
    // Usuario ("root"), Senha (the installation's default).
    db::ConnectionParams readConnection(const QString &passwordDefault) const;

    // "Display", read Width, Height, then Top and Left: the defaults centre the window
    // of the size just read on the screen.
    WindowPlace readDisplay(const QSize &designedSize, const QSize &screenSize) const;
    // Written Top, Left, Width, Height.
    void writeDisplay(const WindowPlace &place);

    bool readAtivarEmail() const;          // "Email"/"Ativar_Email", default false
    QStringList readEmails() const;         // "Email"/"Emails" split into lines
    void writeEmail(bool ativar, const QStringList &lines); // the switch and the joined lines

    bool readAtivarServidor() const;        // "Servidor"/"Ativar_Servidor", default true

    QString readUltimoArquivo() const;      // "Update"/"Ultimo_Arquivo", default empty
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

} // namespace qp::app
