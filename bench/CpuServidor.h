#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <unistd.h>

// CPU seconds (user and system) of the server, when it runs on this machine from QP_DB_DIR
// (the throwaway server of scripts/mariadb.sh); negative when it cannot be read.
inline double cpuServidor()
{
    QFile pidFile(qEnvironmentVariable("QP_DB_DIR") + QStringLiteral("/mysqld.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidFile.readAll().trimmed())));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return f.size() > 12 ? (f[11].toDouble() + f[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK)) : -1;
}
