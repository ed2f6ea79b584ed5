#pragma once
// TFrmWeightUnitSet: for each of the 13 weight units, the text that stands for it in other
// makers' PLU files ([WeightIDSet] 0..12). OK refuses repeated texts (case ignored) and
// writes the trimmed texts; the program's weight-unit map takes them.
#include <QDialog>
#include <QStringList>
#include <functional>

class QTableWidget;

namespace tmk {

class IniFile;
class LanguageFile;

class TFrmWeightUnitSet : public QDialog {
public:
    // `map`: the program-wide weight-unit map (13 texts), shown and, on OK, replaced.
    TFrmWeightUnitSet(IniFile &cfg, const LanguageFile &language, QStringList &map, QWidget *parent = nullptr);

    // The repeat message and a failed write; tests replace it.
    std::function<void(const QString &)> message;
    QTableWidget *grid() const { return m_grid; }

    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    IniFile &m_cfg;
    QStringList &m_map;
    QTableWidget *m_grid = nullptr;
    QString m_repeatText; // a repeated unit text, in the program's language
};

} // namespace tmk
