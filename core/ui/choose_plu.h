#pragma once
// The PLU picker: a checkable list of PLUs, filtered by name or LF code, from which the user
// picks one or more for the selected keys of the keyboard layout editor.
#include "core/records.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace tmk {

class TFrmChoicePlu : public QDialog {
    Q_OBJECT
public:
    explicit TFrmChoicePlu(const QList<TObjValue> &source, QWidget *parent = nullptr);

    QComboBox *searchField() const { return m_field; }
    QLineEdit *searchBox() const { return m_search; }
    QTableWidget *table() const { return m_table; }
    QList<TObjValue> result;
    std::function<void(const QString &)> report;
    void confirm();   // the OK button
    int visibleRows() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void applyFilter();
    void markRowNumber(int row, bool focused);
    QList<TObjValue> m_rows;
    QComboBox *m_field;
    QLineEdit *m_search;
    QTableWidget *m_table;
    QLabel *m_noPlu;
};

// True when the user picked at least one PLU with OK; `result` then gets one object per checked
// PLU (hotkey empty), in list order. Source PLUs with an empty name are not offered. `prepare`
// (when set) gets the picker before it shows, to translate it.
bool ChoosePlu(const QList<TObjValue> &source, QList<TObjValue> &result, QWidget *parent = nullptr,
               const std::function<void(QWidget *)> &prepare = {});

} // namespace tmk
