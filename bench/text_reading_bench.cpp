// How often the text rule reads a generated sheet right, and how long it takes. Each market's
// sheets hold 1 to 12 real shop names of that market, drawn at random (a fixed seed, so every
// build reads the same sheets), and are written once in the market's code page and once in
// UTF-8 without a mark. A sheet is read right when the rule gives back its lines as written. The
// counters beside each case's time: the sheets read, and how many of them were read right in the
// code page and in UTF-8.
#include "core/base/ansi_codec.h"
#include "core/base/user_text.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <random>

using namespace tmk;

namespace {

// Each pass reads every sheet twice, once in each encoding, so the sheets counter shows 800 per
// market.
constexpr int SheetsPerMarket = 400;

// A label for the report, the code page name given to AnsiCodec, and the candidate names separated
// by newlines.
struct Market {
    const char *name;
    const char *codePage;
    const char *names;   // one name a line
};

// One case per entry; the label and the codec name differ only for Shift-JIS, whose codec name is
// written with an underscore.
const Market Markets[] = {
    {"GBK", "GBK",
     "鱿鱼\n鲨鱼\n鲶鱼\n鲳鱼\n鲢鱼\n鲱鱼\n饽饽\n藠头\n猪肉\n牛肉\n羊肉\n鸡蛋\n鸭蛋\n西红柿\n黄瓜\n土豆\n白菜\n菠菜\n芹菜\n韭菜\n"
     "香菜\n大蒜\n生姜\n洋葱\n胡萝卜\n茄子\n豆腐\n豆浆\n面条\n馒头\n包子\n饺子\n大米\n小米\n玉米\n红薯\n苹果\n香蕉\n橘子\n"
     "葡萄\n西瓜\n草莓\n荔枝\n龙眼\n芒果\n菠萝\n柠檬\n猕猴桃\n带鱼\n鲈鱼\n鲤鱼\n草鱼\n鲫鱼\n虾仁\n螃蟹\n海带\n紫菜\n卤味\n"
     "小蟹\n山药\n莲藕\n冬瓜\n南瓜\n丝瓜\n苦瓜\n木耳\n香菇\n金针菇\n蘑菇\n花生油\n酱油\n食醋\n白糖\n食盐\n牛奶\n酸奶\n面包\n"
     "蛋糕\n饼干\n鸡腿\n鸡翅\n排骨\n五花肉\n里脊\n腊肉\n香肠\n火腿\n粽子\n汤圆\n月饼\n年糕\n粉丝\n腐竹\n豆芽\n毛豆\n蚕豆\n"
     "绿豆\n红豆\n糯米\n燕麦\n荞麦\n枸杞\n红枣\n桂圆\n核桃\n板栗\n瓜子\n杏仁\n鳕鱼\n三文鱼\n鳗鱼\n鲍鱼\n海参\n扇贝\n生蚝\n"
     "蛤蜊\n墨鱼\n章鱼\n龙虾\n基围虾\n皮皮虾\n茼蒿\n苋菜\n莴笋\n芥蓝\n荸荠\n芋头\n魔芋\n笋干\n榨菜\n梅干菜\n馄饨\n烧卖\n"
     "锅贴\n煎饼\n油条\n麻花\n豆沙包\n烧饼\n可口可乐 330ml\n啤酒 500ml\n梅\n猫\n煤\n墨\n伞\n胃\n尾\n位\n鞋\n谢\n小学\n一夜"},
    {"Big5", "Big5",
     "金針菇\n冬菇\n洋菇\n鮮菇\n魷魚\n鯊魚\n鯰魚\n鯧魚\n鰱魚\n鯡魚\n豬肉\n牛肉\n羊肉\n雞蛋\n鴨蛋\n番茄\n小黃瓜\n馬鈴薯\n"
     "高麗菜\n菠菜\n芹菜\n韭菜\n香菜\n大蒜\n生薑\n洋蔥\n紅蘿蔔\n茄子\n豆腐\n豆漿\n麵條\n饅頭\n包子\n水餃\n白米\n玉米\n地瓜\n"
     "蘋果\n香蕉\n橘子\n葡萄\n西瓜\n草莓\n荔枝\n龍眼\n芒果\n鳳梨\n檸檬\n奇異果\n白帶魚\n鱸魚\n鯉魚\n蝦仁\n螃蟹\n海帶\n紫菜\n"
     "山藥\n蓮藕\n冬瓜\n南瓜\n絲瓜\n苦瓜\n木耳\n香菇\n花生油\n醬油\n白糖\n鮮奶\n優酪乳\n麵包\n蛋糕\n餅乾\n雞腿\n雞翅\n排骨\n"
     "五花肉\n臘肉\n香腸\n火腿\n粽子\n湯圓\n月餅\n年糕\n冬粉\n豆芽\n毛豆\n綠豆\n紅豆\n糯米\n燕麥\n枸杞\n紅棗\n核桃\n栗子\n"
     "瓜子\n鱈魚\n鮭魚\n鰻魚\n鮑魚\n海參\n干貝\n生蠔\n蛤蜊\n花枝\n章魚\n龍蝦\n茼蒿\n莧菜\n芥藍\n荸薺\n芋頭\n蒟蒻\n筍乾\n"
     "榨菜\n餛飩\n燒賣\n鍋貼\n油條\n芝麻球\n珍珠奶茶\n鮮蝦\n鮮魚湯\n洋蔥圈\n冬瓜茶"},
    {"Shift-JIS", "Shift_JIS",
     "バター\nチーズ\nヨーグルト\n牛乳\n食パン\nコーヒー\n紅茶\n緑茶\nりんご\nみかん\nバナナ\nいちご\nぶどう\nもも\n"
     "すいか\nメロン\nキャベツ\nレタス\nトマト\nきゅうり\nにんじん\nたまねぎ\nじゃがいも\nほうれん草\nねぎ\n大根\nごぼう\n"
     "しいたけ\nえのき\n豆腐\n納豆\n味噌\n醤油\n砂糖\n塩\n米\nうどん\nそば\nラーメン\n鶏肉\n豚肉\n牛肉\nひき肉\nベーコン\n"
     "ハム\nソーセージ\n鮭\nさば\nさんま\nまぐろ\nえび\nいか\nたこ\nあさり\nしじみ\n卵\nジュース\nビール\n日本酒\n焼酎\n"
     "お茶\nせんべい\nチョコレート\nクッキー\nケーキ\nプリン\nアイスクリーム\nカレー\nコロッケ\n唐揚げ\n天ぷら\n寿司\n"
     "おにぎり\n弁当\n餃子\n焼きそば\nﾊﾞﾀｰ\nｺｰﾋｰ"},
    {"windows-1251", "windows-1251",
     "Молоко\nМёд\nСыр\nХлеб\nМасло сливочное\nСметана\nТворог\nКефир\nЯйца\nКолбаса\nСосиски\nВетчина\nГовядина\n"
     "Свинина\nКурица\nСельдь\nИкра\nКартофель\nМорковь\nЛук\nКапуста\nСвёкла\nОгурцы\nПомидоры\nЯблоки\nГруши\nБананы\n"
     "Апельсины\nВиноград\nГречка\nРис\nМакароны\nСахар\nСоль\nЧай\nКофе\nВодка «Столичная»\nПиво\nКвас\nПельмени\n"
     "Вареники\nБлины\nПирожки\nТорт «Наполеон»\nКонфеты\nШоколад\nПеченье\nСок яблочный\nРяженка\nХалва\nСало\n«Я»\n"
     "Сок «Я» 1л\nМЁД\nЖЁЛУДИ\nВЁДРО\nЇжак\nСир твердий\nКовбаса №1\nМинеральная вода 0,5л"},
    {"windows-1252", "windows-1252",
     "Crème fraîche\nPurée\nÉclair\nCafé\nCrêpe\nPâté\nBrie de Meaux\nGruyère\nKäse\nWürstchen\nBrötchen\nMüsli\n"
     "Jamón serrano\nPiña\nAçaí\nCrème brûlée\nSoufflé\nPain au chocolat\nCAFÉ™\nJOSÉ’S SALSA\nNutella®\nWhisky 40° 70cl\n"
     "Bière blonde\nRosé\nŒufs frais\nSmørrebrød\nØl\nKjøttkaker\nKöttbullar\nVåfflor\nMoët & Chandon\nCôtes du Rhône\n"
     "Château Margaux\nLebkuchen\nSpätzle\nJalapeño\nAñejo 7 años\n½ Baguette\nBob’s pie – 2 €\nKeep at 4°C\nCrème Brûlée\n"
     "Pommes frites\nMaïs doux\nNoël bûche\nFraises “Gariguette”\nSalade niçoise\nÇa va bien\nÅland bröd\nPâtes fraîches"},
    {"windows-1250", "windows-1250",
     "Żubrówka\nKiełbasa\nPierogi ruskie\nŻurek\nGołąbki\nŚledź\nMasło\nSer żółty\nTwaróg\nŚmietana\nChleb żytni\nBułka\n"
     "Jabłka\nZiemniaki\nOgórki kiszone\nKapusta\nCebula\nPomidory\nJajka\nMąka pszenna\nCukier\nSól\nKawa\nHerbata\n"
     "Piwo Żywiec\nWódka\nKnedlíky\nSvíčková\nGuláš\nUtopenci\nTvarůžky\nChléb\nMáslo\nSýr\nŠunka\nPárky\nKuře\n"
     "Vepřové\nHovězí\nBrambory\nMléko\nČaj\nKáva\nRohlík\nKoláč\nZelí\nČesnek\nTúró Rudi\nPörkölt\nLángos\nKolbász"},
};

// The same text in two encodings, and the lines a right read must give back.
struct Sheet {
    QByteArray codePage, utf8;
    QStringList lines;
};

// The market's sheets, the same on every run.
QList<Sheet> sheetsOf(const Market &m)
{
    const AnsiCodec codec(m.codePage);
    // The names carry no final newline, so the split yields no empty name.
    const QStringList names = QString::fromUtf8(m.names).split(u'\n');
    // The seed adds the hash of the market's label to a constant, so each market draws its own
    // sequence while every run repeats it.
    std::mt19937 random(20261217u + uint(qHash(QByteArray(m.name))));
    QList<Sheet> sheets;
    for (int k = 0; k < SheetsPerMarket; ++k) {
        Sheet s;
        // random() % 12 lies in 0..11, so a sheet has 1 to 12 lines.
        const int count = 1 + int(random() % 12);
        for (int i = 0; i < count; ++i) {
            // Names are drawn with replacement, so one sheet may repeat a name.
            const QString &name = names[qsizetype(random() % uint(names.size()))];
            // Fields are position, code, name and price. For sheet 3, second line (i = 1): the
            // code is 100000 + 60 + 1 = 100061 and the price 99 + 13 = 112. Because i stays below
            // 20, codes never repeat across sheets.
            s.lines << QStringLiteral("%1\t%2\t%3\t%4").arg(i + 1).arg(100000 + k * 20 + i).arg(name).arg(99 + i * 13);
        }
        // The text ends with CRLF, but the expected lines hold no terminators and no trailing
        // empty entry, so the decoder must yield nothing after the last line.
        const QString text = s.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        s.codePage = codec.fromUnicode(text);
        // toUtf8 writes no byte-order mark.
        s.utf8 = text.toUtf8();
        sheets << s;
    }
    return sheets;
}

// Right means the decoder reports success and the decoded list equals the expected lines exactly;
// a partial match counts as wrong.
bool readRight(const QByteArray &bytes, const QStringList &lines, const AnsiCodec &codec)
{
    QStringList read;
    return decodeUserLines(bytes, read, nullptr, codec) && read == lines;
}

void BM_ReadGeneratedSheets(benchmark::State &state)
{
    // range(0) indexes Markets directly, matching the DenseRange registered below.
    const Market &m = Markets[state.range(0)];
    state.SetLabel(m.name);
    const AnsiCodec codec(m.codePage);
    const QList<Sheet> sheets = sheetsOf(m);
    int codePageRight = 0, utf8Right = 0;
    for (auto _ : state) {
        // Reset on every pass, so the counters report one pass's result rather than a sum over
        // iterations.
        codePageRight = utf8Right = 0;
        for (const Sheet &s : sheets) {
            codePageRight += readRight(s.codePage, s.lines, codec) ? 1 : 0;
            utf8Right += readRight(s.utf8, s.lines, codec) ? 1 : 0;
        }
    }
    // Two encodings per sheet: 2 × 400 = 800.
    state.counters["sheets"] = double(2 * sheets.size());
    state.counters["code_page_right"] = codePageRight;
    state.counters["utf8_right"] = utf8Right;
}
// DenseRange registers indices 0 up to the last market, one case per market.
BENCHMARK(BM_ReadGeneratedSheets)->DenseRange(0, int(std::size(Markets)) - 1)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs every registered case.
BENCHMARK_MAIN();
