#pragma once
// The settings of one NaI activity calculation, read from the command line
// that the NAJCALC macro of the DDE topic "Najcalccommand" carries.
//
// The line is split at every blank into at most 22 words (further words are
// ignored; empty words from repeated blanks never match). An option is found
// in the first word that contains its text anywhere, so "-d=NAI-a" also
// switches "-a" on; its value is the rest of that word, cut to the option's
// length, with one leading and then one trailing double quote removed.
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

enum class NaiMode { Normal = 0, Calibration = 1, QualityCheck = 2 };

struct NaiSettings {
    NaiMode runMode = NaiMode::Normal;
    int spectrumNumber = 0;
    std::string tableName;     // nuclide table without extension (at most 120 characters)
    std::string parameterFile; // ".par" file with extension (at most 120 characters)
    double activityDivisor = 1.0;
    double energyTolerance = 3.0; // keV
    double coverageFactor = 3.0;
    int backgroundSpectrum = 0;
    bool writeDecayDates = false;
    bool minAcquisitionTime = false;
    bool useConvolution = false;
    int convolutionSpectrum = 0; // receives the convolution, the next one the threshold
};

struct NaiParse {
    enum class Outcome {
        Complete,       // every required option present
        MissingOption,  // 'option' names the missing one ("-s", "-d", "-p")
        ConversionError // 'option' names the option whose value is not a number
    };
    Outcome outcome = Outcome::Complete;
    std::string option;
    NaiSettings settings;
};

// The word table of a command line (at most 22 words).
std::vector<std::string> najcalcWords(std::string_view line);

// Reads the settings from a command line. Pure: deletes no file and shows
// no message (see ParseNajcalcCommandLine).
NaiParse parseNajcalcLine(std::string_view line);

// The main window's entry: parses the line, deletes the result file of the
// run's mode in the configuration directory ("NAJCRES.TXT" for a normal
// run, "NAJQRES.TXT" for a quality check) and shows text 167 with the name
// of a missing required option in the core's message window.
NaiParse ParseNajcalcCommandLine(const char *line);

// Shows language text 'text', a blank and 'added' in the core's message
// window and waits, handling window messages, until it is answered. While
// another message of the core is open it waits for that one first, at most
// 10 s; when it is still open then the message is dropped.
void showNajcError(int text, const std::string &added);

} // namespace analysis
