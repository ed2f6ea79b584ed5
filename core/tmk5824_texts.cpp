// TMK5824's built-in language texts: completed into the language file at every start.
#include "startup.h"

namespace tmk {

namespace {
const LanguageDefault kTexts[] = {
    {"CorvexForm", "NRestore.Caption", "Restore", "还原"},
    {"CorvexForm", "NExitApp.Caption", "Quit", "退出"},
    {"CorvexForm", "NSaleDetail.Caption", "Sales detail inquiry", "销售明细查询"},
    {"CorvexForm", "Caption", "TMK5824", "TMK5824"},
};
} // namespace

std::span<const LanguageDefault> tmk5824LanguageDefaults()
{
    return kTexts;
}

} // namespace tmk
