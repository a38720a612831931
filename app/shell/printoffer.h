#pragma once
// A print of the main program or one of its forms when no printer is
// installed: the operator is offered a PDF file as the printer, as the
// nuclide-table editor offers it.
#include <functional>

namespace shell {

// Runs a print of the print module (print answers its status). Without a
// printer the operator is asked whether to print to a PDF file ("Print: no
// printer. PDF?"); yes opens the printer set-up, whose file choice then is
// the printer, and the print runs again; still without a printer the
// operator is told so. Answers the last status.
int printOfferingPdf(const std::function<int()> &print);

} // namespace shell
