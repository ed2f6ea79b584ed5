#pragma once
// The PLU list drawn on a printer (or a PDF file): page frames with the header, page number and
// date, and ruled rows, band by band, with the page setup, range and bands of plu_list_print.h.
#include "plu_manager/plu_list_print.h"

#include <functional>

class QPrinter;

namespace itemdesk {

// Prints the list on the printer (begun and ended here). `page` is called with every new page
// number; when it returns false the print is aborted there. False with *error when the print
// stops on a department cell that is no number or the printer cannot be opened; *pages gets the
// number of pages begun.
bool PrintPluList(QPrinter &printer, const PluSheet &sheet, const PageSetup &setup, const PrintRange &range,
                  const PrintLook &look, const std::function<bool(int page)> &page, QString *error = nullptr,
                  int *pages = nullptr);

} // namespace itemdesk
