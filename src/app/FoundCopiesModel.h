#pragma once

#include "session/FoundCopies.h"

#include <QAbstractTableModel>

#include <vector>

// The rows of the "Found copies" list, by address as numbers. Updated in place, so that
// a selection stays on its copies while rows come and go. A view sorts them by SortRole.
class FoundCopiesModel : public QAbstractTableModel {
public:
    enum Column { Address, Name, Interface, Mac, Maker, LastAnswered, RoundTrip, FoundBy, Note, ColumnCount };
    static constexpr int SortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    // `rows` sorted by address, each one copy.
    void update(std::vector<FoundCopies::Row> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A cell as shown: peers' and name servers' text with their control characters drawn
    // as symbols, "" for what is unknown.
    QString text(int row, int column) const;
    // Rows as lines of text, as `quorvel --discover` prints them; with `header` a first
    // line naming the fields.
    QString linesOf(const std::vector<int>& rows, bool header = false) const;
    // How many rows, and how many of them missed the latest look round, in words.
    QString count() const;

private:
    std::vector<FoundCopies::Row> rows_;
};
