#include "app/display/nuclidelookup.h"

#include <cmath>

#include "nucdb/nuclidetable.h"

namespace display {

namespace {

// The lookup on the shared nuclide tables (quma_nucdb): the table name is
// checked there, the energies reach SQL as bound parameters.
class TableNuclideLookup final : public NuclideLookup {
public:
    bool open(const std::string &folder, const std::string &tableName) override
    {
        close();
        table = nucdb::NuclideTable::open(tableName, folder, /*readOnly=*/true);
        return table != nullptr;
    }

    void close() override { table.reset(); }

    bool isOpen() const override { return table != nullptr; }

    std::optional<std::string> nuclideAt(double energy, double width) override
    {
        if (!table || !std::isfinite(energy) || !std::isfinite(width))
            return std::nullopt;
        double best = 0;
        std::optional<std::string> name;
        for (const nucdb::NuclideLine &line : table->linesInRange(energy - width, energy + width)) {
            if (!line.test)
                continue;
            const double ratio =
                line.decayProbability / (std::fabs(line.peakEnergy - energy) + 0.1);
            if (ratio > best) {
                best = ratio;
                name = line.nuclideName;
            }
        }
        return name;
    }

private:
    std::unique_ptr<nucdb::NuclideTable> table;
};

} // namespace

std::unique_ptr<NuclideLookup> makeNuclideLookup()
{
    return std::make_unique<TableNuclideLookup>();
}

} // namespace display
