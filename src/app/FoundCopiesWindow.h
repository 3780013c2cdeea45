#pragma once

#include "found/MakerRegistry.h"
#include "found/ReverseNames.h"

#include <QWidget>

class AnsweringCopies;
class FoundCopiesModel;
class QTableView;
class QTimer;

// "Found copies": every copy heard answering, one row each, updated live while shown.
// Names are looked up, and link-layer addresses and makers read, only while it is.
class FoundCopiesWindow : public QWidget {
public:
    FoundCopiesWindow(AnsweringCopies& answering, QWidget* owner);

    FoundCopiesModel& model() { return *model_; }
    QTableView& table() { return *table_; }
    // Takes what was heard since the last time, at once.
    void refresh();
    // The selected rows as lines of text, on the clipboard.
    void copySelection();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AnsweringCopies& answering_;
    FoundCopiesModel* model_;
    QTableView* table_;
    QTimer* refresher_;
    bool placed_ = false;
    ReverseNames names_;
    KnownMakers makers_;
};
