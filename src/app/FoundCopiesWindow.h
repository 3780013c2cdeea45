#pragma once

#include "found/MakerRegistry.h"
#include "found/ReverseNames.h"

#include <QWidget>

#include <functional>
#include <string>

class AnsweringCopies;
class FoundCopiesModel;
class QLabel;
class QTableView;
class QTimer;

// "Found copies": every copy heard answering, one row each, updated live while shown.
// Names are looked up, and link-layer addresses and makers read, only while it is.
// Empty, it says why: nobody answered yet, or this copy cannot read its interfaces.
class FoundCopiesWindow : public QWidget {
public:
    // Why the copy cannot read its interfaces, or empty.
    using Unreadable = std::function<std::string()>;
    FoundCopiesWindow(AnsweringCopies& answering, Unreadable unreadable, QWidget* owner);

    FoundCopiesModel& model() { return *model_; }
    QTableView& table() { return *table_; }
    // What it says in place of rows, or empty while it shows them.
    QString emptyText() const;
    // Takes what was heard since the last time, at once.
    void refresh();
    // The selected rows as lines of text, on the clipboard.
    void copySelection();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AnsweringCopies& answering_;
    Unreadable unreadable_;
    FoundCopiesModel* model_;
    QLabel* empty_;
    QTableView* table_;
    QTimer* refresher_;
    bool placed_ = false;
    ReverseNames names_;
    KnownMakers makers_;
};
