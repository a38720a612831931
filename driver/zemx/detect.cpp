// Detection of the cards and their sub-boards, and the port positions the
// sub-boards take by their serial numbers.
#include <algorithm>
#include <mutex>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::zemx {

namespace {

constexpr int kMaxCards = 15;

struct Position {
    std::shared_ptr<Card> card;
    int sub = 0;
    uint64_t serial = 0;
};

struct Detection {
    std::mutex mutex;
    int result = 0;
    std::vector<std::shared_ptr<Card>> cards;
    std::vector<SubBoardRecord> records;
    std::array<Position, kMaxPorts + 1> positions{};
} gDet;

void resetCard(Card &c)
{
    hi::writeDspRegister(c, 0, 0, kRegHcvr, 0x800B);
    platform::clock().sleepMs(700);
}

// Opens the cards, brings each one's program up and lists the fitted
// sub-boards. A card that cannot be opened is skipped; the later ones are
// still used.
void openCards(Driver &d)
{
    ZemxBus &b = bus();
    const int n = b.interfaceCount();
    for (int i = 0; i < n && static_cast<int>(gDet.cards.size()) < kMaxCards; ++i) {
        const int handle = b.open(i);
        if (handle < 0)
            continue;
        const uint16_t two = 2;
        if (!b.control(handle, kIoctlInit, &two, 2, nullptr, 0))
            d.showMessageBox("Error in SYS", host::MB_OK, "QUMADRV");
        auto card = std::make_shared<Card>();
        card->handle = handle;
        card->index = static_cast<int>(gDet.cards.size());
        gDet.cards.push_back(card);
    }
    if (gDet.cards.empty())
        return;
    uint32_t status = 0;
    if (!hi::readRegister(*gDet.cards[0], kRegHstr, status))
        d.showMessageBox("Error in SYS", host::MB_OK, "QUMADRV");
    for (const std::shared_ptr<Card> &card : gDet.cards) {
        Card &c = *card;
        CardLock lock(c);
        if (d.settings.forceReset) {
            resetCard(c);
        } else {
            uint32_t hstr = 0;
            hi::readRegister(c, kRegHstr, hstr);
            if (hstr != 3 && hstr != 11)
                resetCard(c);
        }
        uint32_t control = 0;
        if (hi::readRegister(c, kRegControl, control))
            hi::writeRegister(c, kRegControl, (control & ~0x1B38u) | 0x900u);
        hi::releaseBusyFlag(c);
        for (int s = 0; s < 4; ++s) {
            uint32_t program = 1, present = 0;
            if (hi::transferBlock(c, true, 'P', 0xFF0 + static_cast<uint32_t>(s), 1, &program) &&
                hi::transferBlock(c, true, 'X', 16 * static_cast<uint32_t>(s) + 10, 1, &present) &&
                program == 0 && present != 0)
                gDet.records.push_back({c.index, s, hi::subboardSerial(c, s)});
        }
    }
}

bool usable(const InitConfig &init, int p)
{
    const char letter = init.ports[p].letter;
    return letter == 'P' || letter == 0;
}

void assign(InitConfig &init, std::array<char, kMaxPorts + 1> &taken, int p,
            const SubBoardRecord &r)
{
    taken[p] = 1;
    init.ports[p].letter = 'P';
    gDet.positions[p] = {gDet.cards[static_cast<size_t>(r.card)], r.sub, r.serial};
}

} // namespace

const std::vector<SubBoardRecord> &subBoardRecords() { return gDet.records; }

void resetDetection()
{
    std::lock_guard<std::mutex> lock(gDet.mutex);
    gDet.result = 0;
    gDet.cards.clear();
    gDet.records.clear();
    gDet.positions = {};
}

std::shared_ptr<Card> cardAt(int position, int &sub, uint64_t &serial)
{
    if (position < 1 || position > kMaxPorts)
        return nullptr;
    const Position &pos = gDet.positions[position];
    sub = pos.sub;
    serial = pos.serial;
    return pos.card;
}

// Detection, once per process: the result is the highest port position a
// sub-board took (0 when none; then the next call looks again). Registered
// boards keep their positions; new ones take the first free positions.
int NumberOfZEMXPciPorts(Driver &d)
{
    std::lock_guard<std::mutex> lock(gDet.mutex);
    InitConfig &init = d.init;
    if (gDet.result != 0) {
        for (int p = 1; p <= kMaxPorts; ++p)
            if (gDet.positions[p].card)
                init.ports[p].letter = 'P';
        return gDet.result;
    }
    gDet.cards.clear();
    gDet.records.clear();
    gDet.positions = {};
    openCards(d);
    if (gDet.cards.empty())
        return 0;

    // Every card's installed mark becomes 0, then 1 for the cards found; a
    // mark is written only where it changes, so that a start with the same
    // cards leaves the settings file alone.
    std::vector<uint64_t> found;
    for (const SubBoardRecord &r : gDet.records)
        found.push_back(r.serial);
    ResetInstalledMarks(found);
    for (const uint64_t serial : found)
        MarkInstalled(serial);
    DropUninstalledRegistrations();

    int result = static_cast<int>(gDet.records.size());
    std::array<char, kMaxPorts + 1> taken{};
    std::vector<const SubBoardRecord *> unplaced;
    for (const SubBoardRecord &r : gDet.records) {
        const uint32_t low = static_cast<uint32_t>(r.serial & 0xFFFFFF);
        int p = RegisteredPosition(r.serial);
        bool legacy = false;
        if (p == 0) {
            p = LegacyRegisteredPosition(low);
            legacy = p != 0;
        }
        if (p == 0) {
            unplaced.push_back(&r);
            continue;
        }
        // A registered board never moves; a position that another type holds
        // leaves it without a port. Two boards registered at one position:
        // the later one is placed like a new board.
        if (p > kMaxPorts - 1 || !usable(init, p))
            continue;
        if (taken[p]) {
            unplaced.push_back(&r);
            continue;
        }
        assign(init, taken, p, r);
        result = std::max(result, p);
        if (legacy) {
            RegisterZemx(p, r.serial, 'P');
            DropLegacyRegistration(low);
        }
    }
    int p = 1;
    for (const SubBoardRecord *r : unplaced) {
        while (p < kMaxPorts && (!usable(init, p) || taken[p]))
            ++p;
        if (p >= kMaxPorts)
            break;
        assign(init, taken, p, *r);
        RegisterZemx(p, r->serial, 'P');
        result = std::max(result, p);
    }
    gDet.result = result;
    return result;
}

} // namespace drv::zemx
