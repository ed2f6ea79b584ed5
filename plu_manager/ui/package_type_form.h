#pragma once
// The package-type list TFrmPackTypeFunSet (menu "Package type setting"): up to 14 codes of 5
// characters edited in place; New, Delete and edits are held until Save writes them in one
// transaction; Close drops what was not saved. An upload from the scale is saved at once.
#include "plu_manager/package_types.h"

#include <QDialog>

class QTableWidget;

namespace itemdesk {

class TMainForm;

class TFrmPackTypeFunSet : public QDialog {
    Q_OBJECT
public:
    explicit TFrmPackTypeFunSet(TMainForm &form);
    QTableWidget *grid() const { return m_grid; }
    const PackTypeList &list() const { return m_list; }
    void append();
    void remove();
    bool save();
    // Reads the scale's 14 places, saves them in place of the list and reopens it from the
    // database.
    void upload();

private:
    void fill();

    TMainForm &m_form;
    PackTypeList m_list;
    QTableWidget *m_grid;
    bool m_filling = false;
};

} // namespace itemdesk
