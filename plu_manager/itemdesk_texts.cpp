// Itemdesk's built-in language texts and the lookup of the texts made away from its windows,
// kept apart from the start-up so that the file readers can name their problems in the user's
// language without linking the start-up.
#include "itemdesk_startup.h"

#include "core/base/rtl.h"

namespace itemdesk {

using tmk::LanguageDefault;

namespace {
// The built-in texts. Titles and tips 0..21 and the limit messages are the texts the program
// ships in its language file; the others are its own defaults.
constexpr LanguageDefault kDefaults[] = {
    {"Strings", "sFixUnitVals4", "QR Code", "二维码"},
    {"Strings", "sComma", "Comma|\",\"", "逗号|\",\""},
    {"Strings", "sTabs", "Tabs|TAB", "制表符|TAB"},
    {"Strings", "sSemicolon", "Semicolon|\";\"", "分号|\";\""},
    {"Strings", "sSpace", "space|space(\" \")", "空格|空格(\" \")"},
    {"Strings", "sNodelimiter", "No delimiter", "无分隔符"},
    {"Strings", "sPluNameNotNull", "PluName Can Not be empty", "商品名称不能为空"},
    {"Strings", "sPluNameGreaterZero", "plu name of the position must be greater than 0", "商品名称的位置必须大于0"},
    {"Strings", "LFCodeNotNull", "LFCode can not be empty", "生鲜码不能为空"},
    {"Strings", "sLFCodeGreaterZero", "LFCode of the position must be greater than 0", "生鲜码的位置必须大于0"},
    {"Strings", "sParamNoSaveInValid", "Parameter is not saved, cannot take effect. Do you want to save it?", "参数未保存，不能生效。是否保存？"},
    {"Strings", "sRecomdaysLimit", "The recommended number of days is 0 ~ %d!", "推荐天数范围为0 ~ %d!"},
    {"Strings", "sPluFieldTitle22", "Recommend days", "推荐天数"},
    {"Strings", "sPluFieldtip22", "Recommend days", "推荐天数"},
    {"Strings", "sEditDept", "Editing department", "编辑部门"},
    {"Strings", "sSelectDept", "Select department (double-click the form and make a selection)", "选择部门（双击表格进行选择）"},
    {"Strings", "sDeptIdDupli", "Department id[%d] duplication", "部门编号[%d]重复"},
    {"Strings", "sDownloadSucc", "Download success!", "下载成功!"},
    {"Strings", "sUploadsucc", "Upload success!", "上传成功!"},
    {"Strings", "sDeptNumsOut", "The number of departments can not exceed %d!", "部门数量不能超过%d!"},
    {"Strings", "sPluFieldtip23", "nutrition", "营养"},
    {"Strings", "sPluFieldTitle23", "nutrition", "营养"},
    {"Strings", "sDownloadNutri", "Download the nutrition table", "下载营养表"},
    {"Strings", "sDownloadNutrierr", "Download nutrition table failed", "下载营养表失败"},
    {"Strings", "sClearnutridata", "Clear nutrition data", "清除营养数据"},
    {"Strings", "sDownloadNutridata", "Download nutrition data", "下载营养数据"},
    {"Strings", "sDownloadNutridataerr", "Download nutrition data failed!", "下载营养数据失败!"},
    {"Strings", "sNutritionSameKey",
     "Row %d, LF code %d, and row %d, LF code %d, would reach the scale's nutrition table under one key: one PLU's "
     "nutrition would stand for the other's.",
     "第%d行（生鲜码 %d）和第%d行（生鲜码 %d）在秤的营养表中会使用同一个键：一个商品的营养数据会代替另一个的。"},
    {"Strings", "sNutriContentRange", "The content must be a number from 0 to %s", "含量必须是0到%s之间的数字"},
    {"Strings", "sNutriNrvRange", "The NRV%% must be a number from 0 to %s", "NRV%%必须是0到%s之间的数字"},
    {"Strings", "sSaveplufile", "Please save the plu file!", "请先保存plu文件!"},
    {"Strings", "sureDelNutriInfo", "Are you sure you want to delete the selected nutritional information? \\r\\nnote: After deleting, you can't restore it!", "确定要删除所选的营养信息吗？\\r\\n注意：删除后不能恢复！"},
    {"Strings", "NutrielementSetting", "Nutrient element setting", "营养元素设置"},
    {"Strings", "AddProduceNutrielement", "Adding product nutrient elements", "添加商品营养元素"},
    {"Strings", "sPluFieldTitle24", "Ice(%)", "含冰量(%)"},
    {"Strings", "sPluFieldtip24", "Ice content(%)", "含冰量(%)"},
    {"Strings", "sIceRange", "The range of ice content is 0 ~%.1f!", "含冰量范围为0 ~%.1f!"},
    {"Strings", "sKeyLayOut", "HotKey LayOut", "热键布局"},
    {"Strings", "sConfirmImportPluKey", "Are you sure you want to import the main interface PLU hotkey? ", "确定要导入主界面的PLU热键吗？ "},
    {"Strings", "sUpdateMainPluKey", "This Step wil Update the Main Form PLU HotKey,Do you Want to Continue?", "此操作将更新主界面的PLU热键，是否继续？"},
    {"Strings", "sImportPluKey", "Import PLU HotKey", "导入PLU热键"},
    {"Strings", "sRepeatLfcodeErr", "Duplicate Fresh Code on line [%d]!", "第[%d]行生鲜码重复!"},
    {"Strings", "sSelectLineToDel", "Please select the line to delete!", "请选择要删除的行!"},
    {"Strings", "sSureCancelOP", "Are you sure you want to cancel all current operations?", "确定要取消当前所有操作吗？"},
    {"Strings", "sMustbeUnique", " <%s>must be unique, please re-edit!", " <%s>必须唯一，请重新编辑!"},
    {"Strings", "sHotKeyUseHotKeyFun", " The hotkey has been used with a function hotkey!", " 该热键已被功能热键使用!"},
    {"Strings", "sBarCodeLimitRange", "Bar Code Limit[%d~%d]!", "条码类型范围[%d~%d]!"},
    {"Strings", "sSureDelete", "Are you sure you want to delete?", "确定要删除吗？"},
    {"Strings", "sCannotbeEmpty", " Can't be empty, please reenter!", " 不能为空，请重新输入!"},
    {"Strings", "sCannotbeAddMorethen", "Can't add more than %d records?", "不能添加超过%d条记录？"},
    {"Strings", "sUpLoad", "UpLoad", "上传"},
    {"Strings", "sCustomize", "Customize", "自定义"},
    {"Strings", "sCusSepCannotEmpty", "Custom separator cannot be empty", "自定义分隔符不能为空"},
    {"Strings", "sCharNotInCodePage",
     "%s cannot be stored in the code page %s of this sheet: the file and the scale would get \"?\" instead. "
     "Type the name without %s.",
     "%s 无法保存在此表的代码页 %s 中：文件和秤将得到 \"?\"。请输入不含 %s 的名称。"},
    // Shipped texts of the sheet: column titles and tips, limits, and the commands' messages.
    {"Strings", "sPluFieldTitle0", "No.", "序号"},
    {"Strings", "sPluFieldTitle1", "Hotkey", "热键"},
    {"Strings", "sPluFieldTitle2", "Name", "品名"},
    {"Strings", "sPluFieldTitle3", "LFCode", "生鲜码"},
    {"Strings", "sPluFieldTitle4", "Code", "货号"},
    {"Strings", "sPluFieldTitle5", "Barcode", "条码类型"},
    {"Strings", "sPluFieldTitle6", "Unit price", "单价"},
    {"Strings", "sPluFieldTitle7", "Unit", "单位"},
    {"Strings", "sPluFieldTitle8", "PCS type", "计件类型"},
    {"Strings", "sPluFieldTitle9", "Dept.", "部门"},
    {"Strings", "sPluFieldTitle10", "Tare", "皮重"},
    {"Strings", "sPluFieldTitle11", "Shelf time", "保质期"},
    {"Strings", "sPluFieldTitle12", "Package", "包装类型"},
    {"Strings", "sPluFieldTitle13", "Fixed weight", "包装重量"},
    {"Strings", "sPluFieldTitle14", "Tolerance", "误差"},
    {"Strings", "sPluFieldTitle15", "Message1", "信息1"},
    {"Strings", "sPluFieldTitle16", "Message2", "信息2"},
    {"Strings", "sPluFieldTitle17", "Multi-label", "多标签"},
    {"Strings", "sPluFieldTitle18", "Rebate", "折扣"},
    {"Strings", "sPluFieldTitle19", "Total", "累计"},
    {"Strings", "sPluFieldTitle20", "Date", "日期"},
    {"Strings", "sPluFieldTitle21", "Flag", "标志"},
    {"Strings", "sPluFieldtip1", "Hotkey 0..224", "热键 0..224"},
    {"Strings", "sPluFieldtip2", "PLU name, at most 36 characters", "品名，最多36个字符"},
    {"Strings", "sPluFieldtip3", "Fresh-food code", "生鲜码"},
    {"Strings", "sPluFieldtip4", "Article code, up to 10 digits", "货号，最多10位"},
    {"Strings", "sPluFieldtip5", "Barcode type 0..110 (space: barcode list)", "条码类型 0..110（空格：条码列表）"},
    {"Strings", "sPluFieldtip6", "Unit price", "单价"},
    {"Strings", "sPluFieldtip7", "Weight unit (any key: unit menu)", "重量单位（任意键：单位菜单）"},
    {"Strings", "sPluFieldtip8", "PCS type 0..15", "计件类型 0..15"},
    {"Strings", "sPluFieldtip9", "Department 0..99 (space: department list)", "部门 0..99（空格：部门列表）"},
    {"Strings", "sPluFieldtip10", "Tare in the PLU's unit", "皮重（商品单位）"},
    {"Strings", "sPluFieldtip11", "Shelf time in days, -9999..9999", "保质期（天）-9999..9999"},
    {"Strings", "sPluFieldtip12", "Package type (any key: package menu)", "包装类型（任意键：包装菜单）"},
    {"Strings", "sPluFieldtip13", "Fixed weight in the PLU's unit", "包装重量（商品单位）"},
    {"Strings", "sPluFieldtip14", "Tolerance", "误差"},
    {"Strings", "sPluFieldtip15", "Message 1 number (space: edit the message)", "信息1编号（空格：编辑信息）"},
    {"Strings", "sPluFieldtip16", "Message 2 number (space: edit the message)", "信息2编号（空格：编辑信息）"},
    {"Strings", "sPluFieldtip17", "Multi-label (any key: multi-label dialog)", "多标签（任意键：多标签对话框）"},
    {"Strings", "sPluFieldtip18", "Rebate (any key: rebate window)", "折扣（任意键：折扣窗口）"},
    {"Strings", "sPluFieldtip19", "Sale total", "累计"},
    {"Strings", "sPluFieldtip20", "Date", "日期"},
    {"Strings", "sPluFieldtip21", "Flag (any key toggles)", "标志（任意键切换）"},
    {"Strings", "sHotkeyLimit", "Hotkey range is 0~224!", "热键范围为0~224!"},
    {"Strings", "sLFCodeLimit", "LFCode range is 0~9999999!", "生鲜码范围为0~9999999!"},
    {"Strings", "sLfCodeRange", "LFCode range is 0~%d (LfcodeLen %d)!", "生鲜码范围为0~%d（生鲜码长度 %d）!"},
    {"Strings", "sLfCodeKeyFunction", "LFCode %s is read back by the scale as a custom hotkey function (%d~%d)!",
     "生鲜码 %s 会被秤读成自定义热键功能（%d~%d）!"},
    {"Strings", "sPCSTypeLimit", "PCS type range is 0~15!", "计件类型范围为0~15!"},
    {"Strings", "sDeptmentLimit", "Department range is 0~99!", "部门范围为0~99!"},
    {"Strings", "sShelfTimeLimit", "Shelf time range is -9999~9999!", "保质期范围为-9999~9999!"},
    {"Strings", "sToleranceLimit", "Tolerance Limit 0~20!", "误差取值范围为0~20!"},
    {"Strings", "sMessage1Limit", "Message 1 range is 0~%d!", "信息1范围为0~%d!"},
    {"Strings", "sMessage2Limit", "Message 2 range is 0~%d!", "信息2范围为0~%d!"},
    {"Strings", "sWeightLimit", "Weight range is 0~%.3f!", "重量范围为0~%.3f!"},
    {"Strings", "sNotValidCode", "Not a valid code!", "无效的货号!"},
    {"Strings", "sNotValidUnitPrice", "Not a valid unit price!", "无效的单价!"},
    {"Strings", "sUnitPriceLimit", "Unit price range is 0~%s!", "单价范围为0~%s!"},
    {"Strings", "sTooManyPLU", "Too many PLUs: a sheet holds at most 20000!", "PLU过多：最多20000个!"},
    {"Strings", "sMoveTo", "Move to", "移动到"},
    {"Strings", "sInputTargetRow", "Target row (1~%d):", "目标行(1~%d)："},
    {"Strings", "sWarning", "Warning", "警告"},
    {"Strings", "sConnect", "Connect", "连接"},
    {"Strings", "sDisconnect", "Disconnect", "断开连接"},
    {"Strings", "sError", " error!", "错误！"},
    {"Strings", "sCommunicateOK", "Communication OK!", "通讯成功！"},
    {"Strings", "sCommunicateError", "Communicate error!", "通讯错误！"},
    {"Strings", "sClear", "Clearing...", "正在清除..."},
    {"Strings", "sErasedSinceWritten", "What was written after the clears is no longer on the scale: a clear reached it again later.",
     "清除后写入的数据已不在秤上：有一次清除稍后再次到达了秤。"},
    {"Strings", "sNoPluMap", "The scale does not show its PLU-usage map (14/17): its clears are confirmed by reading a block of each area instead.",
     "秤不显示其PLU使用表(14/17)：清除改为读取各区的一个数据块来确认。"},
    {"Strings", "sDownload", "Download", "下载"},
    {"Strings", "sAccountNotEmpty", "The scale still holds sale totals. Download all the same?", "秤内累计不为空，是否继续下载？"},
    {"Strings", "sClearAccount", "Clear account", "清除累计"},
    {"Strings", "sReceiveUserIndex", "Receive user index", "接收用户字库索引"},
    {"Strings", "sReceiveDataMap", "Receive data map", "接收数据映射"},
    {"Strings", "sReceiveMessage", "Receive message", "接收信息"},
    {"Strings", "sReceiveInfo", "Receive information", "接收店名信息"},
    {"Strings", "sReceivePlu", "Receive PLU", "接收PLU"},
    {"Strings", "sReceiveAccount", "Receive account", "接收累计"},
    {"Strings", "sReceiveHotkey", "Receive hotkey", "接收热键"},
    {"Strings", "sReceiveRebateSchesule", "Receive rebate schedule", "接收折扣时间表"},
    {"Strings", "sFileNotSaved", "The sheet has changed. Save it first?", "文件已修改，是否先保存？"},
    {"Strings", "sRefusedFileNotSaved", "%s could not be read when it was opened, so Save does not write over it. Choose where to save the sheet.",
     "打开时无法读取 %s，因此“保存”不会覆盖它。请选择保存表格的位置。"},
    {"Strings", "sFixUnitVals0", "Normal", "正常"},
    {"Strings", "sFixUnitVals1", "Fixed Weight", "定重"},
    {"Strings", "sFixUnitVals2", "Fixed Price", "定价"},
    {"Strings", "sFixUnitVals3", "Both Fixed", "定重定价"},
    {"Strings", "sLine_No", "Line No.", "行号"},
    {"Strings", "sLine", "Line %d", "第%d行"},
    {"Strings", "sSaveChanges", "The sheet has been changed. Save it?", "表格已修改，是否保存？"},
    {"Strings", "sRowColumnNoNumber", "Row %d, column %d holds no number.", "第%d行第%d列不是数字。"},
    {"Strings", "sFileLineProblem", "%s, line %d: %s", "%s，第%d行：%s"},
    {"Strings", "sUserTextLine", "line %d: %s", "第%d行：%s"},
    {"Strings", "sUserTextFile", "%s, %s", "%s，%s"},
    {"Strings", "sFileLinesProblem", "%s, line %d and %d more lines: %s", "%s，第%d行及另外%d行：%s"},
    {"Strings", "sFileLinesUnread", "%s, line %d and %d more lines cannot be read for other reasons.",
     "%s，第%d行及另外%d行因其他原因无法读取。"},
    {"Strings", "sMessageLineNoNumber", "Line %d of %s holds no message number.", "%1:s的第%0:d行没有信息编号。"},
    {"Strings", "sPLUList", "PLU list", "PLU清单"},
    {"Strings", "sPrintingPage", "Printing page", "正在打印第"},
    {"Strings", "sTransferOK", "Transfer completed.", "传输完成。"},
    {"Strings", "sTransferData", "Transferring data", "正在传输数据"},
    {"Strings", "sNotAvailableYet", "%s is not available in this version yet.", "此版本尚不支持%s。"},
    {"Strings", "sAskMeFirst", "Please ask me first.", "请先询问我。"},
    {"Strings", "sAlwaysSo", "Always so.", "总是下载。"},
    {"Strings", "sNeedNot", "No,I needn't download hotkey.", "不，我不需要下载热键。"},
    {"Strings", "sKey", "key", "键"},
    {"Strings", "sMode", "Mode", "模式"},
    {"Strings", "DiscountRage", "The discount must be a number from 0 to 127.", "折扣必须是0到127之间的数字。"},
    {"Strings", "sChooseRebateMode", "Choose a rebate mode first.", "请先选择折扣模式。"},
    {"Strings", "sBadStartRow", "Row %s of the scale list cannot be opened: %s", "无法打开秤列表的第%s行：%s"},
    {"Strings", "sNoLinkFile", "The scale list %s cannot be read: %s", "无法读取秤列表%s：%s"},
    {"Strings", "sOutOfMemory", "Out of memory!", "内存不足!"},
    {"CustomHotkeyFun_Settings", "HotkeyFun1.Caption", "Change", "找零"},
    {"CustomHotkeyFun_Settings", "HotkeyFun2.Caption", "Cash box", "开钱箱"},
    {"CustomHotkeyFun_Settings", "HotkeyFun3.Caption", "QR code", "二维码"},
    {"CustomHotkeyFun_Settings", "HotkeyFun4.Caption", "Scan code", "扫码"},
    {"CustomHotkeyFun_Settings", "HotkeyFun5.Caption", "", ""},
    {"CustomHotkeyFun_Settings", "HotkeyFun6.Caption", "", ""},
    {"CustomHotkeyFun_Settings", "HotkeyFun7.Caption", "", ""},
    {"CustomHotkeyFun_Settings", "HotkeyFun8.Caption", "", ""},
    {"CustomHotkeyFun_Settings", "HotkeyFun9.Caption", "", ""},
    {"CustomHotkeyFun_Settings", "HotkeyFun10.Caption", "", ""},
    {"MainForm", "Caption", "PLU manager", "PLU管理"},
    {"MainForm", "NNutritionSet.Caption", "Nutrition table Set", "营养元素设置"},
};
} // namespace

// The span covers all of kDefaults in written order, which seedItemdeskLanguage seeds first. The
// same array is the fallback table that ItemdeskText searches. Rows whose English and Chinese
// texts are both empty, such as HotkeyFun5..10, are still part of it and are seeded like the
// others.
std::span<const LanguageDefault> itemdeskLanguageDefaults() { return kDefaults; }

namespace {
// The language file that ItemdeskText consults, or null for the built-in English texts only. It is
// not owned here, so the window that set it has to clear it with releaseItemdeskTexts before that
// file is destroyed.
const tmk::LanguageFile *g_texts = nullptr;
}

// A later call replaces an earlier one, and passing null returns to the built-in texts.
void useItemdeskTexts(const tmk::LanguageFile *language) { g_texts = language; }

void releaseItemdeskTexts(const tmk::LanguageFile *language)
{
    // The pointer is cleared only when the caller's file is the one set. If window A sets its
    // file, then window B sets its own, and then A releases, B's file stays in use.
    if (g_texts == language)
        g_texts = nullptr;
}

// Tries the open language file first, then the built-in English text, and lastly returns the key
// itself. The same arguments go to whichever text is found.
QString ItemdeskText(const char *key, std::initializer_list<tmk::rtl::FmtArg> args)
{
    // The key is read as Latin-1, so keys are plain ASCII like those in kDefaults.
    const QString id = QLatin1String(key);
    // LangStr returning the id unchanged is taken to mean the file lacks the key, so the search
    // falls through to the built-ins. A key whose text in the file equals its own id is treated
    // the same way.
    if (g_texts && g_texts->LangStr(id) != id)
        return g_texts->LangFmt(id, args);
    // A linear search by key alone, ignoring the section, in which the first row with that key
    // wins. Only the English column is used here, whatever the language suffix is.
    for (const LanguageDefault &d : kDefaults)
        if (qstrcmp(d.key, key) == 0)
            return tmk::rtl::format(QString::fromUtf8(d.english), args);
    // A key found nowhere comes back as itself, unformatted, so a missing text shows its key
    // instead of an empty string.
    return id;
}

} // namespace itemdesk
