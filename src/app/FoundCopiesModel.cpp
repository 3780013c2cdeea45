#include "app/FoundCopiesModel.h"

#include "log/LogTime.h"
#include "log/TerminalText.h"

#include <QFont>

namespace {

QString Shown(const std::string& bytes)
{
    return QString::fromUtf8(ToTerminalField(QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))));
}

// As a screen draws it: the control pictures a field shows in place of control
// characters are missing from most desktop fonts, which would draw each as the same
// empty box; caret notation ("^[" for ESC, "^?" for DEL) is in every one.
QString Drawn(const QString& shown)
{
    QString drawn;
    drawn.reserve(shown.size());
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        if (u >= 0x2400 && u < 0x2420)
            drawn += QLatin1Char('^') + QChar(char16_t(u - 0x2400 + 0x40));
        else if (u == 0x2421)
            drawn += QStringLiteral("^?");
        else
            drawn += c;
    }
    return drawn;
}

QString TimeOfDay(std::time_t at)
{
    return at == 0 ? QString() : FormatTimeOfDay(*CurrentTimeFormat(), at);
}

bool SameCells(const AnsweringCopies::Row& a, const AnsweringCopies::Row& b)
{
    return a.copy == b.copy && a.lastAnswered == b.lastAnswered && a.roundTrip == b.roundTrip;
}

} // namespace

void FoundCopiesModel::update(std::vector<AnsweringCopies::Row> rows)
{
    // Merged by address: rows that went are removed, new ones inserted where they sort,
    // and the rest changed in place.
    std::size_t at = 0;
    for (const AnsweringCopies::Row& row : rows) {
        while (at < rows_.size() && rows_[at].copy.address < row.copy.address) {
            beginRemoveRows({}, int(at), int(at));
            rows_.erase(rows_.begin() + std::ptrdiff_t(at));
            endRemoveRows();
        }
        if (at < rows_.size() && rows_[at].copy.address == row.copy.address) {
            if (!SameCells(rows_[at], row)) {
                rows_[at] = row;
                emit dataChanged(index(int(at), 0), index(int(at), ColumnCount - 1));
            }
        } else {
            beginInsertRows({}, int(at), int(at));
            rows_.insert(rows_.begin() + std::ptrdiff_t(at), row);
            endInsertRows();
        }
        ++at;
    }
    if (at < rows_.size()) {
        beginRemoveRows({}, int(at), int(rows_.size()) - 1);
        rows_.erase(rows_.begin() + std::ptrdiff_t(at), rows_.end());
        endRemoveRows();
    }
}

int FoundCopiesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int FoundCopiesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FoundCopiesModel::text(int row, int column) const
{
    const AnsweringCopies::Row& r = rows_[std::size_t(row)];
    switch (column) {
    case Address: return QString::fromStdString(r.copy.address.toString());
    case Name: return Shown(r.copy.name);
    case Interface: return Shown(r.copy.heardOn);
    case Mac: return r.copy.mac ? QString::fromStdString(r.copy.mac->toString()) : QString();
    case Maker: return Shown(r.copy.maker);
    case LastAnswered: return TimeOfDay(r.lastAnswered);
    case RoundTrip: return r.roundTrip ? QStringLiteral("%1 ms").arg(r.roundTrip->count()) : QString();
    default: return {};
    }
}

QVariant FoundCopiesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return Drawn(text(index.row(), index.column()));
    if (role == Qt::AccessibleTextRole)
        return text(index.row(), index.column());
    const bool own = rows_[std::size_t(index.row())].copy.own;
    if (own && (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole))
        return QStringLiteral("This machine");
    if (own && role == Qt::FontRole) {
        QFont italic;
        italic.setItalic(true);
        return italic;
    }
    if (role == Qt::TextAlignmentRole && index.column() == RoundTrip)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant FoundCopiesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Address: return QStringLiteral("Address");
    case Name: return QStringLiteral("Name");
    case Interface: return QStringLiteral("Interface");
    case Mac: return QStringLiteral("MAC");
    case Maker: return QStringLiteral("Maker");
    case LastAnswered: return QStringLiteral("Last answered");
    case RoundTrip: return QStringLiteral("Round trip");
    default: return {};
    }
}

QString FoundCopiesModel::linesOf(const std::vector<int>& rows) const
{
    QString lines;
    for (const int row : rows) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells << text(row, column);
        lines += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return lines;
}
