#pragma once

#include "found/MakerRegistry.h"
#include "found/ReverseNames.h"

#include <QWidget>

#include <functional>
#include <vector>

class FoundCopies;
class FoundCopiesModel;
class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

// "Found copies": every copy heard answering, one row each, updated live while shown.
// Names are looked up, and link-layer addresses and makers read, only while it is.
// Sorted by any column from its header; a count below, and a Broadcast of its own.
// Where nothing can be listed it says why: nobody answered yet, or this copy can
// neither hear nor ask (its port held, its interfaces unreadable).
class FoundCopiesWindow : public QWidget {
public:
    // Why this copy cannot hear answers or ask, as a sentence, or empty.
    using WhyDeaf = std::function<QString()>;
    FoundCopiesWindow(FoundCopies& copies, WhyDeaf whyDeaf, std::function<void()> lookRound,
                      QWidget* owner);

    FoundCopiesModel& model() { return *model_; }
    QTableView& table() { return *table_; }
    // What it says in place of rows, or empty while it shows them.
    QString emptyText() const;
    // What it says below the rows: how many.
    QString countText() const;
    // The selected rows, in the order shown, as the model numbers them.
    std::vector<int> selectedRows() const;
    // Takes what was heard since the last time, at once.
    void refresh();
    // The selected rows as lines of text, on the clipboard; with `header` a line naming
    // the fields first.
    void copySelection(bool header = false);
    // The selected rows' addresses, one a line, on the clipboard.
    void copyAddresses();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMenu(const QPoint& at);
    // Wider, never narrower, to show every column whole, as far as the screen allows.
    void fitToColumns();

    FoundCopies& copies_;
    WhyDeaf whyDeaf_;
    std::function<void()> lookRound_;
    FoundCopiesModel* model_;
    QSortFilterProxyModel* sorted_;
    QLabel* empty_;
    QTableView* table_;
    QLabel* count_;
    QTimer* refresher_;
    bool placed_ = false;
    bool sizedByHand_ = false;
    ReverseNames names_;
    KnownMakers makers_;
};
