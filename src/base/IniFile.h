#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace qp {

// Classic INI text as the settings file uses it: [Section] lines and key=value lines,
// section and key names compared without regard to case, values read with surrounding
// blanks removed, a missing file, section or key giving the default. Every write
// reaches the file at once; lines it does not touch are kept as they were. A file the
// first write creates is readable by its owner only (0600); an existing file keeps its mode.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }
    bool exists() const;

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    // A value that is not a whole number gives the default.
    int readInteger(const QString &section, const QString &key, int def) const;
    // Stored as "1"/"0", read as an integer: 0 false, any other number true, else the default.
    bool readBool(const QString &section, const QString &key, bool def) const;
    bool hasKey(const QString &section, const QString &key) const;

    // Throw qp::IoError when the file cannot be written.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Re-reads the file from disk (another program may have changed it).
    void reload();

private:
    // How the file's bytes were read, so that a write keeps them that way.
    enum class Encoding { Utf8, Utf8WithBom, Windows1252 };

    // False (with the reason) when the file exists but cannot be read.
    bool load(QString *error);
    int findKey(const QString &section, const QString &key) const;
    void write(const QString &section, const QString &key, const QString &value);
    void save() const;

    QString m_path;
    QStringList m_lines; // the file as it stands, one entry per line
    Encoding m_encoding = Encoding::Utf8;
};

} // namespace qp
