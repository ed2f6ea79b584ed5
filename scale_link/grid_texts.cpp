/*
 * Keeps one table of grid and filter texts keyed by identifier. Each identifier in kIds starts as
 * its own text and is then overwritten by the English default from the program's language table.
 * LocalizeGridTexts later replaces entries with the language file's strings in that same table.
 * gridText reads the table and falls back to the identifier for keys that are not in it, while
 * filterCompareSymbol maps the comparison enum to its symbol by position.
 */
#include "grid_texts.h"

#include "core/language.h"
#include "core/startup.h"

#include <QHash>

namespace tmk5824 {

namespace {

// gridTextIds returns the identifiers in this order, and the text table is keyed by exactly these
// strings.
const char *const kIds[] = {
    "cxSFilterBoxCustomCaption",
    "cxSFilterOperatorIsNull",
    "cxSFilterOperatorIsNotNull",
    "scxGridNoDataInfoText",
    "scxGridFilterIsEmpty",
    "cxSFilterBoxAllCaption",
    "cxSFilterBoxBlanksCaption",
    "cxSFilterBoxNonBlanksCaption",
    "cxSFilterDialogCaption",
    "cxSFilterDialogRows",
    "cxSFilterDialogOperationAnd",
    "cxSFilterDialogOperationOr",
    "cxSFilterControlDialogCaption",
    "cxSFilterControlDialogOpenDialogCaption",
    "cxSFilterControlDialogSaveDialogCaption",
    "cxSFilterControlDialogActionSaveCaption",
    "cxSFilterControlDialogActionSaveHint",
    "cxSFilterControlDialogActionOpenCaption",
    "cxSFilterControlDialogActionOpenHint",
    "cxSFilterControlDialogActionApplyCaption",
    "cxSFilterControlDialogActionOkCaption",
    "cxSFilterControlDialogActionCancelCaption",
    "cxSFilterDialogSingleCharacter",
    "cxSFilterDialogCharactersSeries",
    "cxSFilterBoolOperatorNotAnd",
    "cxSFilterBoolOperatorNotOr",
    "cxSFilterRootButtonCaption",
    "cxSFilterAddCondition",
    "cxSFilterAddGroup",
    "cxSFilterRemoveRow",
    "cxSFilterClearAll",
    "cxSFilterFooterAddCondition",
    "cxSFilterGroupCaption",
    "cxSFilterRootGroupCaption",
    "cxSFilterControlNullString",
    "cxSFilterErrorBuilding",
    "cxSFilterDialogInvalidValue",
    "cxSFilterDialogUse",
    "cxSFilterOperatorLike",
    "cxSFilterOperatorNotLike",
    "cxSFilterOperatorBetween",
    "cxSFilterOperatorNotBetween",
    "cxSFilterOperatorInList",
    "cxSFilterOperatorNotInList",
    "scxGridFilterCustomizeButtonCaption",
};

QHash<QString, QString> &texts()
{
    // Built on first use as a function-local static. LocalizeGridTexts changes this same instance,
    // so texts read before it ran are the English ones.
    static QHash<QString, QString> t = [] {
        // English defaults from the program's language table.
        QHash<QString, QString> h;
        // Each identifier first maps to itself, so one that has no language default still yields a
        // non-empty text.
        for (const char *id : kIds)
            h.insert(QLatin1String(id), QLatin1String(id));
        // Only keys already in kIds are taken from the defaults; every other entry of the language
        // table is skipped.
        for (const tmk::LanguageDefault &d : tmk::tmk5824LanguageDefaults())
            if (h.contains(QLatin1String(d.key)))
                h.insert(QLatin1String(d.key), QString::fromUtf8(d.english));
        return h;
    }();
    return t;
}

} // namespace

const QStringList &gridTextIds()
{
    static const QStringList ids = [] {
        QStringList l;
        for (const char *id : kIds)
            l << QLatin1String(id);
        return l;
    }();
    return ids;
}

void LocalizeGridTexts(const tmk::LanguageFile &language)
{
    for (const QString &id : gridTextIds()) {
        const QString t = language.LangStr(id);
        // An empty string or one equal to the identifier leaves the current text, so a key the
        // language file lacks keeps its English default.
        if (!t.isEmpty() && t != id)
            texts().insert(id, t);
    }
}

QString gridText(const QString &id)
{
    // An unknown id comes back unchanged: gridText("foo") is "foo".
    return texts().value(id, id);
}

QString filterCompareSymbol(FilterCompare op)
{
    static const char *symbols[] = {"=", "<>", "<", "<=", ">", ">="};
    // Indexed by the enumerator's position: GreaterEqual is 5 and gives ">=". There is one symbol
    // for each of the six enumerators.
    return QLatin1String(symbols[int(op)]);
}

} // namespace tmk5824
