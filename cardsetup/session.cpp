#include "cardsetup/session.h"

#include "base/paths.h"
#include "cardsetup/cardio.h"
#include "cardsetup/paramfile.h"
#include "cardsetup/table.h"

#include <algorithm>

namespace cardsetup {

void startSession(const StatusFn &status)
{
    State &s = state();
    s.FileTemplate = "setup\\setup";
    s.LibraryFolder = base::programDir();
    s.ParameterSet = 'p';
    clearValues();
    s.PortCount = std::max(0, std::min(GetCardPortCount(), kIndexCount - 1));
    uploadAllCards(status);
    loadDefaultFile();
    s.SelectedPort = 0;
}

void forEachCard(const std::function<void(int)> &each, const std::string &text,
                 const StatusFn &status)
{
    State &s = state();
    const int remembered = s.SelectedPort;
    for (int n = 1; n <= s.PortCount; ++n) {
        if (!CheckCardKind(n))
            continue;
        s.SelectedPort = n;
        if (status && !text.empty())
            status(text + " " + std::to_string(n));
        each(n);
    }
    s.SelectedPort = remembered;
    if (status)
        status({});
}

void uploadAllCards(const StatusFn &status)
{
    forEachCard([](int n) { uploadCard(n); }, "Uploading system", status);
}

void downloadToAllCards(int index, const StatusFn &status)
{
    forEachCard([index](int) { downloadCard(index); }, "Downloading system", status);
}

void downloadIndividualToAllCards(const StatusFn &status)
{
    forEachCard([](int n) { downloadCard(n); }, "Downloading system", status);
}

int loadAllSetupFiles()
{
    State &s = state();
    int count = 0;
    forEachCard(
        [&](int n) {
            s.FileLoaded = false;
            if (readParamFile(s.LibraryFolder + s.FileTemplate + "." +
                                  fileExtension(s.ParameterSet, n),
                              n, false)) {
                s.FileLoaded = true;
                ++count;
            }
        },
        {}, {});
    return count;
}

bool flashAllCards()
{
    State &s = state();
    if (!CheckCardKind(s.SelectedPort) || s.CardIsE)
        return false;
    const int remembered = s.SelectedPort;
    for (int n = 1; n <= s.PortCount; ++n) {
        s.SelectedPort = n;
        for (int k = 0; k < kParamCount; ++k)
            WriteCardParameter(k, n);
        CommitCardParameters();
    }
    s.SelectedPort = remembered;
    StoreCardsToFlash();
    return true;
}

void saveLoadFile(const std::string &path, int port, bool save)
{
    State &s = state();
    const std::string rememberedName = s.ParamFileName;
    const int rememberedPort = s.SelectedPort;
    s.ParamFileName = path;
    s.SelectedPort = port;
    struct Restore {
        State &s;
        const std::string &name;
        int port;
        ~Restore()
        {
            s.ParamFileName = name;
            s.SelectedPort = port;
        }
    } restore{s, rememberedName, rememberedPort};
    if (save) {
        uploadCard(port);
        // A refused save (no regular file its user may write) or a failed
        // one leaves what was there; the operator is told why.
        if (std::string why; !writeParamFile(path, port, &why))
            showMessage(why.empty() ? "Cannot write " + path : why);
    } else if (readParamFile(path, port, false)) {
        downloadCard(port);
    }
}

} // namespace cardsetup
