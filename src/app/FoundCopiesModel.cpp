#include "app/FoundCopiesModel.h"

#include "log/LogTime.h"
#include "found/DiscoverReport.h"
#include "log/TerminalText.h"

#include <QFont>
#include <QPalette>

#include <algorithm>
#include <limits>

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

// Zero stands for no time and gives an empty cell instead of the epoch's time of day.
QString TimeOfDay(std::time_t at)
{
    return at == 0 ? QString() : FormatTimeOfDay(*CurrentTimeFormat(), at);
}

bool SameCells(const FoundCopies::Row& a, const FoundCopies::Row& b)
{
    return a.copy == b.copy && a.lastAnswered == b.lastAnswered && a.roundTrip == b.roundTrip &&
           a.missedLatest == b.missedLatest;
}

// The round trip a row shows: none for a press it did not answer.
std::optional<std::chrono::milliseconds> ShownRoundTrip(const FoundCopies::Row& row)
{
    return row.missedLatest ? std::nullopt : row.roundTrip;
}

} // namespace

void FoundCopiesModel::update(std::vector<FoundCopies::Row> rows)
{
    // Merged by address: rows that went are removed, new ones inserted where they sort,
    // and the rest changed in place.
    std::size_t at = 0;
    for (const FoundCopies::Row& row : rows) {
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
    // Cells of a flat table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int FoundCopiesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FoundCopiesModel::text(int row, int column) const
{
    const FoundCopies::Row& r = rows_[std::size_t(row)];
    switch (column) {
    case Address: return QString::fromStdString(r.copy.address.toString());
    case Name: return Shown(r.copy.name);
    case Interface: return Shown(r.copy.heardOn);
    case Mac: return r.copy.mac ? QString::fromStdString(r.copy.mac->toString()) : QString();
    case Maker: return Shown(r.copy.maker);
    case LastAnswered: return TimeOfDay(r.lastAnswered);
    case RoundTrip: {
        const auto roundTrip = ShownRoundTrip(r);
        return roundTrip ? QStringLiteral("%1 ms").arg(roundTrip->count()) : QString();
    }
    case FoundBy: return QString::fromStdString(ViaText(r.copy.via));
    case Note:
        if (r.missedLatest)
            return QStringLiteral("no answer to the last look round");
        if (r.copy.own)
            return QStringLiteral("this machine");
        return r.copy.announced.empty() ? QString() : QStringLiteral("announced as \"%1\"").arg(Shown(r.copy.announced));
    default: return {};
    }
}

QVariant FoundCopiesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FoundCopies::Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return Drawn(text(index.row(), index.column()));
    case Qt::AccessibleTextRole: return text(index.row(), index.column());
    case SortRole:
        switch (index.column()) {
        case Address: return row.copy.address.value;
        case LastAnswered: return qint64(row.lastAnswered);
        case RoundTrip: {
            const auto roundTrip = ShownRoundTrip(row);
            return roundTrip ? qint64(roundTrip->count()) : std::numeric_limits<qint64>::max();
        }
        default: return text(index.row(), index.column()).toCaseFolded();
        }
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (row.copy.own)
            return QStringLiteral("This machine");
        return {};
    case Qt::FontRole:
        if (row.copy.own) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    case Qt::ForegroundRole:
        // Greyed, as a copy that may have stopped.
        if (row.missedLatest)
            return QPalette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == RoundTrip)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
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
    case FoundBy: return QStringLiteral("Found by");
    case Note: return QStringLiteral("Note");
    default: return {};
    }
}

QString FoundCopiesModel::linesOf(const std::vector<int>& rows, bool header) const
{
    QString lines = header ? QString::fromLatin1(PlainHeader) + QLatin1Char('\n') : QString();
    for (const int row : rows) {
        const FoundCopies::Row& r = rows_[std::size_t(row)];
        lines += QString::fromStdString(PlainLine(r.copy, ShownRoundTrip(r))) + QLatin1Char('\n');
    }
    return lines;
}

QString FoundCopiesModel::count() const
{
    const auto missed = std::count_if(rows_.begin(), rows_.end(), [](const auto& r) { return r.missedLatest; });
    QString words = rows_.size() == 1 ? QStringLiteral("1 copy") : QStringLiteral("%1 copies").arg(rows_.size());
    if (missed > 0)
        words += QStringLiteral(", %1 of them not answering the last look round").arg(missed);
    return words;
}
