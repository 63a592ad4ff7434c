#include "base/IniFile.h"

#include "base/Errors.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <array>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qp {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves undefined map to
// the control character of the same number, as the system's own conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

QString fromCp1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b <= 0x9F ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

// Empty when a character has no Windows-1252 byte.
std::optional<QByteArray> toCp1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(static_cast<char>(u));
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
            if (kCp1252High[i] == u) {
                bytes.append(static_cast<char>(0x80 + i));
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return bytes;
}

std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

// The key of a "key=value" line; empty for sections, comments and other lines.
QString keyName(const QString &line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return {};
    return t.left(eq).trimmed();
}

QString valueOf(const QString &line) { return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed(); }

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

std::optional<int> toInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) { reload(); }

bool IniFile::exists() const { return QFile::exists(m_path); }

void IniFile::reload()
{
    QString ignored;
    load(&ignored);
}

bool IniFile::load(QString *error)
{
    m_lines.clear();
    m_encoding = Encoding::Utf8;
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(kUtf8Bom)) {
        bytes.remove(0, kUtf8Bom.size());
        m_encoding = Encoding::Utf8WithBom;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        // Files written by older tools carry the system's 8-bit code page.
        text = fromCp1252(bytes);
        m_encoding = Encoding::Windows1252;
    }
    if (text.isEmpty())
        return true;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    m_lines = text.split(QLatin1Char('\n'));
    for (QString &line : m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return true;
}

int IniFile::findKey(const QString &section, const QString &key) const
{
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (const auto name = sectionName(m_lines[i])) {
            inSection = sameName(*name, section);
            continue;
        }
        if (inSection && sameName(keyName(m_lines[i]), key))
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int i = findKey(section, key);
    return i < 0 ? def : valueOf(m_lines[i]);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    return toInteger(valueOf(m_lines[i])).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    const auto value = toInteger(valueOf(m_lines[i]));
    return value ? *value != 0 : def;
}

bool IniFile::hasKey(const QString &section, const QString &key) const { return findKey(section, key) >= 0; }

void IniFile::writeString(const QString &section, const QString &key, const QString &value) { write(section, key, value); }

void IniFile::writeInteger(const QString &section, const QString &key, int value) { write(section, key, QString::number(value)); }

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::write(const QString &section, const QString &key, const QString &value)
{
    // Start from the file as it is now, so that another program's changes survive.
    QString error;
    if (!load(&error))
        throw IoError(QStringLiteral("Erro lendo o arquivo de configuração %1: %2").arg(m_path, error));

    // A value is one line of the file: a line break in it would make a key of its own.
    QString oneLine = value;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    const int existing = findKey(section, key);
    if (existing >= 0) {
        m_lines[existing] = keyName(m_lines[existing]) + QLatin1Char('=') + oneLine;
        save();
        return;
    }

    const QString newLine = key + QLatin1Char('=') + oneLine;
    int header = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines[i]);
        if (name && sameName(*name, section)) {
            header = i;
            break;
        }
    }
    if (header >= 0) {
        // After the section's last non-blank line, so that blank separators stay below it.
        int insertAt = header + 1;
        for (int i = header + 1; i < m_lines.size() && !sectionName(m_lines[i]); ++i) {
            if (!m_lines[i].trimmed().isEmpty())
                insertAt = i + 1;
        }
        m_lines.insert(insertAt, newLine);
    } else {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(newLine);
    }
    save();
}

void IniFile::save() const
{
    QString text = m_lines.join(QLatin1Char('\n'));
    if (!m_lines.isEmpty())
        text += QLatin1Char('\n');

    QByteArray bytes;
    std::optional<QByteArray> legacy;
    if (m_encoding == Encoding::Windows1252)
        legacy = toCp1252(text);
    if (legacy)
        bytes = *legacy;
    else if (m_encoding == Encoding::Utf8WithBom)
        bytes = kUtf8Bom + text.toUtf8();
    else
        bytes = text.toUtf8();

    // The file holds the ERP password: a new one is created for its owner only, before any
    // byte is in it. The rewrite below keeps the mode of the file it replaces, so an
    // operator's own choice stays as it is.
    bool created = false;
    if (!QFile::exists(m_path)) {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::close(fd);
            created = true;
        }
    }

    QSaveFile file(m_path);
    // A settings file in a directory we may not create files in can still be rewritten in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        if (created)
            QFile::remove(m_path);
        throw IoError(QStringLiteral("Erro gravando o arquivo de configuração %1: %2").arg(m_path, reason));
    }
}

} // namespace qp
