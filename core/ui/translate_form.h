#pragma once
// Translation of forms from a language file. The section is the form's objectName; keys are
// made of a component's objectName and ".Caption" or ".Hint":
// - the form's window title: key "Caption";
// - labels, buttons, check and radio boxes, group boxes, line edits (their text), tab pages
//   (their tab text), menus (their title), toolbars and docked panels (their title): ".Caption"; tool tips: ".Hint";
// - actions (menu items, toolbar buttons): text ".Caption", status tip ".Hint" (and the tool
//   tip when one was set apart from the text);
// - grid columns: an item view whose property "columnNames" lists a name per column gets
//   the header of column i from key columnNames[i] + ".Caption";
// - vertical-grid rows: an item view whose property "rowNames" lists a name per row gets the
//   caption of row i (vertical header, or column 0 of a tree's top-level item i) from key
//   rowNames[i] + ".Properties.Caption"; so does a label with the property "rowCaption" set
//   (the caption of a row laid out as label and control);
// - a toolbar button (QToolButton on a QToolBar, or an action shown on one) whose name + ".bmp"
//   names a file in the current folder gets that picture as its icon.
// Every value is unescaped; a missing key keeps the current text; a text that is empty on the
// form is never filled from the file.
#include "core/language.h"

class QWidget;

namespace tmk {

void TranslateForm(QWidget *form, const LanguageFile &language);
// TranslateForm for every top-level window that exists now.
void TranslateAllForms(const LanguageFile &language);

} // namespace tmk
