/*
 * Finds a column's position by name, ignoring case, and remembers the answers to make repeated
 * lookups cheap. A lookup tries the address of the name's characters, then a table of spellings,
 * then a scan of the columns. The table is trusted without another look at the columns, so clear()
 * has to run when they change.
 */
#include "db/FieldIndex.h"

#include <QSet>

namespace qp::db {
namespace {

// Addresses remembered per column at most, beyond which the lookups start again: text built
// at run time brings new addresses without end.
constexpr qsizetype kAddressesPerColumn = 4;

} // namespace

void FieldIndex::clear()
{
    m_byName.clear();
    m_byAddress.clear();
}

int FieldIndex::find(const QVector<Column> &columns, const QString &name) { return findByAddress(columns, name.constData(), name); }

int FieldIndex::find(const QVector<Column> &columns, QLatin1StringView name) { return findByAddress(columns, name.data(), name); }

template <typename Name>
int FieldIndex::findByAddress(const QVector<Column> &columns, const void *address, const Name &name)
{
    const auto hit = m_byAddress.constFind(address);
    if (hit != m_byAddress.constEnd() && hit.value() < columns.size()) {
        const QString &column = columns[hit.value()].name;
        // An address can be reused for other text, so a remembered position counts only if the
        // column there bears the wanted name.
        if (column == name || column.compare(name, Qt::CaseInsensitive) == 0) {
            return hit.value();
        }
    }
    const int found = findByName(columns, QString(name));
    if (found >= 0) {
        if (m_byAddress.size() >= kAddressesPerColumn * columns.size() + 64) {
            m_byAddress.clear();
        }
        m_byAddress.insert(address, found);
    }
    return found;
}

int FieldIndex::findByName(const QVector<Column> &columns, const QString &name)
{
    if (m_byName.isEmpty() && !columns.isEmpty()) {
        QSet<QString> seen;
        for (int i = 0; i < columns.size(); ++i) {
            const QString folded = columns[i].name.toCaseFolded();
            // Of names that differ only in case, the first alone is entered: with columns "ID" and
            // "id", both spellings lead to position 0.
            if (!seen.contains(folded)) {
                seen.insert(folded);
                m_byName.insert(columns[i].name, i);
            }
        }
    }
    const auto it = m_byName.constFind(name);
    if (it != m_byName.constEnd()) {
        return it.value();
    }
    // Another spelling is remembered too, absent names as well.
    int found = -1;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    // With no columns, a remembered miss would make the table non-empty and keep the fill above
    // from running later.
    if (!columns.isEmpty()) {
        m_byName.insert(name, found);
    }
    return found;
}

} // namespace qp::db
