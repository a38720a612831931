#include "app/shell/printoffer.h"

#include "app/shell/formhost.h"
#include "app/shell/formplace.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "platform/ui.h"
#include "ui/languagetexts.h"

namespace shell {

namespace {

int askOperator(const QString &caption, const QString &text, uint32_t flags)
{
    if (FormHost *host = formHost())
        return host->messageDialog(base::toCp1252(caption), base::toCp1252(text), flags);
    return platform::ui().messageBox(base::toCp1252(text), base::toCp1252(caption), flags);
}

} // namespace

int printOfferingPdf(const std::function<int()> &print)
{
    int status = print();
    if (status != QUMAPRN_NO_PRINTER)
        return status;
    const QString question =
        noAmpersand(langText(105, "&Print")) + ": " + lang2Text(184, "no printer. PDF?");
    if (askOperator(langText(139, "Question"), question,
                    platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return status;
    logEvent("winQUMA32", "PRINTERSETUP");
    SetupPrinter();
    status = print();
    if (status == QUMAPRN_NO_PRINTER) {
        char text[256] = {};
        SetProcString(19, text);
        askOperator(langText(137, "Error"), ui::moduleText(text).trimmed(),
                    platform::MB_ICONERROR); // No printer installed
    }
    return status;
}

} // namespace shell
