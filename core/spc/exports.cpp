// The .spc exports (see exports.h): numbered names and dialog folders, the
// save from the counts under the spectrum's lock, the load straight into
// the channel memory, and the C entries of the library.
#include "core/spc/exports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/cp1252.h"
#include "base/keptbuffer.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/deltacode.h"
#include "core/deviceparams.h"
#include "core/files/atomicsave.h"
#include "core/files/filepaths.h"
#include "core/files/loadsize.h"
#include "core/files/readbuf.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/log.h"
#include "core/roi.h"
#include "core/spc/parse.h"
#include "core/spc/threadkept.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace core::spc {

// --- Numbered names and dialog folders --------------------------------------------

std::string incrementName(std::string_view name)
{
    std::string n = name.empty() ? std::string("Noname.spc") : std::string(name);
    auto extensionAt = [](const std::string &s) -> size_t {
        const size_t dot = s.find_last_of('.');
        const size_t slash = s.find_last_of("/\\");
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return std::string::npos;
        return dot;
    };
    std::string spc;
    if (size_t dot = extensionAt(n);
        dot != std::string::npos && base::upper(n.substr(dot)) == ".SPC") {
        spc = n.substr(dot);
        n.erase(dot);
    }
    int64_t counter = 0;
    if (size_t dot = extensionAt(n); dot != std::string::npos) {
        int64_t v = 0;
        if (base::parseInt(n.substr(dot + 1), v) && v < INT64_MAX)
            counter = v + 1;
        n.erase(dot);
    }
    char text[32];
    if (counter < 1000)
        std::snprintf(text, sizeof text, ".%.3lld", static_cast<long long>(counter));
    else
        std::snprintf(text, sizeof text, ".%.4lld", static_cast<long long>(counter % 10000));
    return n + text + spc;
}

namespace {

// A folder of the system's names (code page 1252) in the spelling it has
// on the file system, whose names are UTF-8.
std::string inItsSpelling(const std::string &folder)
{
    return base::systemName(base::resolvePath(base::fileSystemName(folder)));
}

} // namespace

std::string selectInitialDir(int spec, std::string_view destDir, std::string_view spectrumPath,
                             std::string_view programDir)
{
    if (destDir.empty())
        return std::string(spec != 0 ? spectrumPath : programDir);
    const std::string u = base::upper(destDir);
    if (u == "NUCDATA" || u == "SPECTRUM" || u == "CONFIG")
        return inItsSpelling(base::joinPath(programDir, destDir));
    return base::toSlashes(destDir);
}

std::string saveInitialDir(std::string_view destDir, std::string_view programDir)
{
    if (destDir.empty())
        return inItsSpelling(base::joinPath(programDir, "config"));
    return base::toSlashes(destDir);
}

// --- Saving --------------------------------------------------------------------------

namespace {

struct SaveText {
    std::string header;
    std::vector<int32_t> snapshot;
    std::unique_ptr<char[]> room;
};
// The most counts whose snapshot is kept for the next save (256 KB): a larger
// one is given back once its save is written.
constexpr size_t kKeptSnapshot = size_t(1) << 16;
constinit base::KeptBuffer<SaveText>::Store keptSaveText;

} // namespace

int32_t saveSpectrum(int32_t spec, std::string_view fileName, int32_t first, int32_t last,
                     int32_t report, bool append, char *dest, size_t destCapacity,
                     const THandheldInfoRecord *info)
{
    TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr;
    if (!rec)
        return files::kNotCreatable;
    if (files::saveRefusedBeside(spec, report, std::string(fileName), dest, destCapacity))
        return files::kNotCreatable;

    if (acq::netDevicePort(spec)) {
        cal::FetchNetworkTimes(spec, true);
        cal::FetchNetworkTimes(spec, false);
    } else {
        files::stampStopIfRunning(spec);
    }
    const std::string name = files::saveName(*rec, fileName);
    std::string path = files::inSpectrumFolder(spec, name);
    if (path.size() > files::kMaxFileName || files::hasDriveLetter(name)) {
        files::reportFailure(report, files::kMsgNotCreatable, path, dest, destCapacity);
        return files::kNotCreatable;
    }

    SpcBlock block;
    block.rec = rec;
    block.fastChannel = GetFastChannelCounts(0, spec);
    block.clock = [] { return platform::clock().now(); };
    if (TPortRecord *port = portRecord(spec))
        block.serialText = base::getShortString(port->SerialText);
    block.info = info;
    // The file's text and the counts go through buffers kept for the next
    // save.
    base::KeptBuffer<SaveText> kept(keptSaveText);
    SaveText &text = kept.get();
    if (!text.room)
        text.room = std::make_unique_for_overwrite<char[]>(kCountsRoomSize);
    // What the readers of the counts share, reached through one reference
    // (a closure that small is kept inside its std::function, not on the heap).
    struct CountsSource {
        int32_t spec, length;
        bool fitsRoom;
        // A sub-spectrum's layout was not the one whose length the header
        // says: the block is formatted again from the new length.
        bool resized;
        SaveText &text;
        acq::CountsInPlace inPlace;
    } source{spec, 0, false, false, text, {}};
    // The length and the sub-spectra written, as the driver answers them.
    const int32_t firstAsked = first, lastAsked = last;
    const auto askSize = [&] {
        const cal::SpectrumSize size = cal::updateSpectrumInfo(spec);
        const int32_t subSpectra = std::max(size.subSpectra, 1);
        first = firstAsked;
        last = lastAsked;
        // The sub-spectrum being acquired; of one sub-spectrum, whatever the
        // driver answers, the bounds below make it the only one.
        if (first == 0 && last == 0 && subSpectra > 1)
            first = last = static_cast<int32_t>(GetSubSpectrumNumber(0, spec));
        if (first == -1)
            first = 0;
        if (last == -1)
            last = subSpectra - 1;
        if (last >= subSpectra)
            last = std::max(subSpectra - 1, 0);
        if (last < first)
            first = last;
        first = std::max(first, 0);
        block.length = source.length = std::max(size.length, 0);
        block.subSpectra = subSpectra;
        block.first = first;
        block.last = last;
        // Where the counts lock keeps them still (no driver copies them)
        // and the whole text fits the room (13 bytes a count at most), the
        // counts are formatted in place under that lock, which is let go
        // before anything is written to the file.
        source.fitsRoom =
            uint64_t(last - first + 1) * uint64_t(block.length) * 13 + 512 <= kCountsRoomSize - 128;
    };
    // Each sub-spectrum is written from one snapshot of its counts: a save
    // during acquisition never reads counts while they are being added. They
    // are read in one layout, with its length asked again in the same round
    // as the address; a layout of another length than the header's has the
    // block go on with zeros, never with ROI labels or words past the
    // layout, and be thrown away.
    block.counts = [&source](int32_t sub) -> const int32_t * {
        source.inPlace = {};
        // Left as it is where there is no memory (zeros are written).
        int32_t inLayout = source.length;
        const int32_t *counts = nullptr;
        if (source.fitsRoom && acq::lockCountsInPlace(source.spec, sub, source.inPlace)) {
            counts = source.inPlace.memory;
            inLayout = source.inPlace.length;
        } else {
            counts = acq::snapshotCounts(source.spec, sub, source.length, source.text.snapshot,
                                         &inLayout);
        }
        if (inLayout != source.length) {
            source.resized = true;
            source.inPlace = {};
            return nullptr;
        }
        return counts;
    };
    block.countsRead = [&source] { source.inPlace = {}; };
    auto writeOnce = [&](const std::string &to) {
        const bool written =
            files::writeAtomically(to, append, [&](files::SaveOutput &f, std::string_view before) {
                std::string &header = text.header;
                header.clear();
                // An appended block starts on a line of its own.
                if (!before.empty() &&
                    !(before.size() >= 2 && before.substr(before.size() - 2) == "\r\n") &&
                    before.back() != '\n')
                    header += "\r\n";
                formatHeader(block, header);
                // The header goes out with the first piece of the counts.
                struct Pieces {
                    files::SaveOutput &f;
                    const std::string &header;
                    bool good = true, first = true;
                } out{f, header};
                formatCounts(block, text.room.get(), [&out](std::string_view piece) {
                    out.good = out.good &&
                               (out.first ? out.f.write(out.header, piece) : out.f.write(piece));
                    out.first = false;
                });
                return out.good && !source.resized;
            });
        if (text.snapshot.capacity() > kKeptSnapshot) {
            // Given back to the system, not only to the heap, where a block
            // this large would stay resident.
            std::vector<int32_t>().swap(text.snapshot);
            ::malloc_trim(0);
        }
        return written;
    };
    // The header's Length is the length of the layout every count was read
    // in: a block that met a resize is formatted again from the new length,
    // a few times at most; a spectrum resized all the while is not saved.
    constexpr int kRounds = 8;
    bool keptResizing = false;
    auto write = [&](const std::string &to) {
        for (int round = 0; round < kRounds; ++round) {
            if (round == 0 || source.resized) {
                source.resized = false;
                askSize();
            }
            const bool written = writeOnce(to);
            if (!source.resized)
                return written;
        }
        keptResizing = true;
        return false;
    };
    // The folder is looked for (in another letter case too) and made only
    // when the save does not find it as spelled.
    bool ok = write(path);
    if (!ok && !keptResizing) {
        bool folderFound = false;
        const std::string spelled = files::withFolderSpelling(path, folderFound);
        if (spelled != path || !folderFound) {
            path = spelled;
            if (path.size() > files::kMaxFileName) {
                files::reportFailure(report, files::kMsgNotCreatable, path, dest, destCapacity);
                return files::kNotCreatable;
            }
            const std::string folder = files::folderName(path);
            if (!folderFound) {
                std::error_code ec;
                const std::string made = base::fileSystemName(folder);
                std::filesystem::create_directories(made, ec);
                if (!std::filesystem::is_directory(made, ec)) {
                    files::reportFailure(report, files::kMsgFolderMissing, folder, dest,
                                         destCapacity);
                    return files::kFolderMissing;
                }
            }
            ok = write(path);
        }
    }
    if (!ok) {
        files::reportFailure(report, files::kMsgNotCreatable, path, dest, destCapacity,
                             keptResizing ? std::string(files::kResizedAllTheWhile)
                                          : files::lastRefusal());
        return files::kNotCreatable;
    }
    return files::kWritten;
}

// --- Loading -----------------------------------------------------------------------

namespace {

// A ShortString's length byte and characters (the bytes behind them mean
// nothing).
void copyShort(unsigned char *to, const unsigned char *from)
{
    std::memcpy(to, from, size_t(from[0]) + 1);
}

// What a load parses with: the scratch record, parsed into before anything
// reaches the spectrum record, and the file with the stream it is read
// through. Some 50 KB, and a stream and a file buffer with their locales
// (each a reference on the global locale, taken and given back), so each
// thread keeps one set for its loads; a load started while another one of the
// thread waits (from a message it processes) gets its own.
class LoadScratch {
public:
    LoadScratch() : shared(keptSets.get())
    {
        if (!shared || shared->busy) {
            own = std::make_unique<Own>();
            rec = &own->record;
            in = &own->stream;
            fileBuffer = &own->file;
            countList = &own->counts;
            filledList = &own->filled;
            return;
        }
        Kept &k = *shared;
        if (!k.record)
            k.record = std::make_unique<TSpectrumRecord>();
        k.busy = true;
        rec = k.record.get();
        in = &k.stream;
        fileBuffer = &k.file;
        in->rdbuf(fileBuffer); // (also clears the state the last load left)
        countList = &k.counts;
        filledList = &k.filled;
        countList->clear();
        filledList->clear();
    }
    ~LoadScratch()
    {
        fileBuffer->close();
        if (own)
            return;
        Kept &k = *shared;
        if (k.counts.capacity() > kKeptCounts) {
            Counts().swap(k.counts);
            std::vector<uint8_t>().swap(k.filled);
            ::malloc_trim(0);
        }
        k.busy = false;
    }
    LoadScratch(const LoadScratch &) = delete;
    LoadScratch &operator=(const LoadScratch &) = delete;

    TSpectrumRecord &record() { return *rec; }
    // The file the stream reads (opened by the caller, closed at the end).
    files::FileReadBuf &file() { return *fileBuffer; }
    std::istream &stream() { return *in; }

    // Room for the counts of a file of subSpectra sub-spectra of length
    // channels (bounded by the reader: 2^26 counts at most); only the
    // sub-spectra the file fills take memory.
    void sizeRooms(int32_t length, int32_t subSpectra)
    {
        roomLength = size_t(length);
        countList->resize(size_t(length) * size_t(subSpectra));
        filledList->assign(size_t(subSpectra), 0);
    }
    // The room of sub-spectrum sub, which the file fills.
    int32_t *room(int32_t sub)
    {
        (*filledList)[size_t(sub)] = 1;
        return countList->data() + size_t(sub) * roomLength;
    }
    // The sub-spectra the file filled, each with its counts.
    template <class F>
    void forEachRoom(F &&f) const
    {
        for (size_t sub = 0; sub < filledList->size(); ++sub)
            if ((*filledList)[sub])
                f(static_cast<int32_t>(sub), countList->data() + sub * roomLength);
    }

private:
    // The largest count room kept for the thread's next load (1 M counts);
    // a larger one is given back when its load ends.
    static constexpr size_t kKeptCounts = size_t(1) << 20;

    struct Kept {
        std::unique_ptr<TSpectrumRecord> record;
        files::FileReadBuf file;
        std::istream stream{nullptr};
        Counts counts;
        std::vector<uint8_t> filled;
        bool busy = false;
    };
    struct Own {
        TSpectrumRecord record{};
        files::FileReadBuf file;
        std::istream stream{&file};
        Counts counts;
        std::vector<uint8_t> filled;
    };
    // Each thread's set (a thread-local object with a destructor would keep
    // the library from being unloaded while the thread lives).
    static constinit inline ThreadKept<Kept> keptSets;
    Kept *shared; // the thread's set, unless own
    std::unique_ptr<Own> own;
    TSpectrumRecord *rec = nullptr;
    std::istream *in = nullptr;
    files::FileReadBuf *fileBuffer = nullptr;
    Counts *countList = nullptr;
    std::vector<uint8_t> *filledList = nullptr;
    size_t roomLength = 0;
};

// The ROI entries the ROI lines of a file named.
class NamedRois {
public:
    explicit NamedRois(const std::vector<int> &entries)
    {
        for (const int e : entries)
            bits[e / 64] |= uint64_t(1) << (e % 64);
    }
    bool has(int entry) const { return bits[entry / 64] >> (entry % 64) & 1; }

private:
    uint64_t bits[(kRoiSlots + 63) / 64] = {};
};

// Copies what a load sets from the scratch record into the spectrum record:
// the fields clearFields empties and the spectrum text; the ROI entries the
// file did not name are cleared. The fields a load leaves (sizes, MCS state,
// linearisation, simulation, folder, flags, the fit results of the ROIs)
// stay as they are.
void commitRecord(TSpectrumRecord &live, const TSpectrumRecord &scratch, const NamedRois &named)
{
    copyShort(live.SpectrumName, scratch.SpectrumName);
    copyShort(live.XUnit, scratch.XUnit);
    copyShort(live.YUnit, scratch.YUnit);
    copyShort(live.Comment, scratch.Comment);
    copyShort(live.SpecText, scratch.SpecText);
    live.SpecTextWindow = scratch.SpecTextWindow;
    live.SpecTextChanged = scratch.SpecTextChanged;
    live.RealTime = scratch.RealTime;
    live.LiveTime = scratch.LiveTime;
    live.DeadTime = scratch.DeadTime;
    live.StartDateTime = scratch.StartDateTime;
    live.StopDateTime = scratch.StopDateTime;
    auto copyArray = [](auto &to, const auto &from) { std::memcpy(to, from, sizeof to); };
    copyArray(live.EnergyCoeff, scratch.EnergyCoeff);
    copyArray(live.FWHMCoeff, scratch.FWHMCoeff);
    copyArray(live.Services, scratch.Services);
    copyArray(live.EfficiencyEnergy, scratch.EfficiencyEnergy);
    copyArray(live.EfficiencyValue, scratch.EfficiencyValue);
    copyArray(live.CalibChannel, scratch.CalibChannel);
    copyArray(live.CalibEnergy, scratch.CalibEnergy);
    copyArray(live.FWHMChannel, scratch.FWHMChannel);
    copyArray(live.FWHMValue, scratch.FWHMValue);
    for (int i = 0; i < kRoiSlots; ++i) {
        TROIEntry &to = live.ROI[i];
        if (!named.has(i)) {
            // (Most entries are clear already: looking costs less than a
            // write.)
            if (!roiCleared(to))
                clearRoi(to);
            continue;
        }
        const TROIEntry &from = scratch.ROI[i];
        to.Left = from.Left;
        to.Right = from.Right;
        to.Colour = from.Colour;
        to.Marked = from.Marked;
        copyArray(to.GaussParams, from.GaussParams);
        copyShort(to.Text, from.Text);
    }
    live.Changed = 1;
}

} // namespace

int32_t loadSpectrum(int32_t spec, std::string_view fileName)
{
    TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr;
    if (!rec || files::loadRefusedBeside(spec, fileName))
        return -1;
    // The name as spelled when it opens; otherwise the spelling found on
    // disk (another letter case of the name or its folders).
    std::string path = base::toSlashes(fileName);
    if (path.find('/') == std::string::npos && path.find(':') == std::string::npos)
        path = files::inSpectrumFolder(spec, path);
    LoadScratch scratchRecord;
    files::FileReadBuf &file = scratchRecord.file();
    if (!file.open(path)) {
        path = files::withNameSpelling(path);
        if (!file.open(path)) {
            files::showLibraryError(files::unreadable(path, fileName));
            return -1;
        }
    }
    std::istream &in = scratchRecord.stream();
    const uint64_t size = file.size();

    // The whole file is read into the scratch (record and counts) before
    // anything reaches the spectrum: a file refused for any reason leaves
    // the spectrum as it was.
    SpcContext ctx;
    ctx.currentLength = GetSpectrumLength(0, spec);
    ctx.maxLength = GetMaximumSpectrumLength(0, spec);
    ctx.fileSize = size;
    ctx.now = [] { return platform::clock().now(); };
    ctx.fileBaseName = files::baseName(path);
    ctx.accept = [&](int32_t length, int32_t subSpectra) {
        scratchRecord.sizeRooms(length, subSpectra);
        return true;
    };
    ctx.countsTo = [&](int32_t sub) { return scratchRecord.room(sub); };
    // The scratch starts with the spectrum text (a load tells whether it
    // changed); clearFields sets every other field the parser reads.
    TSpectrumRecord &scratch = scratchRecord.record();
    copyShort(scratch.SpecText, rec->SpecText);
    scratch.SpecTextWindow = rec->SpecTextWindow;
    scratch.SpecTextChanged = rec->SpecTextChanged;
    const SpcContent content = parseSpcInto(in, scratch, ctx);
    file.close();
    if (content.result != 0) {
        acq::trace("LoadSpectrum " + path + ": " + content.reason);
        // A file that cannot be read as it stands says where and why.
        if (content.result == -1)
            files::showLibraryError(path + ": " + content.reason);
        return content.result;
    }

    // The spectrum takes the file's size (or stays as it was), then its
    // counts.
    rec->Loading = 1;
    const files::LoadSize sized(spec, content.length, content.subSpectra);
    if (!sized.ok()) {
        rec->Loading = 0;
        acq::trace("LoadSpectrum " + path + ": the spectrum did not take length " +
                   std::to_string(content.length) + " x " + std::to_string(content.subSpectra) +
                   " sub-spectra");
        return 1;
    }
    scratchRecord.forEachRoom([&](int32_t sub, const int32_t *counts) {
        int32_t *memory = nullptr;
        acq::pumpWhile([&] { return (memory = GetSubSpectrumAddress(spec, sub)) != nullptr; }, 10,
                       5000);
        if (memory)
            std::memcpy(memory, counts, size_t(content.length) * sizeof(int32_t));
    });

    const NamedRois named(content.roiLines);
    commitRecord(*rec, scratch, named);
    storeLength(*rec, content.length);
    rec->SubSpectra = sized.subSpectra();

    // What devices and network instruments must hear of the header.
    // (The configuration window hears of the new name with the notice at
    // the end of the load.)
    if (content.name)
        cal::setSpectrumName(spec, base::getShortString(scratch.SpectrumName).c_str());
    if (acq::networkPort(spec)) {
        if (content.xUnit)
            SetXUnit(spec, base::getShortString(scratch.XUnit).c_str());
        if (content.yUnit)
            SetYUnit(spec, base::getShortString(scratch.YUnit).c_str());
        if (content.comment)
            SetSpectrumComment(spec, base::getShortString(scratch.Comment).c_str());
        if (content.startTime)
            cal::SendNetworkTime(spec, true, scratch.StartDateTime);
        if (content.stopTime)
            cal::SendNetworkTime(spec, false, scratch.StopDateTime);
        for (const int entry : content.roiLines) {
            const TROIEntry &e = scratch.ROI[entry];
            const uint32_t colour = uint32_t(e.Colour) | (e.Marked ? 0x80000000u : 0);
            acq::send({.ax = 0x800E,
                       .bx = int64_t(uint64_t(uint32_t(entry)) | uint64_t(colour) << 32),
                       .cx = e.Left,
                       .dx = e.Right,
                       .s = spec,
                       .p = spec});
        }
    }
    if (content.realTime)
        SetRealTime(0, spec, scratch.RealTime);
    if (content.liveTime)
        SetLiveTime(0, spec, scratch.LiveTime);
    if (content.deadTime)
        SetDeadTime(0, spec, scratch.DeadTime);
    if (content.energyCalibration) {
        const double *c = scratch.EnergyCoeff;
        SetEnergyCalibration(spec, c[3], c[2], c[1], c[0]);
        acq::setValue(c[1] == 3.0 ? 1 : 0, 67, spec, spec);
    }

    // The counts (plain counts are already in the spectrum's memory).
    if (content.isCompressed)
        DecompressSpectrum(spec, content.compressed.data(), GetSpectrumLength(0, spec), 1, 0,
                           static_cast<int32_t>(content.compressed.size()), 3);

    RestoreSpectrum(0, spec);
    ClearROI(0, spec);
    // Every ROI is defined again (its overlap colour rule, a network
    // instrument hears of it); the overlay is painted once behind the last.
    // A network instrument answers for its ROIs; otherwise the record holds
    // them (as GetRoiInfo would answer, without a call per entry), and only
    // the entries the file named can hold one.
    const bool askInstrument = acq::networkPort(spec);
    bool repaint = false;
    for (int32_t i = 0; i <= roi::kMaxRoi; ++i) {
        if (!askInstrument && !named.has(i))
            continue;
        int32_t left = 0, right = 0, colour = 0;
        bool marked = false;
        if (askInstrument) {
            marked = GetRoiInfo(spec, i, &left, &right, &colour);
        } else {
            const TROIEntry &e = rec->ROI[i];
            left = e.Left;
            right = e.Right;
            colour = e.Colour;
            marked = e.Marked != 0;
        }
        if ((colour != 0 || marked) &&
            roi::define(spec, i, left, right,
                        static_cast<int32_t>(uint32_t(colour) | (marked ? 0x80000000u : 0))))
            repaint = repaint || i != 0;
    }
    if (repaint && !askInstrument)
        RedrawRois(spec);
    rec->Changed = 1;
    rec->Loading = 0;
    NotifyConfigWindow();
    return 0;
}

} // namespace core::spc

// --- Exports --------------------------------------------------------------------------

using namespace core;

QUMA_EXPORT int32_t SaveWinQUMASpectrum(int32_t Spec, const char *FileName, int32_t First,
                                        int32_t Last, int32_t Report, int32_t Append, char *Dest,
                                        const THandheldInfoRecord *Info)
{
    return acq::guarded<int32_t>(files::kNotCreatable, [&] {
        return spc::saveSpectrum(Spec, FileName ? FileName : "", First, Last, Report, Append != 0,
                                 Dest, 256, Info);
    });
}

QUMA_EXPORT int32_t SaveSpectrum(int32_t Spec, const char *FileName, int32_t First, int32_t Last)
{
    return acq::guarded<int32_t>(files::kNotCreatable, [&] {
        return spc::saveSpectrum(Spec, FileName ? FileName : "", First, Last, 0, false, nullptr, 0,
                                 nullptr);
    });
}

QUMA_EXPORT int32_t LoadSpectrum(int32_t Spec, const char *FileName)
{
    return acq::guarded<int32_t>(-1, [&] {
        TSpectrumRecord *rec = validRecord(Spec) ? spectrumRecord(Spec) : nullptr;
        const int32_t result = spc::loadSpectrum(Spec, FileName ? FileName : "");
        if (rec)
            rec->Loading = 0;
        return result;
    });
}

QUMA_EXPORT void IncrementSpectrumName(int32_t Spec)
{
    acq::guarded<int>(0, [&] {
        TSpectrumRecord *rec = validRecord(Spec) ? spectrumRecord(Spec) : nullptr;
        if (!rec)
            return 0;
        const std::string name = spc::incrementName(base::getShortString(rec->SpectrumName));
        base::putShortString(rec->SpectrumName, name);
        rec->Changed = 1;
        if (acq::networkPort(Spec))
            SetSpectrumName(Spec, name.c_str());
        return 0;
    });
}

namespace {

std::string filterText(const char *filterName, const char *filter)
{
    return std::string(filterName ? filterName : "") + "|" + (filter ? filter : "");
}

// Splits a chosen file into name and folder (with its trailing '/').
int32_t takeChoice(const std::optional<std::string> &chosen, char *destName, char *destDir)
{
    if (!chosen || chosen->empty())
        return 0;
    base::copyZ(destName, 256, files::baseName(*chosen));
    base::copyZ(destDir, 256, files::folderName(*chosen) + "/");
    return 1;
}

} // namespace

QUMA_EXPORT int32_t SelectSpectrumFile(int32_t Spec, const char *Title, const char *FilterName,
                                       const char *Filter, char *DestName, char *DestDir,
                                       bool MultiSelect)
{
    (void)MultiSelect; // several files may be marked; the first one is returned
    return acq::guarded<int32_t>(0, [&] {
        if (!DestName || !DestDir)
            return 0;
        DestName[0] = 0;
        std::string spectrumPath;
        if (validRecord(Spec) && Spec != 0) {
            char folder[256] = {};
            cal::spectrumPath(Spec, folder, sizeof folder);
            spectrumPath = base::toSlashes(folder);
        }
        platform::FileDialog dialog;
        dialog.title = Title ? Title : "";
        dialog.filter = filterText(FilterName, Filter);
        dialog.initialDir = spc::selectInitialDir(Spec, DestDir, spectrumPath,
                                                  base::systemName(core::programDir()));
        return takeChoice(platform::ui().openFileName(dialog), DestName, DestDir);
    });
}

QUMA_EXPORT int32_t SaveFileAs(const char *Title, const char *FilterName, const char *Filter,
                               char *DestName, char *DestDir)
{
    return acq::guarded<int32_t>(0, [&] {
        if (!DestName || !DestDir)
            return 0;
        DestName[0] = 0;
        platform::FileDialog dialog;
        dialog.title = Title ? Title : "";
        dialog.filter = filterText(FilterName, Filter);
        dialog.initialDir = spc::saveInitialDir(DestDir, base::systemName(core::programDir()));
        return takeChoice(platform::ui().saveFileName(dialog), DestName, DestDir);
    });
}
