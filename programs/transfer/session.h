#pragma once
// What the transfer program does with the handheld and with files, without a
// window: the instrument's dialogue (serial number, stored spectra, the
// dose-rate and alarm logs, erasing the spectra), the temporary folder the
// files arrive in, the listing of a folder as the window shows it, moving a
// file into the destination folder (a ".spc" file takes its ".N42" twin
// along), and posting the N42 files of chosen spectra to the reach-back
// server. The window is a view over it.
#include "programs/transfer/dialogue.h"
#include "programs/transfer/logs.h"
#include "programs/transfer/reachback.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTemporaryDir;

namespace transfer {

class TransferSession {
public:
    // pump lets the window handle its events while the dialogue waits; flags
    // are set by the window (Quit, the log transfer's cancel button).
    TransferSession(Handheld &handheld, CancelFlags &flags, std::function<void()> pump);
    ~TransferSession();
    TransferSession(const TransferSession &) = delete;
    TransferSession &operator=(const TransferSession &) = delete;

    // --- Folders ---------------------------------------------------------------------
    // Makes the temporary folder the instrument's files arrive in (once);
    // false with the reason when it cannot be made.
    bool makeTemporaryFolder(QString &error);
    QString temporaryFolder() const;
    const QString &destination() const { return destinationFolder; }
    void setDestination(const QString &folder) { destinationFolder = folder; }

    // The names a folder's files are shown by, in the order of their file
    // names (upper case first; the window's lists sort for themselves): "trovenik*.txt"
    // files as they are, ".spc" files without their extension; nothing else,
    // and no name that would leave the folder.
    static QStringList listing(const QString &folder);
    // The file of a shown name in folder: a name without extension stands
    // for its ".spc" file; the spelling on disk may differ in case.
    static QString itemFile(const QString &folder, QString name);
    // A log file (".txt"), not a spectrum.
    static bool isText(const QString &name);
    // A name that stays inside its folder.
    static bool plainName(const QString &name);

    // --- The instrument --------------------------------------------------------------
    // The serial text as the instrument gave it; serial() is then the one
    // the files are named with ("0" for "???" or nothing).
    std::string readSerial();
    const std::string &serial() const { return serialText; }
    int64_t storedSpectra() const;
    // Empties the temporary folder for a new reading but for the spectra not
    // moved yet (".spc" files and their ".N42" twins): the instrument lets go
    // of a spectrum once it has sent it, so these are its only copies. They
    // stay, and are listed with the new reading's.
    void clearTemporary();
    // The shown names of the spectra in the temporary folder, which no move
    // has taken into the destination yet.
    QStringList unmovedSpectra() const;
    // Reads the stored spectra into the temporary folder; false when the
    // instrument did not deliver them.
    bool loadSpectra();
    // Reads both logs into the temporary folder (the dose-log timer stopped
    // meanwhile); lineRead is called after every line of an answer.
    LogsResult transferLogs(const LogHooks &hooks, std::function<void()> lineRead);
    // Erases the instrument's stored spectra ("!es"); false when the
    // instrument does not know the command.
    bool erase();
    bool cancelled() const { return flags.cancel; }

    // --- Files -----------------------------------------------------------------------
    // Moves a shown name's file from the temporary folder into the
    // destination, replacing a file of its name; a ".spc" file takes its
    // ".N42" twin along. False with the text for the operator (the file and
    // the system's reason) when a file could not be moved.
    bool move(const QString &name, QString &error);
    // A spectrum name whose ".N42" twin lies in the destination.
    bool hasN42(const QString &name) const;
    // The destination's ".N42" files of those names (names without one are
    // left out).
    QStringList n42Files(const QStringList &names) const;

    // --- Posting ---------------------------------------------------------------------
    // Starts posting files to the server; one posting at a time.
    void startPosting(const QStringList &files, const QString &server, const PostOptions &options);
    Poster *posting() const { return poster.get(); }
    void endPosting();

private:
    Dialogue dialogue(std::function<void()> lineRead = {});

    Handheld &handheld;
    CancelFlags &flags;
    std::function<void()> pump;
    std::unique_ptr<QTemporaryDir> temporary;
    QString destinationFolder;
    std::string serialText = "0";
    std::unique_ptr<Poster> poster;
};

} // namespace transfer
