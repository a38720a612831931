// Commands that read measurement results from files of the configuration
// directory into numbered procedure variables: ReadSampleResults (the NaI
// activity result file) and ReadTrovenikResults (a handheld's result list).
// The readers themselves are the pure functions of results.h.
#include <fstream>
#include <sstream>
#include <string>

#include "base/paths.h"
#include "interpreter/cmd_results.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/results.h"

namespace kordel {
namespace results {

bool readWhole(const std::string &path, std::string &text)
{
    // A regular file only: a FIFO would hold the task until a writer came.
    std::optional<std::ifstream> in = records::openTextFile(base::resolvePath(path));
    if (!in)
        return false;
    std::ostringstream s;
    s << in->rdbuf();
    text = s.str();
    return !in->bad();
}

// Reads the result file named by the argument text and carries out the
// writes that reader makes of it, creating missing variables; a failed write
// raises error 27 with the variable's name.
void readResults(KordelTask &task, const std::string &args,
                 std::vector<VariableWrite> (*reader)(std::string_view))
{
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const std::optional<std::string> path = procedureFile(base::configDir(), name);
    if (!path) {
        setTaskError(task, 31, refusedFileName(name));
        return;
    }
    std::string text;
    if (!readWhole(*path, text)) {
        setTaskError(task, 22, *path);
        return;
    }
    {
        const BlockingCall blocking(task);
        for (const VariableWrite &w : reader(text)) {
            if (addSearchAndWriteValue(task, w.value, "", w.name) == KindNotFound) {
                setTaskError(task, 27, w.name);
                return;
            }
        }
    }
    nextLine(task);
}

// ReadSampleResults file
void doReadSampleResults(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    readResults(task, args, sampleResultWrites);
}

// ReadTrovenikResults file
void doReadTrovenikResults(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    readResults(task, args, trovenikResultWrites);
}

} // namespace results

} // namespace kordel
