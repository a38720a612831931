#pragma once
// SpectrumMenu: the popup menu of a spectrum window, built from one table of
// rows. A row says where its entry stands (the top level or a submenu), its
// caption (a text of the language module's main or second table, or a fixed
// or composed text), what it does, and when it is enabled and checked. The
// states are taken once, when the menu opens: the ROI and the marked peak
// under the cursor, the markers and the window's flags.
#include <cstdint>
#include <span>

class QMenu;
class QString;

namespace display {

class TSpectrumForm;

class SpectrumMenu {
public:
    explicit SpectrumMenu(TSpectrumForm &form);

    // The menu with its entries' states as the window stands now; it is
    // deleted when it closes.
    QMenu *build();

    // What the rules look at besides the window's own flags, taken when the
    // menu opens.
    struct State {
        bool inRoi = false; // the cursor lies in an ROI of the window
        int32_t roi = 0, roiLeft = 0, roiRight = 0;
        int nextRoi = -1;           // the ROI after it (-1: none)
        bool oneMarkerHere = false; // the only set marker is at the cursor
        bool setRoiEnabled = false;
        bool peaksMarked = false;   // some channel run is marked as a peak
        bool energyAllowed = false; // an energy grid can be drawn
        bool subSpectra = false;    // the spectrum has two sub-spectra or more
    };

    // Where a row stands; a submenu row opens one of these.
    enum class Place : uint8_t { Top, Grid, Roi, YCursor, YAxis, Meter, Times, Overlay };
    struct Caption {
        enum class Table : uint8_t { Main, Second, MainPlain, Fixed, Composed } table;
        int number = 0;                                      // Main, Second, MainPlain
        const char *fixed = nullptr;                         // Fixed
        QString (*compose)(const TSpectrumForm &) = nullptr; // Composed
    };
    struct Row {
        enum class Kind : uint8_t { Entry, Submenu, Separator } kind;
        Place place;
        Place opens; // a submenu row: the place it opens
        Caption caption;
        void (*run)(TSpectrumForm &, const State &);
        bool (*enabled)(const TSpectrumForm &, const State &); // null: always
        bool (*checked)(const TSpectrumForm &, const State &); // null: not checkable
    };

private:
    static std::span<const Row> rows();
    QString caption(const Caption &c) const;

    TSpectrumForm &form;
    State state;
};

} // namespace display
